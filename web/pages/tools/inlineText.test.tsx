import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EN_MESSAGES } from '../../shell/i18n';
import { useInlineText } from './inlineText';
import { SEE_TEXT } from './see/SeePage';
import { WELLBEING_TEXT } from './wellbeing/WellbeingPage';

afterEach(() => localStorage.clear());

describe('pages with inline English', () => {
  it.each([
    ['wellbeing', WELLBEING_TEXT],
    ['see', SEE_TEXT],
  ])('the English catalog of %s is the inline text', (ns, inline) => {
    expect(EN_MESSAGES[ns]).toEqual(inline);
  });

  it('uses the locale catalog, else the inline English with placeholders filled', () => {
    localStorage.setItem('vora_locale', 'de');
    const { result } = renderHook(() => useInlineText('wellbeing', { ...WELLBEING_TEXT, extra: 'Only {n} here' }));
    expect(result.current('trendHint', { n: 4 })).toBe('Deine letzten 4 Einträge als Welle.');
    expect(result.current('extra', { n: 2 })).toBe('Only 2 here');
    expect(result.current('nothing')).toBe('nothing');
  });
});
