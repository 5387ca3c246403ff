// How closely a transcript matches the expected answer: as a whole (edit distance) and word by
// word (each target word takes its best unused heard word).

export interface WordScore {
  target: string;
  heard: string | null;
  score: number;
  ok: boolean;
}

export interface PronunciationResult {
  score: number;
  ok: boolean;
  words: WordScore[];
}

export interface CompareOptions {
  threshold?: number;
  ignoreDiacritics?: boolean;
}

/** Edit distance over UTF-16 code units, two rows of the table kept. */
export function levenshtein(a: string, b: string): number {
  if (a === b) return 0;
  if (a.length === 0) return b.length;
  if (b.length === 0) return a.length;
  let previous = new Array<number>(b.length + 1);
  let current = new Array<number>(b.length + 1);
  for (let j = 0; j <= b.length; j++) previous[j] = j;
  for (let i = 1; i <= a.length; i++) {
    current[0] = i;
    const ca = a.charCodeAt(i - 1);
    for (let j = 1; j <= b.length; j++) {
      const cost = ca === b.charCodeAt(j - 1) ? 0 : 1;
      current[j] = Math.min(previous[j]! + 1, current[j - 1]! + 1, previous[j - 1]! + cost);
    }
    [previous, current] = [current, previous];
  }
  return previous[b.length]!;
}

export function similarity(a: string, b: string): number {
  const longer = Math.max(a.length, b.length);
  return longer === 0 ? 1 : 1 - levenshtein(a, b) / longer;
}

export function normalizeSpoken(text: string, ignoreDiacritics: boolean): string {
  let out = String(text).toLowerCase().trim();
  if (ignoreDiacritics) out = out.normalize('NFKD').replace(/[\u0300-\u036f]/g, '');
  return out
    .replace(/[^\p{L}\p{N}\s]/gu, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

export function comparePronunciation(target: string, heard: string, options: CompareOptions = {}): PronunciationResult {
  const threshold = options.threshold ?? 0.8;
  const ignore = options.ignoreDiacritics ?? false;
  const t = normalizeSpoken(target, ignore);
  const h = normalizeSpoken(heard, ignore);
  const score = similarity(t, h);
  const heardWords = h === '' ? [] : h.split(' ');
  const used = new Set<number>();
  const words: WordScore[] = (t === '' ? [] : t.split(' ')).map((word) => {
    let best = -1;
    let bestScore = -1;
    heardWords.forEach((candidate, i) => {
      if (used.has(i)) return;
      const s = similarity(word, candidate);
      if (s > bestScore) {
        best = i;
        bestScore = s;
      }
    });
    if (best < 0 || bestScore < 0.5) return { target: word, heard: null, score: 0, ok: false };
    used.add(best);
    return { target: word, heard: heardWords[best]!, score: bestScore, ok: bestScore >= threshold };
  });
  return { score, ok: score >= threshold, words };
}
