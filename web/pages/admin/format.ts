// Formatters and rules of the admin console's pages: times ago and durations (never negative,
// "-" for a time that does not parse), identifiers, digit grouping, trends, the A/B leader and
// provider totals.

function seconds(ms: number): number {
  return Math.max(0, Math.floor(ms / 1000));
}

function parse(time: unknown): number {
  if (typeof time !== 'string' && typeof time !== 'number' && !(time instanceof Date)) return NaN;
  return new Date(time).getTime();
}

/** "59s ago", "59m ago", "23h ago", "1d ago"; a future time (clock skew) reads "0s ago". */
export function adminTimeAgo(time: unknown, now: number = Date.now()): string {
  const at = parse(time);
  if (Number.isNaN(at)) return '-';
  const s = seconds(now - at);
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  return `${Math.floor(s / 86400)}d ago`;
}

/** "45s", "12m", "2h 5m" (no days); an end before the start reads "0s". */
export function elapsed(start: unknown, end: unknown): string {
  const a = parse(start);
  const b = parse(end);
  if (Number.isNaN(a) || Number.isNaN(b)) return '-';
  const s = seconds(b - a);
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

/** The first `length` characters (code points, so an emoji is never split). */
export function shortId(id: unknown, length = 8): string {
  return cutCodePoints(id === null || id === undefined ? '' : String(id), length);
}

export function cutCodePoints(text: string, length: number): string {
  return Array.from(text).slice(0, length).join('');
}

/** A count with the browser locale's digit grouping; anything that is not a number reads 0. */
export function formatCount(value: unknown): string {
  const n = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return n.toLocaleString();
}

/** A number or 0 (absent or malformed fields never show as NaN). */
export function num(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** round(part / whole x 100), 0 when the whole is 0 or either is not a number. */
export function percent(part: unknown, whole: unknown): number {
  const w = num(whole);
  return w === 0 ? 0 : Math.round((num(part) / w) * 100);
}

/** Properties as compact JSON ("{}" for none), cut after 60 characters with "...". */
export function propertiesCell(properties: unknown): string {
  let text: string;
  try {
    text = JSON.stringify(properties ?? {}) ?? '{}';
  } catch {
    text = '{}';
  }
  return Array.from(text).length > 60 ? `${cutCodePoints(text, 60)}...` : text;
}

export type Trend =
  | { kind: 'none' }
  | { kind: 'zero' }
  | { kind: 'new' }
  | { kind: 'up'; abs: number }
  | { kind: 'down'; abs: number }
  | { kind: 'flat' };

export function trendOf(current: number, prev: number | null | undefined): Trend {
  if (prev === null || prev === undefined || !Number.isFinite(prev)) return { kind: 'none' };
  if (prev === 0 && current === 0) return { kind: 'zero' };
  if (prev === 0) return { kind: 'new' };
  const p = ((current - prev) / prev) * 100;
  const abs = Math.round(Math.abs(p));
  if (p > 0) return { kind: 'up', abs };
  if (p < 0) return { kind: 'down', abs };
  return { kind: 'flat' };
}

/** Average turns: the backend's figure, else messages / sessions, else "n/a" (0 for the trend). */
export function averageTurns(perSession: unknown, messages: unknown, sessions: unknown): { text: string; value: number } {
  const given = num(perSession);
  if (given > 0) return { text: given.toFixed(1), value: Number(given.toFixed(1)) };
  const s = num(sessions);
  if (s > 0) {
    const v = num(messages) / s;
    return { text: v.toFixed(1), value: Number(v.toFixed(1)) };
  }
  return { text: 'n/a', value: 0 };
}

export interface AbRow {
  experiment: string;
  variant: string;
  impressions: number;
  clicks: number;
  ctr: number;
}

/** Which rows of one experiment lead, and by how many points (0 on a tie). */
export function abLeaders(rows: readonly AbRow[]): { leading: boolean[]; margin: number } {
  const rates = rows.map((r) => num(r.ctr)).sort((a, b) => b - a);
  const top = rates[0] ?? 0;
  const margin = top - (rates[1] ?? 0);
  const leading = rows.map((r) => rows.length > 1 && top > 0 && num(r.ctr) === top);
  return { leading, margin };
}

/** Experiments in first-appearance order, each with its rows in the order received. */
export function groupExperiments(rows: readonly AbRow[]): [string, AbRow[]][] {
  const groups = new Map<string, AbRow[]>();
  for (const row of rows) {
    const list = groups.get(row.experiment) ?? [];
    list.push(row);
    groups.set(row.experiment, list);
  }
  return [...groups];
}

/** Calls per provider, largest first; equal totals keep their first-appearance order. */
export function providerTotals(rows: readonly { provider: string; count: number }[]): [string, number][] {
  const totals = new Map<string, number>();
  for (const r of rows) totals.set(r.provider, (totals.get(r.provider) ?? 0) + num(r.count));
  return [...totals].sort((a, b) => b[1] - a[1]);
}
