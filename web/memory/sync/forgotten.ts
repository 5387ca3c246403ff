// What the user asked the companion to forget. A forget deletes the entity on this device and
// leaves a mark that travels with the synchronised context, so another device's (or this
// device's own older) upload cannot bring the entity back. Learning the entity again later
// leaves a newer "known" mark that wins over the forget. Per entity id the newest mark wins;
// at equal times the forget wins.

import { getMeta, setMeta } from '../store';
import { isRecord } from './requests';

export const FORGOTTEN_META_KEY = 'forgotten_entities';
/** The most marks kept (the newest ones). */
export const MAX_FORGET_MARKS = 2000;

export interface ForgetMark {
  id: string;
  state: 'forgotten' | 'known';
  at: number;
}

export type ForgetMarks = Map<string, ForgetMark>;

export function parseForgetMarks(text: string): ForgetMark[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const marks: ForgetMark[] = [];
  for (const item of parsed) {
    if (!isRecord(item)) continue;
    const { id, state, at } = item;
    if (typeof id !== 'string' || id === '' || (state !== 'forgotten' && state !== 'known')) continue;
    if (typeof at !== 'number' || !Number.isFinite(at)) continue;
    marks.push({ id, state, at });
  }
  return marks;
}

/** Adds a mark unless the kept one is newer (a forget wins a tie). True when it changed anything. */
export function mergeMark(marks: ForgetMarks, mark: ForgetMark): boolean {
  const kept = marks.get(mark.id);
  if (kept && (kept.at > mark.at || (kept.at === mark.at && (kept.state === 'forgotten' || mark.state === kept.state)))) {
    return false;
  }
  marks.set(mark.id, mark);
  return true;
}

export async function readForgetMarks(): Promise<ForgetMarks> {
  const marks: ForgetMarks = new Map();
  for (const mark of parseForgetMarks(await getMeta(FORGOTTEN_META_KEY))) mergeMark(marks, mark);
  return marks;
}

/** The marks as stored and uploaded: the newest 2,000, "[]" when there are none. */
export function forgetMarksText(marks: ForgetMarks): string {
  const list = [...marks.values()].sort((a, b) => b.at - a.at).slice(0, MAX_FORGET_MARKS);
  return JSON.stringify(list);
}

export async function writeForgetMarks(marks: ForgetMarks): Promise<void> {
  await setMeta(FORGOTTEN_META_KEY, forgetMarksText(marks));
}

/** The ids whose newest mark is a forget. */
export function forgottenIds(marks: ForgetMarks): Set<string> {
  return new Set([...marks.values()].filter((m) => m.state === 'forgotten').map((m) => m.id));
}
