import { describe, expect, it } from 'vitest';
import type { AdVariant, Caption } from '../types';
import { lintVariant } from './lint';

const v = (script: string, captions: Caption[] = [], durationSec?: number): AdVariant => ({ id: 'a', script, captions, durationSec });
const cap = (text: string, startSec: number, endSec: number): Caption => ({ text, startSec, endSec });

describe('copy lint', () => {
  it.each<[string, AdVariant, string[]]>([
    ['clean copy', v('Meet your companion, always on', [cap('Hi', 0, 2)]), []],
    ['an en dash quotes the whole script', v('Meet your companion – always on'), ['em/en dash in copy: "Meet your companion – always on"']],
    ['an em dash in a caption', v('ok', [cap('Always — on', 0, 1)]), ['em/en dash in copy: "Always — on"']],
    ['Gemini as a word', v('ok', [cap('Built on Gemini', 0, 1)]), ['tech/brand name "gemini" in copy: "Built on Gemini"']],
    ['Geminids is another word', v('ok', [cap('Geminids tonight', 0, 1)]), []],
    ['gpt-4o', v('ok', [cap('gpt-4o inside', 0, 1)]), ['tech/brand name "gpt" in copy: "gpt-4o inside"']],
    ['two terms in table order', v('SQLite and Claude'), ['tech/brand name "claude" in copy: "SQLite and Claude"', 'tech/brand name "sqlite" in copy: "SQLite and Claude"']],
    ['an overlap', v('ok', [cap('a', 0, 2), cap('b', 1.5, 3)]), ['caption 1 overlaps the previous caption']],
    ['start equal to end', v('ok', [cap('a', 0, 2), cap('b', 3, 3)]), ['caption 1 has startSec >= endSec']],
    ['ending at 14.01 with no duration', v('ok', [cap('a', 13, 14.01)]), []],
    ['ending at 14.02 with no duration', v('ok', [cap('a', 13, 14.02)]), ['caption 0 ends after the 14s duration']],
    ['a set duration of 12.5', v('ok', [cap('a', 12, 13)], 12.5), ['caption 0 ends after the 12.5s duration']],
    ['every timing issue of one caption, in order', v('ok', [cap('a', 0, 5), cap('b', 20, 16)]), [
      'caption 1 has startSec >= endSec',
      'caption 1 ends after the 14s duration',
    ]],
    ['no captions field', { id: 'a', script: 'ok' }, []],
  ])('%s', (_name, variant, issues) => {
    expect(lintVariant(variant)).toEqual(issues);
  });
});
