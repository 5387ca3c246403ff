// What the insights page shows: the backend's insights, recommendations and skill gaps (cached
// on the device), the activity labels and the time helpers (English in every locale).

export interface Insight {
  id: string;
  category: string;
  priority: string;
  read: boolean;
  generatedAt: string | number;
  title: string;
  body: string;
  action?: string;
}

export interface Recommendation {
  id: string;
  type: string;
  confidence: number;
  title: string;
  description: string;
  reasoning?: string;
}

export interface SkillGap {
  id: string;
  skillName: string;
  priority: string;
  currentLevel: string;
  targetLevel: string;
  estimatedTime: string;
  learningPath?: string[];
}

export interface ActivityEvent {
  id: string;
  event_type: string;
  created_at: string;
}

export interface MonthStats {
  conversations: number;
  tools_used: number;
}

export const INSIGHTS_CACHE_KEY = 'insights_cache';
export const RECOMMENDATIONS_CACHE_KEY = 'recommendations_cache';
export const SKILL_GAPS_CACHE_KEY = 'skill_gaps_cache';
export const INSIGHTS_GENERATED_AT_KEY = 'insights_generated_at';

/** Recommendations and skill gaps are asked for at most once in this time. */
export const FRESH_FOR_MS = 86_400_000;

export const LEVEL_INDEX: Readonly<Record<string, number>> = Object.freeze({
  none: 0,
  beginner: 1,
  intermediate: 2,
  advanced: 3,
  expert: 4,
});

export interface InsightSummary {
  total: number;
  unread: number;
  byCategory: Record<string, number>;
  byPriority: Record<string, number>;
}

export function summarize(insights: readonly Insight[]): InsightSummary {
  const summary: InsightSummary = { total: insights.length, unread: 0, byCategory: {}, byPriority: {} };
  for (const insight of insights) {
    if (!insight.read) summary.unread++;
    summary.byCategory[insight.category] = (summary.byCategory[insight.category] ?? 0) + 1;
    summary.byPriority[insight.priority] = (summary.byPriority[insight.priority] ?? 0) + 1;
  }
  return summary;
}

/** A time given as ISO text or as milliseconds. */
export function timeOf(value: string | number): number {
  return typeof value === 'number' ? value : Date.parse(value);
}

export function timeAgo(time: string | number, now = Date.now()): string {
  const minutes = Math.floor(Math.max(0, now - timeOf(time)) / 60_000);
  if (!Number.isFinite(minutes) || minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

function localDay(at: Date): string {
  return `${at.getFullYear()}-${at.getMonth()}-${at.getDate()}`;
}

export function dayLabel(time: string | number, locale?: string, now: Date = new Date()): string {
  const at = new Date(timeOf(time));
  if (localDay(at) === localDay(now)) return 'Today';
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (localDay(at) === localDay(yesterday)) return 'Yesterday';
  return at.toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}

export interface DayGroup<T> {
  label: string;
  events: T[];
}

/** Groups by local calendar date, in the order the dates first appear. */
export function groupByDay<T extends { created_at: string }>(events: readonly T[], locale?: string, now?: Date): DayGroup<T>[] {
  const groups = new Map<string, DayGroup<T>>();
  for (const event of events) {
    const key = localDay(new Date(timeOf(event.created_at)));
    let group = groups.get(key);
    if (!group) {
      group = { label: dayLabel(event.created_at, locale, now), events: [] };
      groups.set(key, group);
    }
    group.events.push(event);
  }
  return [...groups.values()];
}

export const EVENT_LABELS: Readonly<Record<string, { label: string; icon: string }>> = Object.freeze({
  conversation_started: { label: 'Started a conversation', icon: '💬' },
  conversation_completed: { label: 'Finished a conversation', icon: '💬' },
  message_sent: { label: 'Sent a message to Vora', icon: '💬' },
  chat_started: { label: 'Started a conversation', icon: '💬' },
  chat_message: { label: 'Sent a message to Vora', icon: '💬' },
  document_created: { label: 'Created a document', icon: '📄' },
  document_generated: { label: 'Generated a document', icon: '📄' },
  document_shared: { label: 'Shared a document', icon: '📤' },
  mission_joined: { label: 'Joined a mission', icon: '🎯' },
  mission_completed: { label: 'Completed a mission', icon: '🏁' },
  mission_created: { label: 'Created a mission', icon: '🎯' },
  tool_used: { label: 'Used an AI tool', icon: '🔧' },
  web_search: { label: 'Searched the web with Vora', icon: '🔍' },
  calendar_checked: { label: 'Checked your calendar', icon: '📅' },
  email_sent: { label: 'Sent an email via Vora', icon: '✉️' },
  reminder_set: { label: 'Set a reminder', icon: '⏰' },
  clipboard_read: { label: 'Read clipboard content', icon: '📋' },
  profile_updated: { label: 'Updated your profile', icon: '👤' },
  onboarding_completed: { label: 'Completed onboarding', icon: '✅' },
  memory_saved: { label: 'Saved something to memory', icon: '🧠' },
  memory_recalled: { label: 'Recalled a memory', icon: '🧠' },
  integration_connected: { label: 'Connected an integration', icon: '🔗' },
  integration_used: { label: 'Used a connected integration', icon: '🔗' },
});

/** An event type's label and icon; unknown types in title case with "✦". */
export function eventLabel(type: string): { label: string; icon: string } {
  if (Object.hasOwn(EVENT_LABELS, type)) return EVENT_LABELS[type]!;
  const label = type
    .replace(/_/g, ' ')
    .split(' ')
    .map((w) => (w ? w.charAt(0).toUpperCase() + w.slice(1) : w))
    .join(' ');
  return { label, icon: '✦' };
}

/**
 * Width of a skill gap's bar in whole percent, always within 0..100: the current level's index
 * over the target's (unknown levels count 0 and 4). A target the current level already reaches
 * (a target of "none" included) is a full bar.
 */
export function skillProgress(current: string, target: string): number {
  const from = Object.hasOwn(LEVEL_INDEX, current) ? LEVEL_INDEX[current]! : 0;
  const to = Object.hasOwn(LEVEL_INDEX, target) ? LEVEL_INDEX[target]! : 4;
  if (from >= to) return 100;
  return Math.min(100, Math.max(0, Math.round((from / to) * 100)));
}

/** The objects of a list (anything else in it is left out); no list gives an empty one. */
export function objectList<T>(value: unknown): T[] {
  if (!Array.isArray(value)) return [];
  return value.filter((item) => typeof item === 'object' && item !== null && !Array.isArray(item)) as T[];
}

/** A cached list: its JSON when it is a list, else an empty list. */
export function parseCachedList<T>(raw: string): T[] {
  if (!raw) return [];
  try {
    const value: unknown = JSON.parse(raw);
    return objectList<T>(value);
  } catch {
    return [];
  }
}

export function parseGeneratedAt(raw: string): number {
  const n = Number(raw);
  return raw && Number.isFinite(n) ? n : 0;
}

/** Whether recommendations and skill gaps need no new request. */
export function cacheFresh(lists: ReadonlyArray<readonly unknown[]>, generatedAt: number, now = Date.now()): boolean {
  return lists.some((l) => l.length > 0) && now - generatedAt < FRESH_FOR_MS;
}
