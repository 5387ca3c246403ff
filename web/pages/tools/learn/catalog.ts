// The ready-to-import decks of the library tab and the pieces of the deck builder.

import { freshCards, newId, questionFromRow, type Deck, type Question, type QuestionKind, type QuestionRow } from './model';

export interface CatalogEntry {
  id: string;
  title: string;
  subtitle: string;
  description: string;
  questions: Question[];
}

function entry(id: string, title: string, subtitle: string, description: string, rows: QuestionRow[]): CatalogEntry {
  return { id, title, subtitle, description, questions: rows.map(questionFromRow) };
}

export const CATALOG_DECKS: readonly CatalogEntry[] = [
  entry('cat-french-basics', 'French — Everyday Words', 'EN → FR · vocabulary', 'Greetings, food, and essentials to get started in French.', [
    ['fr-hello', 'short', '“hello” in French', 'bonjour', ['salut'], 'greetings'],
    ['fr-thanks', 'short', '“thank you” in French', 'merci', ['merci beaucoup'], 'greetings'],
    ['fr-please', 'short', '“please” in French', "s'il vous plaît", ["s'il te plaît", 'svp'], 'greetings'],
    ['fr-goodbye', 'short', '“goodbye” in French', 'au revoir', null, 'greetings'],
    ['fr-water', 'short', '“water” in French', 'eau', ["l'eau"], 'food & drink'],
    ['fr-bread', 'short', '“bread” in French', 'pain', ['le pain'], 'food & drink'],
    ['fr-cheese', 'short', '“cheese” in French', 'fromage', ['le fromage'], 'food & drink'],
    ['fr-house', 'short', '“house” in French', 'maison', ['la maison'], 'home'],
    ['fr-friend', 'short', '“friend” in French (m.)', 'ami', ["l'ami"], 'people'],
    ['fr-yes', 'short', '“yes” in French', 'oui', null, 'basics'],
    ['fr-cat-mcq', 'mcq', 'Which word means “cat”?', 2, ['chien', 'oiseau', 'chat', 'poisson'], 'animals'],
    ['fr-three-mcq', 'mcq', '“three” in French is…', 0, ['trois', 'treize', 'trente', 'deux'], 'numbers'],
    ['fr-red-mcq', 'mcq', 'Which colour is “rouge”?', 1, ['blue', 'red', 'green', 'yellow'], 'colours'],
  ]),
  entry('cat-german-basics', 'German — Everyday Words', 'EN → DE · vocabulary', 'Core German words for greetings, food, and getting around.', [
    ['de-hello', 'short', '“hello” in German', 'hallo', ['guten tag'], 'greetings'],
    ['de-thanks', 'short', '“thank you” in German', 'danke', ['danke schön', 'danke schoen'], 'greetings'],
    ['de-please', 'short', '“please” in German', 'bitte', null, 'greetings'],
    ['de-goodbye', 'short', '“goodbye” in German', 'auf wiedersehen', ['tschüss', 'tschuess'], 'greetings'],
    ['de-water', 'short', '“water” in German', 'wasser', ['das wasser'], 'food & drink'],
    ['de-bread', 'short', '“bread” in German', 'brot', ['das brot'], 'food & drink'],
    ['de-train', 'short', '“train” in German', 'zug', ['der zug'], 'getting around'],
    ['de-street', 'short', '“street” in German', 'straße', ['strasse', 'die straße'], 'getting around'],
    ['de-house', 'short', '“house” in German', 'haus', ['das haus'], 'home'],
    ['de-no', 'short', '“no” in German', 'nein', null, 'basics'],
    ['de-dog-mcq', 'mcq', 'Which word means “dog”?', 1, ['Katze', 'Hund', 'Vogel', 'Maus'], 'animals'],
    ['de-five-mcq', 'mcq', '“five” in German is…', 3, ['vier', 'sechs', 'neun', 'fünf'], 'numbers'],
    ['de-station-mcq', 'mcq', 'Where do you catch a train?', 0, ['Bahnhof', 'Flughafen', 'Bäckerei', 'Schule'], 'getting around'],
  ]),
  entry('cat-italian-basics', 'Italian — Everyday Words', 'EN → IT · vocabulary', 'Essential Italian vocabulary for everyday conversations.', [
    ['it-hello', 'short', '“hello” in Italian', 'ciao', ['buongiorno'], 'greetings'],
    ['it-thanks', 'short', '“thank you” in Italian', 'grazie', ['grazie mille'], 'greetings'],
    ['it-please', 'short', '“please” in Italian', 'per favore', ['per piacere'], 'greetings'],
    ['it-goodnight', 'short', '“good night” in Italian', 'buona notte', ['buonanotte'], 'greetings'],
    ['it-water', 'short', '“water” in Italian', 'acqua', ["l'acqua"], 'food & drink'],
    ['it-wine', 'short', '“wine” in Italian', 'vino', ['il vino'], 'food & drink'],
    ['it-coffee', 'short', '“coffee” in Italian', 'caffè', ['caffe', 'il caffè'], 'food & drink'],
    ['it-house', 'short', '“house” in Italian', 'casa', ['la casa'], 'home'],
    ['it-friend', 'short', '“friend” in Italian (m.)', 'amico', ["l'amico"], 'people'],
    ['it-beautiful', 'short', '“beautiful” in Italian (f. sing.)', 'bella', null, 'adjectives'],
    ['it-bread-mcq', 'mcq', 'Which word means “bread”?', 0, ['pane', 'pasta', 'pesce', 'pollo'], 'food & drink'],
    ['it-ten-mcq', 'mcq', '“ten” in Italian is…', 2, ['otto', 'nove', 'dieci', 'undici'], 'numbers'],
    ['it-sorry-mcq', 'mcq', 'How do you say “excuse me”?', 1, ['prego', 'scusi', 'allora', 'basta'], 'greetings'],
  ]),
  entry('cat-japanese-hiragana', 'Japanese — Hiragana & Basics', 'kana → rōmaji · beginner', 'Read core hiragana and a handful of survival phrases (romaji).', [
    ['ja-a', 'short', 'Romaji for あ', 'a', null, 'vowels'],
    ['ja-i', 'short', 'Romaji for い', 'i', null, 'vowels'],
    ['ja-u', 'short', 'Romaji for う', 'u', null, 'vowels'],
    ['ja-ka', 'short', 'Romaji for か', 'ka', null, 'k-row'],
    ['ja-shi', 'short', 'Romaji for し', 'shi', ['si'], 's-row'],
    ['ja-tsu', 'short', 'Romaji for つ', 'tsu', ['tu'], 't-row'],
    ['ja-n', 'short', 'Romaji for ん', 'n', null, 'n'],
    ['ja-thanks', 'short', '“thank you” in Japanese (romaji)', 'arigatou', ['arigato', 'arigatou gozaimasu', 'arigato gozaimasu'], 'phrases'],
    ['ja-hello', 'short', '“hello” in Japanese (romaji)', 'konnichiwa', ['konnichi wa'], 'phrases'],
    ['ja-yes', 'short', '“yes” in Japanese (romaji)', 'hai', null, 'phrases'],
    ['ja-no-mcq', 'mcq', 'Which hiragana reads “no”?', 0, ['の', 'ろ', 'る', 'ぬ'], 'n-row'],
    ['ja-sa-mcq', 'mcq', 'Which hiragana reads “sa”?', 2, ['ち', 'き', 'さ', 'そ'], 's-row'],
    ['ja-me-mcq', 'mcq', 'Which hiragana reads “me”?', 1, ['ぬ', 'め', 'あ', 'ね'], 'm-row'],
  ]),
  entry('cat-spanish-verbs', 'Spanish — Common Verbs', 'EN → ES · verbs & phrases', 'High-frequency Spanish verbs and phrases to round out the basics.', [
    ['esv-be', 'short', '“to be” (permanent) in Spanish', 'ser', null, 'verbs'],
    ['esv-be-state', 'short', '“to be” (state or place) in Spanish', 'estar', null, 'verbs'],
    ['esv-have', 'short', '“to have” in Spanish', 'tener', null, 'verbs'],
    ['esv-goform', 'short', '“I go” in Spanish', 'voy', ['yo voy'], 'conjugation'],
    ['esv-eat', 'short', '“to eat” in Spanish', 'comer', null, 'verbs'],
    ['esv-speak', 'short', '“to speak” in Spanish', 'hablar', null, 'verbs'],
    ['esv-want', 'short', '“I want” in Spanish', 'quiero', ['yo quiero'], 'conjugation'],
    ['esv-can', 'short', '“we can” in Spanish', 'podemos', ['nosotros podemos'], 'conjugation'],
    ['esv-where', 'short', '“Where is the bathroom?” in Spanish', '¿dónde está el baño?', ['donde esta el bano'], 'phrases'],
    ['esv-idk', 'short', '“I don’t know” in Spanish', 'no sé', ['no lo sé'], 'phrases'],
    ['esv-live-mcq', 'mcq', 'Which verb means “to live”?', 3, ['llevar', 'llegar', 'llamar', 'vivir'], 'verbs'],
    ['esv-did-mcq', 'mcq', '“I did / I made” in Spanish is…', 1, ['hago', 'hice', 'haré', 'hacía'], 'conjugation'],
  ]),
  entry('cat-sat-vocab', 'SAT / GRE Vocabulary', 'definition → word', 'Test-prep vocabulary: match each definition to the right word.', [
    ['sat-ubiquitous', 'short', 'Present, appearing, or found everywhere (starts with “u”):', 'ubiquitous', null, 'adjectives'],
    ['sat-laconic', 'short', 'Using very few words (starts with “l”):', 'laconic', null, 'adjectives'],
    ['sat-ephemeral', 'mcq', 'Lasting a very short time:', 0, ['ephemeral', 'eternal', 'tangible', 'verbose'], 'adjectives'],
    ['sat-benevolent', 'mcq', 'Well meaning and kindly:', 2, ['malevolent', 'belligerent', 'benevolent', 'indolent'], 'adjectives'],
    ['sat-obfuscate', 'mcq', 'To make unclear or hard to understand:', 1, ['elucidate', 'obfuscate', 'corroborate', 'mitigate'], 'verbs'],
    ['sat-mitigate', 'mcq', 'To make less severe or painful:', 3, ['exacerbate', 'instigate', 'placate', 'mitigate'], 'verbs'],
    ['sat-pragmatic', 'mcq', 'Dealing with things sensibly and realistically:', 0, ['pragmatic', 'dogmatic', 'erratic', 'quixotic'], 'adjectives'],
    ['sat-garrulous', 'mcq', 'Excessively talkative:', 2, ['taciturn', 'reticent', 'garrulous', 'stoic'], 'adjectives'],
    ['sat-candor', 'mcq', 'The quality of being open and honest:', 1, ['guile', 'candor', 'rancor', 'ardor'], 'nouns'],
    ['sat-enervate', 'mcq', 'To cause someone to feel drained of energy:', 3, ['energize', 'venerate', 'exonerate', 'enervate'], 'verbs'],
    ['sat-austere', 'mcq', 'Severe or strict in manner; without comforts:', 0, ['austere', 'opulent', 'lavish', 'ornate'], 'adjectives'],
    ['sat-capricious', 'mcq', 'Given to sudden changes of mood or behaviour:', 1, ['steadfast', 'capricious', 'meticulous', 'tenacious'], 'adjectives'],
    ['sat-paucity', 'mcq', 'The presence of something in small quantities:', 2, ['plethora', 'surfeit', 'paucity', 'profusion'], 'nouns'],
    ['sat-alacrity', 'mcq', 'Brisk and cheerful readiness:', 0, ['alacrity', 'apathy', 'lethargy', 'torpor'], 'nouns'],
  ]),
  entry('cat-world-capitals-plus', 'World Capitals — Extended', 'country → capital', 'A broader sweep of world capitals across every region.', [
    ['capx-ca-mcq', 'mcq', 'Capital of Canada?', 2, ['Toronto', 'Vancouver', 'Ottawa', 'Montreal'], 'americas'],
    ['capx-ar', 'short', 'Capital of Argentina?', 'buenos aires', null, 'americas'],
    ['capx-pe', 'short', 'Capital of Peru?', 'lima', null, 'americas'],
    ['capx-ke', 'short', 'Capital of Kenya?', 'nairobi', null, 'africa'],
    ['capx-ma', 'short', 'Capital of Morocco?', 'rabat', null, 'africa'],
    ['capx-no', 'short', 'Capital of Norway?', 'oslo', null, 'europe'],
    ['capx-pt', 'short', 'Capital of Portugal?', 'lisbon', ['lisboa'], 'europe'],
    ['capx-kr', 'short', 'Capital of South Korea?', 'seoul', null, 'asia'],
    ['capx-th', 'short', 'Capital of Thailand?', 'bangkok', null, 'asia'],
    ['capx-vn', 'short', 'Capital of Vietnam?', 'hanoi', ['ha noi'], 'asia'],
    ['capx-nz', 'short', 'Capital of New Zealand?', 'wellington', null, 'oceania'],
    ['capx-za-mcq', 'mcq', 'Which is an executive capital of South Africa?', 1, ['Johannesburg', 'Pretoria', 'Durban', 'Cape Town'], 'africa'],
    ['capx-ch-mcq', 'mcq', 'Capital of Switzerland?', 3, ['Zurich', 'Geneva', 'Basel', 'Bern'], 'europe'],
    ['capx-pk-mcq', 'mcq', 'Capital of Pakistan?', 0, ['Islamabad', 'Karachi', 'Lahore', 'Peshawar'], 'asia'],
  ]),
  entry('cat-science-basics', 'Science Basics', 'physics · chemistry · biology', 'Foundational facts across physics, chemistry, and biology.', [
    ['sci-gold', 'short', 'Chemical symbol for gold?', 'au', null, 'chemistry'],
    ['sci-photosynthesis', 'short', 'Process by which plants turn light into chemical energy?', 'photosynthesis', null, 'biology'],
    ['sci-force-unit', 'short', 'SI unit of force?', 'newton', ['newtons', 'n'], 'physics'],
    ['sci-powerhouse-mcq', 'mcq', 'Which organelle is called the powerhouse of the cell?', 1, ['nucleus', 'mitochondrion', 'ribosome', 'golgi apparatus'], 'biology'],
    ['sci-gas-mcq', 'mcq', 'Which gas do plants take in for photosynthesis?', 2, ['oxygen', 'nitrogen', 'carbon dioxide', 'hydrogen'], 'biology'],
    ['sci-ph-mcq', 'mcq', 'A pH below 7 is…', 0, ['acidic', 'neutral', 'basic', 'saline'], 'chemistry'],
    ['sci-noble-mcq', 'mcq', 'Which of these is a noble gas?', 3, ['chlorine', 'oxygen', 'sodium', 'neon'], 'chemistry'],
    ['sci-energy-mcq', 'mcq', 'Energy of motion is called…', 1, ['potential energy', 'kinetic energy', 'thermal mass', 'inertia'], 'physics'],
    ['sci-bones', 'numeric', 'How many bones are in the adult human body? (within 2)', 206, 2, 'biology'],
    ['sci-boil', 'numeric', 'Boiling point of water at sea level, in °C?', 100, 1, 'physics'],
    ['sci-chromosomes', 'numeric', 'How many chromosomes does a typical human cell have?', 46, 0, 'biology'],
    ['sci-gravity', 'numeric', 'Acceleration due to gravity on Earth, in m/s² (within 0.2)?', 9.81, 0.2, 'physics'],
  ]),
];

