// Where the streamed reply is cut into pieces for speech: the first piece as early as a clause
// or a few words allow, later pieces at sentence ends or late clause breaks.

const SENTENCE_MARKS = '.!?';
const CLAUSE_MARKS = ',;:';

function isSpace(ch: string | undefined): boolean {
  return ch !== undefined && /\s/.test(ch);
}

/** Index of the first mark of `marks` followed by white space (or, when allowed, at the very end). */
function firstMark(t: string, marks: string, atEndCounts: boolean): number {
  for (let i = 0; i < t.length; i++) {
    if (!marks.includes(t[i]!)) continue;
    if (isSpace(t[i + 1])) return i;
    if (i === t.length - 1 && atEndCounts) return i;
  }
  return -1;
}

/**
 * The index at which the next speakable piece of `t` ends, or -1 when none should be cut yet.
 * A sentence mark at the very end of the text counts only once the stream has ended: until then
 * the next character may show it to be part of a number ("3.5") or an abbreviation ("U.S.").
 */
export function speakableCut(t: string, first: boolean, streamEnded = false): number {
  const sentence = firstMark(t, SENTENCE_MARKS, streamEnded);
  if (sentence >= 0 && t.length >= 8) return isSpace(t[sentence + 1]) ? sentence + 2 : sentence + 1;

  const clause = firstMark(t, CLAUSE_MARKS, false);
  if (first) {
    if (clause >= 8) return clause + 1;
    const words = t.trim().split(/\s+/).filter(Boolean).length;
    const lastSpace = t.search(/\s(?=\S*$)/);
    if ((words >= 4 || t.length >= 18) && lastSpace >= 8) return lastSpace + 1;
    return -1;
  }
  if (t.length >= 60 && clause >= 30) return clause + 1;
  return -1;
}
