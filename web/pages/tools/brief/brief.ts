// The daily brief: its record, the day it belongs to, and the composition on the device from
// the desktop host's commands (each with a time limit, so one slow source never holds it).

import { invoke, isShell } from '../../../shell/bridge';

export interface BriefHighlight {
  type: string;
  title: string;
  body: string;
  urgent?: boolean;
}

export interface DailyBriefData {
  date: string;
  greeting: string;
  summary: string;
  highlights: BriefHighlight[];
  weatherLine?: string;
}

export const BRIEF_CACHE_KEY = 'brief_cache';
export const BRIEF_CACHE_DATE_KEY = 'brief_cache_date';

/** Time limits of the desktop commands, in milliseconds. */
export const COMMAND_LIMIT_MS = 4000;
export const BATTERY_LIMIT_MS = 2000;

/**
 * The day a brief belongs to: the user's local calendar date as "YYYY-MM-DD", so the brief
 * changes at the user's midnight rather than at midnight UTC.
 */
export function todayKey(now: Date = new Date()): string {
  const y = String(now.getFullYear()).padStart(4, '0');
  const m = String(now.getMonth() + 1).padStart(2, '0');
  const d = String(now.getDate()).padStart(2, '0');
  return `${y}-${m}-${d}`;
}

/** The promise's value, or `fallback` once `ms` have passed; the promise runs on regardless. */
export function withTimeout<T>(promise: Promise<T>, ms: number, fallback: T): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => resolve(fallback), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

/** Inside the desktop host (the bridge is there and the device is no phone or tablet). */
export function isDesktopShell(): boolean {
  if (!isShell()) return false;
  const ua = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  return !/iPhone|iPad|iPod|Android/.test(ua);
}

/** "Good morning" before 12, "Good afternoon" before 18, else "Good evening" (English). */
export function greetingForHour(hour: number = new Date().getHours()): string {
  if (hour < 12) return 'Good morning';
  if (hour < 18) return 'Good afternoon';
  return 'Good evening';
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const plural = (n: number, word: string): string => `${n} ${word}${n > 1 ? 's' : ''}`;

/** A command's answer as text (the desktop commands answer JSON as a string). */
function answerText(value: unknown): string {
  if (typeof value === 'string') return value;
  return value === undefined || value === null ? '' : JSON.stringify(value);
}

function command(name: string, args: Record<string, unknown> | undefined, ms: number, fallback: string): Promise<string> {
  const call = invoke(name, args).then(answerText, () => fallback);
  return withTimeout(call, ms, fallback);
}

function parseList(name: string, raw: string): Record<string, unknown>[] {
  const value: unknown = JSON.parse(raw);
  if (!Array.isArray(value)) throw new Error(`${name} did not answer a list`);
  return value.map((item) => (typeof item === 'object' && item !== null ? (item as Record<string, unknown>) : {}));
}

function batteryLine(raw: string): string | undefined {
  if (!raw) return undefined;
  try {
    const report = JSON.parse(raw) as { percent?: unknown; charging?: unknown } | null;
    if (report && typeof report.percent === 'number' && report.percent < 20 && report.charging === false) {
      return `Battery at ${report.percent}% — consider plugging in.`;
    }
  } catch {
    // an unreadable battery answer gives no line
  }
  return undefined;
}

/** Composes the day's brief from the desktop commands; fails when a list answer is no list. */
export async function buildLocalBrief(now: () => Date = () => new Date()): Promise<DailyBriefData> {
  const [calendarRaw, remindersRaw, emailRaw, batteryRaw] = await Promise.all([
    command('get_calendar_events', { days: 1 }, COMMAND_LIMIT_MS, '[]'),
    command('get_reminders', undefined, COMMAND_LIMIT_MS, '[]'),
    command('read_email', { count: 10 }, COMMAND_LIMIT_MS, '[]'),
    command('get_battery_status', undefined, BATTERY_LIMIT_MS, ''),
  ]);
  const events = parseList('get_calendar_events', calendarRaw);
  const reminders = parseList('get_reminders', remindersRaw);
  const emails = parseList('read_email', emailRaw);

  const highlights: BriefHighlight[] = [];
  for (const event of events.slice(0, 4)) {
    if (text(event.title)) highlights.push({ type: 'calendar', title: text(event.title), body: text(event.start) });
  }
  for (const reminder of reminders.slice(0, 3)) {
    if (!text(reminder.title)) continue;
    const due = text(reminder.due);
    highlights.push({
      type: 'reminder',
      title: text(reminder.title),
      body: due ? `Due: ${due}` : text(reminder.list),
      urgent: due !== '',
    });
  }
  if (emails.length > 0) {
    const latest = emails[0]!;
    highlights.push({
      type: 'reminder',
      title: plural(emails.length, 'unread email'),
      body: text(latest.subject) ? `Latest: ${text(latest.subject)} — ${text(latest.from)}` : '',
    });
  }

  const parts: string[] = [];
  if (events.length) parts.push(plural(events.length, 'calendar event'));
  if (reminders.length) parts.push(plural(reminders.length, 'reminder'));
  if (emails.length) parts.push(plural(emails.length, 'unread email'));
  const summary = parts.length
    ? `You have ${parts.join(', ')} today.`
    : 'Your schedule looks clear. A good day to focus on something that matters.';

  const at = now();
  const brief: DailyBriefData = { date: todayKey(at), greeting: greetingForHour(at.getHours()), summary, highlights };
  const weatherLine = batteryLine(batteryRaw);
  if (weatherLine) brief.weatherLine = weatherLine;
  return brief;
}

/**
 * A brief as shown: an object with texts where texts belong and a list of highlights; anything
 * else (a damaged cache, an odd answer) is no brief.
 */
export function readBrief(value: unknown): DailyBriefData | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  const highlights = Array.isArray(record.highlights) ? record.highlights : [];
  const brief: DailyBriefData = {
    date: text(record.date),
    greeting: text(record.greeting),
    summary: text(record.summary),
    highlights: highlights
      .filter((h): h is Record<string, unknown> => typeof h === 'object' && h !== null)
      .map((h) => ({ type: text(h.type), title: text(h.title), body: text(h.body), urgent: h.urgent === true })),
  };
  if (text(record.weatherLine)) brief.weatherLine = text(record.weatherLine);
  return brief;
}
