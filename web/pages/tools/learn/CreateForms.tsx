// New decks: the catalog cards, the backend's generator and the hand-written builder.

import { useState, type KeyboardEvent } from 'react';
import { FIELD_LABEL, TextAreaField, TextField } from '../../account/shared';
import { ApiError, apiPost } from '../../../shell/api/client';
import { getAccessToken } from '../../../shell/api/tokens';
import {
  buildQuestion,
  catalogToDeck,
  DECK_LEVELS,
  DECK_SIZES,
  EMPTY_DRAFT,
  QUESTION_KINDS,
  type CatalogEntry,
  type DeckLevel,
  type DraftCard,
} from './catalog';
import { freshCards, newId, newReview, type Card, type Deck } from './model';
import { sanitizeQuestions } from './sharing';
import { useLearnText } from './text';

function choice(active: boolean): string {
  return `rounded-full border px-3 py-1 text-xs ${active ? 'border-white bg-white text-black' : 'border-white/10 text-zinc-300'}`;
}

/** A row of pressable choices, one of them pressed. */
function Choices<T extends string | number>({ options, value, onPick }: { options: ReadonlyArray<{ value: T; label: string }>; value: T; onPick: (value: T) => void }) {
  return (
    <div className="flex gap-2">
      {options.map((o) => (
        <button key={o.value} type="button" aria-pressed={o.value === value} onClick={() => onPick(o.value)} className={choice(o.value === value)}>
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function CatalogCard({ entry, imported, onImport }: { entry: CatalogEntry; imported: boolean; onImport: (deck: Deck) => void }) {
  const text = useLearnText();
  const [preview, setPreview] = useState(false);
  const rest = entry.questions.length - 3;
  return (
    <li className="rounded-xl border border-white/10 bg-black/40 p-4" data-testid="catalog-card" data-deck={entry.id}>
      <div className="flex items-start justify-between gap-3">
        <div>
          <p className="text-sm text-white" dir="auto">{entry.title}</p>
          <p className="mt-0.5 text-xs text-zinc-500">
            {entry.subtitle} · {text('cardsCount', { n: entry.questions.length })}
          </p>
        </div>
        {imported ? (
          <span className="text-xs text-emerald-400">{text('imported')}</span>
        ) : (
          <button
            type="button"
            onClick={() => onImport(catalogToDeck(entry, Date.now()))}
            className="rounded-full bg-white px-3 py-1 text-xs font-medium text-black"
          >
            {text('importDeck')}
          </button>
        )}
      </div>
      <p className="mt-2 text-xs text-zinc-400" dir="auto">{entry.description}</p>
      <button type="button" onClick={() => setPreview((p) => !p)} className="mt-2 text-xs text-zinc-500 hover:text-white">
        {preview ? text('hidePreview') : text('showPreview')}
      </button>
      {preview && (
        <ul className="mt-2 space-y-1 text-xs text-zinc-400">
          {entry.questions.slice(0, 3).map((q) => (
            <li key={q.id}>
              <span className="text-zinc-600">{q.kind}</span> {q.prompt}
            </li>
          ))}
          {rest > 0 && <li className="text-zinc-600">{text('andMore', { n: rest })}</li>}
        </ul>
      )}
    </li>
  );
}

interface CreateProps {
  now: () => number;
  onCreate: (deck: Deck) => void;
}

export function DeckGenerator({ now, onCreate }: CreateProps) {
  const text = useLearnText();
  const [topic, setTopic] = useState('');
  const [count, setCount] = useState(10);
  const [level, setLevel] = useState<DeckLevel>('beginner');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  const generate = async () => {
    if (busy) return;
    const trimmed = topic.trim();
    if (!trimmed) {
      setMessage(text('generateNeedTopic'));
      return;
    }
    if (!getAccessToken()) {
      setMessage(text('generateSignedOut'));
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      const reply = await apiPost<{ title?: unknown; questions?: unknown }>('/api/learn/generate-deck', { topic: trimmed, count, level });
      // Generated questions pass the same checks as shared ones: new ids, valid options and
      // answers, so one bad question can neither break a session nor merge two cards' reviews.
      const questions = sanitizeQuestions(reply?.questions);
      if (!questions) {
        setMessage(text('generateBadTopic'));
        return;
      }
      const at = now();
      const title = typeof reply.title === 'string' && reply.title.trim() !== '' ? reply.title.trim() : trimmed;
      setTopic('');
      onCreate({ id: newId('deck'), title, subtitle: trimmed, createdAt: at, cards: freshCards(questions, at) });
    } catch (error) {
      setMessage(text(error instanceof ApiError && error.status === 400 ? 'generateBadTopic' : 'generateFailed'));
    } finally {
      setBusy(false);
    }
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && !busy) {
      e.preventDefault();
      void generate();
    }
  };

  return (
    <div className="space-y-4" data-testid="deck-generator">
      <TextField
        look="outlined"
        label={text('generateTopicLabel')}
        id="learn-generate-topic"
        value={topic}
        placeholder={text('generateTopicPlaceholder')}
        onChange={(v) => {
          setTopic(v);
          setMessage(null);
        }}
        onKeyDown={onKey}
      />
      <div>
        <p className={FIELD_LABEL}>{text('generateCountLabel')}</p>
        <Choices options={DECK_SIZES.map((n) => ({ value: n, label: String(n) }))} value={count} onPick={setCount} />
      </div>
      <div>
        <p className={FIELD_LABEL}>{text('generateLevelLabel')}</p>
        <Choices options={DECK_LEVELS.map((l) => ({ value: l.level, label: text(l.key) }))} value={level} onPick={setLevel} />
      </div>
      <button
        type="button"
        disabled={busy || topic.trim() === ''}
        onClick={() => void generate()}
        className="rounded-full bg-white px-5 py-2.5 text-xs font-medium text-black disabled:opacity-40"
      >
        {busy ? text('generating') : text('generateButton')}
      </button>
      {message && <p className="text-xs text-red-400">{message}</p>}
    </div>
  );
}

export function DeckBuilder({ now, onCreate }: CreateProps) {
  const text = useLearnText();
  const [title, setTitle] = useState('');
  const [draft, setDraft] = useState<DraftCard>(EMPTY_DRAFT);
  const [cards, setCards] = useState<Card[]>([]);
  const [message, setMessage] = useState<string | null>(null);
  const built = buildQuestion(draft);
  const edit = (patch: Partial<DraftCard>) => setDraft((d) => ({ ...d, ...patch }));

  const add = () => {
    const question = buildQuestion(draft);
    if (!question) return;
    setCards((c) => [...c, { question, review: newReview(now()) }]);
    setDraft({ ...EMPTY_DRAFT, kind: draft.kind, topic: draft.topic });
    setMessage(null);
  };

  const save = () => {
    if (!title.trim()) {
      setMessage(text('needTitle'));
      return;
    }
    if (cards.length === 0) {
      setMessage(text('needCards'));
      return;
    }
    onCreate({ id: newId('deck'), title: title.trim(), createdAt: now(), cards });
    setTitle('');
    setCards([]);
    setDraft(EMPTY_DRAFT);
    setMessage(null);
  };

  return (
    <div className="space-y-4" data-testid="deck-builder">
      <TextField look="outlined" label={text('deckTitleLabel')} id="learn-deck-title" value={title} placeholder={text('deckTitlePlaceholder')} onChange={setTitle} />
      <div className="rounded-xl border border-white/10 p-4 space-y-3">
        <Choices options={QUESTION_KINDS.map((k) => ({ value: k.kind, label: text(k.key) }))} value={draft.kind} onPick={(kind) => edit({ kind })} />
        <TextField look="outlined" label={text('promptLabel')} id="learn-draft-prompt" value={draft.prompt} placeholder={text('promptPlaceholder')} onChange={(v) => edit({ prompt: v })} />
        {draft.kind === 'mcq' ? (
          <TextAreaField
            look="outlined"
            label={text('optionsLabel')}
            id="learn-draft-options"
            rows={4}
            value={draft.optionsText}
            placeholder={'*Paris\nLyon\nNice\nMarseille'}
            onChange={(v) => edit({ optionsText: v })}
          />
        ) : (
          <TextField
            look="outlined"
            label={text('answerLabel')}
            id="learn-draft-answer"
            value={draft.answer}
            inputMode={draft.kind === 'numeric' ? 'decimal' : 'text'}
            placeholder={text('answerPlaceholder')}
            onChange={(v) => edit({ answer: v })}
          />
        )}
        <TextField look="outlined" label={text('topicLabel')} id="learn-draft-topic" value={draft.topic} placeholder={text('topicPlaceholder')} onChange={(v) => edit({ topic: v })} />
        <button type="button" disabled={!built} onClick={add} className="rounded-full border border-white/20 px-4 py-2 text-xs text-white disabled:opacity-40">
          {text('addCard')}
        </button>
      </div>
      {cards.length > 0 && (
        <div>
          <p className="text-xs text-zinc-500">{text('pendingCards', { n: cards.length })}</p>
          <ul className="mt-2 space-y-1">
            {cards.map((c) => (
              <li key={c.question.id} className="flex items-center justify-between gap-3 text-xs text-zinc-300">
                <span className="min-w-0 wrap-anywhere">
                  <span className="text-zinc-600">{text(QUESTION_KINDS.find((k) => k.kind === c.question.kind)?.key ?? '')}</span>{' '}
                  <bdi>{c.question.prompt}</bdi>
                </span>
                <button
                  type="button"
                  onClick={() => setCards((all) => all.filter((x) => x.question.id !== c.question.id))}
                  className="text-zinc-500 hover:text-red-400"
                >
                  {text('removeCard')}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      <button type="button" onClick={save} className="rounded-full bg-white px-5 py-2.5 text-xs font-medium text-black">
        {text('saveDeck')}
      </button>
      {message && <p className="text-xs text-red-400">{message}</p>}
    </div>
  );
}
