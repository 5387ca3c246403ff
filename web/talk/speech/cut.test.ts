import { describe, expect, it } from 'vitest';
import { speakableCut } from './cut';

/** The piece cut from `t`, or null when nothing is cut. */
function piece(t: string, first: boolean, ended = false): string | null {
  const cut = speakableCut(t, first, ended);
  return cut > 0 ? t.slice(0, cut) : null;
}

describe('speakableCut', () => {
  it.each([
    // [text, first piece, stream ended, piece]
    ['Hello.', true, false, null], // 6 characters
    ['Hello.', true, true, null], // still under 8 at the end
    ['Hi. How are you', true, false, 'Hi. '], // the length test is on the whole text
    ['Sure thing! Let me see', false, false, 'Sure thing! '],
    ['Really? Yes', true, false, 'Really? '],
    ['Well, I think that', true, false, 'Well, I think '], // comma at 4, four words
    ['Absolutely, here it is', true, false, 'Absolutely,'], // clause mark at 10
    ['Right then; we go', true, false, 'Right then;'],
    ['One two', true, false, null],
    ['Supercalifragilistic', true, false, null], // 18+ characters but no space
    ['Some words here', true, false, null], // three words, 15 characters
    // A mark at the very end may belong to a number or an abbreviation: wait for more text.
    ['It costs about 3.', false, false, null],
    ['It costs about 3.5 euros. Then', false, false, 'It costs about 3.5 euros. '],
    ['It costs about 3.', false, true, 'It costs about 3.'],
    ['Made in the U.S.', false, false, null],
    ['Made in the U.S. today', false, false, 'Made in the U.S. '],
    ['The price went up to 3.', true, false, 'The price went up to '], // first piece, last word held
    ['That is all for today!', false, true, 'That is all for today!'],
    ['Version 2.0.1 is out', false, false, null],
    // Later pieces without a sentence end: a late clause break once 60 characters gathered.
    ['a'.repeat(35) + ', ' + 'b'.repeat(22), false, false, null], // 59 characters
    ['a'.repeat(35) + ', ' + 'b'.repeat(23), false, false, 'a'.repeat(35) + ','],
    ['a'.repeat(20) + ', ' + 'b'.repeat(60), false, false, null], // the clause break is too early
    ['word '.repeat(40), false, false, null], // a long run with no mark stays unspoken
  ])('%j (first %s, ended %s) → %j', (t, first, ended, expected) => {
    expect(piece(t, first, ended)).toBe(expected);
  });
});
