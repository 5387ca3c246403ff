import { describe, expect, it } from 'vitest';
import { canBecomeTag, EMOTION_COLORS, SHAPE_SYNONYMS, singularize, stripControlTags } from './grammar';
import { TagStream, type TagEffects } from './processor';
import { planClipboardCopy, safeExternalUrl, MAX_CLIPBOARD_CHARS } from './actions';

function recorder() {
  const calls: string[] = [];
  const effects: TagEffects = {
    shape: (n) => calls.push(`shape:${n}`),
    emotion: (c) => calls.push(`emotion:${c.join(',')}`),
    animation: (a) => calls.push(`anim:${a ?? 'none'}`),
  };
  return { calls, effects };
}

/** Feeds the pieces through one carry and returns the whole clean text and the effects. */
function run(pieces: string[]) {
  const { calls, effects } = recorder();
  const stream = new TagStream(effects);
  let out = '';
  for (const p of pieces) out += stream.push(p);
  out += stream.flush();
  return { out, calls };
}

describe('the tag tables', () => {
  it('have 61 synonyms for 27 shapes and 15 emotion colours', () => {
    expect(SHAPE_SYNONYMS.size).toBe(61);
    expect(new Set(SHAPE_SYNONYMS.values()).size).toBe(27);
    expect(Object.keys(EMOTION_COLORS)).toHaveLength(15);
  });
});

describe('stripControlTags', () => {
  it.each([
    ['', ''],
    ['plain text', 'plain text'],
    ['Hi [emotion:warm] there', 'Hi there'],
    ['word  [anim:pulse] , next', 'word, next'],
    ['glued[shape:cube]text', 'gluedtext'],
    ['[SHAPE:Cube]  start', ' start'],
    ['ends in [emotion:wa', 'ends in '],
    ['a [shape:x][anim:y] b', 'a b'],
    // Only tags go: indentation and spacing elsewhere are kept.
    ['- item\n    - nested  item\n\n    code()  // two spaces', '- item\n    - nested  item\n\n    code()  // two spaces'],
    ['Wait , what ?', 'Wait , what ?'],
    ['[note] stays', '[note] stays'],
  ])('%j becomes %j', (input, expected) => {
    expect(stripControlTags(input)).toBe(expected);
  });

  it('returns missing text unchanged', () => {
    expect(stripControlTags(null)).toBeNull();
    expect(stripControlTags(undefined)).toBeUndefined();
  });
});

describe('singularize', () => {
  it.each([
    ['berries', 'berry'],
    ['wolves', 'wolf'],
    ['boxes', 'box'],
    ['dishes', 'dish'],
    ['stars', 'star'],
    ['octopus', 'octopus'],
    ['glass', 'glass'],
    ['gas', 'gas'],
    ['houses', 'hous'],
    ['knots', 'knot'],
  ])('%s → %s', (word, singular) => {
    expect(singularize(word)).toBe(singular);
  });
});

describe('tag processing across stream pieces', () => {
  it.each<[string, string[], string, string[]]>([
    ['a tag split over two pieces acts once', ['Here [sha', 'pe:cube] it is'], 'Here it is', ['shape:cube']],
    ['mixed case and spaces normalise', ['[Shape: Torus Knot]'], '', ['shape:torus_knot']],
    ['plurals are singular', ['[shape:torus_knots][shape:boxes]'], '', ['shape:torus_knot', 'shape:box']],
    ['a tag glued to a word keeps its name', ['a[shape:Heart] shape'], 'aHeart shape', ['shape:heart']],
    ['after a space the tag vanishes', ['a [shape:heart] shape'], 'a shape', ['shape:heart']],
    ['after a comma the name stays', ['one,[shape:star]'], 'one,star', ['shape:star']],
    ['a hyphenated shape name is removed silently', ['x [shape:sea-horse] y'], 'x y', []],
    ['emotion is case-insensitive', ['[emotion:Warm]hi'], 'hi', ['emotion:0.38,0.1,0.02']],
    ['an unknown emotion gives the default colour', ['[emotion:grumpy]'], '', ['emotion:0.02,0.18,0.04']],
    ['a spaced animation name', ['[anim:wave dance]'], '', ['anim:wave_dance']],
    ['stop ends the animation', ['[anim:stop]'], '', ['anim:none']],
    ['an unknown animation does nothing', ['[anim:explode]'], '', []],
    ['order: shapes, then emotions, then animations', ['[anim:pulse][emotion:calm][shape:ring]'], '', ['shape:ring', 'emotion:0.05,0.12,0.35', 'anim:pulse']],
    ['a trailing "[1" is shown at the end', ['you can see [1'], 'you can see [1', []],
    ['an unclosed control tag at the end shows nothing', ['feel [emotion:wa'], 'feel ', []],
  ])('%s', (_name, pieces, text, calls) => {
    const got = run(pieces);
    expect(got.out).toBe(text);
    expect(got.calls).toEqual(calls);
  });

  it('holds back only what can still become a tag', () => {
    const { effects } = recorder();
    const stream = new TagStream(effects);
    // A stray bracket streams on at once.
    expect(stream.push('array[i')).toBe('array[i');
    expect(stream.push('] and [citation needed')).toBe('] and [citation needed');
    // A tag opener is held until it closes.
    expect(stream.push(' then [emo')).toBe(' then ');
    expect(stream.held).toBe('[emo');
    expect(stream.push('tion:calm] done')).toBe('done');
  });

  it.each([
    ['[', true],
    ['[s', true],
    ['[SHA', true],
    ['[anim:', true],
    ['[emotion:war', true],
    ['[x', false],
    ['[shapes', false],
    ['[1', false],
    ['[shape:' + 'a'.repeat(80), false],
  ])('canBecomeTag(%j) is %s', (suffix, expected) => {
    expect(canBecomeTag(suffix)).toBe(expected);
  });
});

describe('action checks', () => {
  it.each<[unknown, string | null]>([
    ['https://example.org/a?b=1', 'https://example.org/a?b=1'],
    ['http://example.org', 'http://example.org/'],
    ['javascript:alert(1)', null],
    ['JaVaScRiPt:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['file:///etc/passwd', null],
    ['vora://settings', null],
    ['https://user:pw@example.org', null],
    ['/relative', null],
    [42, null],
  ])('safeExternalUrl(%j) is %j', (url, expected) => {
    expect(safeExternalUrl(url)).toBe(expected);
  });

  it('caps a copy and gives a short one-line preview', () => {
    const long = 'rm -rf ~\n'.repeat(3000);
    const plan = planClipboardCopy(long);
    expect(plan.text).toHaveLength(MAX_CLIPBOARD_CHARS);
    expect(plan.truncated).toBe(true);
    expect(plan.preview.length).toBeLessThanOrEqual(81);
    expect(plan.preview).not.toContain('\n');
    expect(planClipboardCopy('short')).toEqual({ text: 'short', preview: 'short', truncated: false });
  });
});
