// The learning page's texts: the "learn" namespace of the current locale, with the English
// texts as the fallback for any key a catalog lacks.

import { useMemo } from 'react';
import { useTranslator, type Translator } from '../../../shell/i18n/translator';
import english from './catalogs/en/learn.json';

export const LEARN_TEXT: Readonly<Record<string, string>> = english;

export type LearnVars = Readonly<Record<string, string | number>>;
export type LearnText = (key: string, vars?: LearnVars) => string;

function fill(text: string, vars?: LearnVars): string {
  if (!vars) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (Object.hasOwn(vars, name) ? String(vars[name]) : whole));
}

/** The translator's text when it has one for the key, else the English text, else the key. */
export function learnTextFrom(t: Translator | ((key: string) => string)): LearnText {
  return (key, vars) => {
    const translated = t(key);
    const text = translated !== key ? translated : (LEARN_TEXT[key] ?? key);
    return fill(text, vars);
  };
}

export function useLearnText(): LearnText {
  const t = useTranslator('learn');
  return useMemo(() => learnTextFrom(t), [t]);
}
