// The mood journal: entries kept on the device only (encrypted at rest), and the figures the
// wellbeing page shows. Days are local calendar dates, so a daylight-saving change never splits
// or joins two days.

import { readSealed, requireList, writeSealed, type SealedRead } from '../sealedMeta';

export interface MoodEntry {
  ts: number;
  mood: number;
  note?: string;
  tags?: string[];
}

export const WELLBEING_KEY = 'wellbeing_entries';
export const RECENT_DAYS = 14;
export const WAVE_ENTRIES = 30;

export const REFLECTION_PROMPTS: readonly string[] = [
  "What's one small thing that went well today?",
  "Name something you're grateful for right now.",
  "What's taking up the most space in your mind?",
  'Where did you feel most at ease today?',
  'What drained your energy, and what restored it?',
  'What would make tomorrow 1% better?',
  'Who or what are you looking forward to?',
  "What's a feeling you've been avoiding?",
  'What did you learn about yourself this week?',
  'If you could let one worry go, what would it be?',
  'What does your body need from you right now?',
  "What's a win — however tiny — worth noting?",
  'When did you last feel proud of yourself?',
  "What's one boundary you want to honor?",
  'What would you tell a friend in your situation?',
];

export function normalizeEntry(value: unknown): MoodEntry | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.ts !== 'number' || !Number.isFinite(record.ts)) return null;
  if (typeof record.mood !== 'number' || !Number.isFinite(record.mood)) return null;
  const entry: MoodEntry = { ts: record.ts, mood: Math.min(5, Math.max(1, Math.round(record.mood))) };
  if (typeof record.note === 'string' && record.note.trim()) entry.note = record.note.trim();
  if (Array.isArray(record.tags)) {
    const tags = record.tags.filter((t): t is string => typeof t === 'string' && t.trim() !== '').map((t) => t.trim());
    if (tags.length) entry.tags = tags;
  }
  return entry;
}

const newestFirst = (a: MoodEntry, b: MoodEntry) => b.ts - a.ts;

function parseJournal(value: unknown): MoodEntry[] {
  return requireList(value)
    .map(normalizeEntry)
    .filter((e): e is MoodEntry => e !== null)
    .sort(newestFirst);
}

/**
 * The journal as stored: absent (an empty journal), the entries, or unreadable (kept as it is;
 * the page then refuses to write over it).
 */
export function loadMoodEntries(): Promise<SealedRead<MoodEntry[]>> {
  return readSealed(WELLBEING_KEY, parseJournal);
}

export async function addMoodEntry(entries: readonly MoodEntry[], entry: MoodEntry): Promise<MoodEntry[]> {
  const next = [entry, ...entries].sort(newestFirst);
  await writeSealed(WELLBEING_KEY, next);
  return next;
}

export function clearMoodEntries(): Promise<void> {
  return writeSealed(WELLBEING_KEY, []);
}

/** The moods of the newest `count` entries, oldest first. */
export function moodSeries(entries: readonly MoodEntry[], count = WAVE_ENTRIES): number[] {
  return entries
    .slice()
    .sort(newestFirst)
    .slice(0, count)
    .reverse()
    .map((e) => e.mood);
}

/** Local midnight of the day of `ts`. */
export function dayOf(ts: number): number {
  const d = new Date(ts);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Local midnight of the calendar day `n` days before the day of `day`. */
export function daysBefore(day: number, n: number): number {
  const d = new Date(day);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - n).getTime();
}

export interface DayAverage {
  day: number;
  average: number;
  count: number;
}

export function dailyAverages(entries: readonly MoodEntry[], now: number, days?: number): DayAverage[] {
  const today = dayOf(now);
  const first = days === undefined ? -Infinity : daysBefore(today, days - 1);
  const sums = new Map<number, { sum: number; count: number }>();
  for (const e of entries) {
    const day = dayOf(e.ts);
    if (day < first || day > today) continue;
    const s = sums.get(day) ?? { sum: 0, count: 0 };
    s.sum += e.mood;
    s.count++;
    sums.set(day, s);
  }
  return [...sums.entries()]
    .map(([day, s]) => ({ day, average: s.sum / s.count, count: s.count }))
    .sort((a, b) => b.day - a.day);
}

export function dayStreak(entries: readonly MoodEntry[], now: number): number {
  if (!entries.length) return 0;
  const days = new Set(entries.map((e) => dayOf(e.ts)));
  const today = dayOf(now);
  let day = days.has(today) ? today : daysBefore(today, 1);
  let streak = 0;
  while (days.has(day)) {
    streak++;
    day = daysBefore(day, 1);
  }
  return streak;
}

export interface MoodStats {
  total: number;
  averageMood: number;
  streak: number;
  bestDay: DayAverage | null;
  worstDay: DayAverage | null;
}

export function moodStats(entries: readonly MoodEntry[], now: number): MoodStats {
  if (!entries.length) return { total: 0, averageMood: 0, streak: 0, bestDay: null, worstDay: null };
  const recent = dailyAverages(entries, now, RECENT_DAYS); // newest day first
  let best: DayAverage | null = null;
  let worst: DayAverage | null = null;
  for (const d of recent) {
    if (!best || d.average > best.average) best = d;
    if (!worst || d.average < worst.average) worst = d;
  }
  return {
    total: entries.length,
    averageMood: entries.reduce((s, e) => s + e.mood, 0) / entries.length,
    streak: dayStreak(entries, now),
    bestDay: best,
    worstDay: worst && best && worst.day === best.day ? null : worst,
  };
}

/** Days from 1 January 1970 to the local calendar date of `now`. */
export function dayNumber(now: number): number {
  const d = new Date(now);
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);
}

export function dailyPrompt(now: number, offset = 0): string {
  const n = REFLECTION_PROMPTS.length;
  return REFLECTION_PROMPTS[(((dayNumber(now) + offset) % n) + n) % n]!;
}

/** "work,, sleep ," -> ["work", "sleep"]. */
export function parseTags(text: string): string[] {
  return text
    .split(',')
    .map((t) => t.trim())
    .filter(Boolean);
}