/** A catalog entry as a deck of the user's list: its own id, fresh reviews, no starter mark. */
export function catalogToDeck(entry: CatalogEntry, now: number): Deck {
  return {
    id: entry.id,
    title: entry.title,
    subtitle: entry.subtitle,
    createdAt: now,
    cards: freshCards(
      entry.questions.map((q) => structuredClone(q)),
      now,
    ),
  };
}

export const QUESTION_KINDS: readonly { kind: QuestionKind; key: string; label: string }[] = [
  { kind: 'short', key: 'kindShort', label: 'Text' },
  { kind: 'mcq', key: 'kindMcq', label: 'Choice' },
  { kind: 'numeric', key: 'kindNumeric', label: 'Number' },
];

export type DeckLevel = 'beginner' | 'intermediate' | 'advanced';

export const DECK_LEVELS: readonly { level: DeckLevel; key: string; label: string }[] = [
  { level: 'beginner', key: 'levelBeginner', label: 'Beginner' },
  { level: 'intermediate', key: 'levelIntermediate', label: 'Intermediate' },
  { level: 'advanced', key: 'levelAdvanced', label: 'Advanced' },
];

export const DECK_SIZES: readonly number[] = [5, 10, 15, 20];

export interface DraftCard {
  kind: QuestionKind;
  prompt: string;
  answer: string;
  optionsText: string;
  topic: string;
}

export const EMPTY_DRAFT: DraftCard = { kind: 'short', prompt: '', answer: '', optionsText: '', topic: '' };

/** The draft as a question, or null while it is incomplete. */
export function buildQuestion(draft: DraftCard): Question | null {
  const prompt = draft.prompt.trim();
  if (!prompt) return null;
  const base: Question = { id: newId('q'), kind: draft.kind, prompt, answer: '' };
  const topic = draft.topic.trim();
  if (topic) base.topic = topic;
  switch (draft.kind) {
    case 'mcq': {
      const lines = draft.optionsText
        .split('\n')
        .map((l) => l.trim())
        .filter((l) => l !== '');
      if (lines.length < 2) return null;
      const marked = lines.findIndex((l) => l.startsWith('*'));
      return { ...base, options: lines.map((l) => l.replace(/^\*\s*/, '')), answer: marked < 0 ? 0 : marked };
    }
    case 'numeric': {
      const text = draft.answer.trim();
      const value = text === '' ? NaN : Number(text);
      return Number.isFinite(value) ? { ...base, answer: value, tolerance: 0 } : null;
    }
    case 'short': {
      const answer = draft.answer.trim();
      return answer ? { ...base, answer } : null;
    }
  }
}
