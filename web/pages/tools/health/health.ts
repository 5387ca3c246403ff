// Health data of the health page: the snapshot read from Apple Health in an Apple host, goals
// (shared with the profile page), personal records kept on the device and clinical records.

import { invoke, isShell } from '../../../shell/bridge';

export interface HealthSnapshot {
  updatedAt?: string;
  steps?: { today?: number; weekAvg?: number };
  activeEnergy?: { today?: number; unit?: string };
  heartRate?: { latest?: number; unit?: string; restingAvg?: number };
  weight?: { value?: number; unit?: string };
  sleep?: { durationHours?: number; bedtime?: string; waketime?: string; quality?: string };
  bloodPressure?: { systolic?: number; diastolic?: number; unit?: string };
  bmi?: { value?: number };
  distance?: { today?: number; unit?: string };
}

/** A goal entry as stored: this page's fields, and whatever the profile page keeps beside them. */
export interface HealthTrackerGoal {
  id?: string;
  name?: string;
  description?: string;
  target?: string;
  unit?: string;
  current_value?: number;
  progress?: number;
  [other: string]: unknown;
}

export interface HealthRecord {
  id: string;
  type: string;
  title: string;
  date: string;
  status: string;
  description: string;
  provider?: string;
}

export interface ClinicalRecord {
  id: string;
  recordType: string;
  title: string;
  content: Record<string, unknown>;
  icdCodes?: string[];
  createdAt: string;
}

export interface HealthSample {
  start: string;
  end: string;
  value?: number;
  unit?: string;
}

export const HEALTH_KIT_CACHE_KEY = 'health_kit_cache';
export const HEALTH_RECORDS_KEY = 'health_records';
export const HEALTH_GOALS_KEY = 'profile_health_goals';

export const HEALTH_DATA_TYPES = ['steps', 'heart_rate', 'weight', 'active_energy', 'sleep'] as const;

export const RECORD_TYPES: ReadonlyArray<{ type: string; label: string; hue: string }> = [
  { type: 'vaccination', label: 'Vaccination', hue: 'blue' },
  { type: 'checkup', label: 'Checkup', hue: 'emerald' },
  { type: 'insurance', label: 'Insurance', hue: 'violet' },
  { type: 'prescription', label: 'Prescription', hue: 'amber' },
  { type: 'test', label: 'Test', hue: 'zinc' },
];

export const STATUS_COLORS: Readonly<Record<string, string>> = {
  active: 'text-emerald-400',
  completed: 'text-blue-400',
  pending: 'text-amber-400',
  expired: 'text-red-400',
};

export const CLINICAL_TYPES: ReadonlyArray<{ type: string; label: string; hue: string }> = [
  { type: 'consultation', label: 'Consultation', hue: 'violet' },
  { type: 'lab_result', label: 'Lab Result', hue: 'blue' },
  { type: 'prescription', label: 'Prescription', hue: 'amber' },
  { type: 'imaging', label: 'Imaging', hue: 'cyan' },
  { type: 'procedure', label: 'Procedure', hue: 'rose' },
  { type: 'vaccination', label: 'Vaccination', hue: 'emerald' },
  { type: 'vital_signs', label: 'Vital Signs', hue: 'zinc' },
];

const ua = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent);

export function isAppleUserAgent(): boolean {
  return /Mac|iPhone|iPad/.test(ua());
}

export function isAppleShell(): boolean {
  return isShell() && isAppleUserAgent();
}

export function isIosShell(): boolean {
  if (!isShell()) return false;
  const agent = ua();
  const touch = typeof navigator === 'undefined' ? 0 : navigator.maxTouchPoints;
  return /iPhone|iPad/.test(agent) || (agent.includes('Macintosh') && touch > 1);
}

const sum = (samples: readonly HealthSample[]) => samples.reduce((s, x) => s + (Number(x.value) || 0), 0);

function localMidnight(now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate());
}

/** Reads the snapshot through the health-data plugin, or null when access is refused. */
export async function readHealthKit(now: Date = new Date()): Promise<HealthSnapshot | null> {
  let granted: unknown;
  try {
    granted = await invoke('plugin:healthkit|request_health_authorization', { types: [...HEALTH_DATA_TYPES] });
  } catch {
    return null;
  }
  const ok = granted === true || (typeof granted === 'object' && granted !== null && (granted as { granted?: unknown }).granted === true);
  if (!ok) return null;
  const midnight = localMidnight(now);
  const weekAgo = new Date(now.getTime() - 7 * 86_400_000);
  const dayAgo = new Date(now.getTime() - 86_400_000);
  const query = async (dataType: string, start: Date): Promise<HealthSample[]> => {
    try {
      const list = await invoke<unknown>('plugin:healthkit|query_health_data', { dataType, start: start.toISOString(), end: now.toISOString() });
      return Array.isArray(list) ? (list.filter((s) => typeof s === 'object' && s !== null) as HealthSample[]) : [];
    } catch {
      return [];
    }
  };
  const [steps, energy, heart, weight, sleep] = await Promise.all([
    query('steps', weekAgo),
    query('active_energy', midnight),
    query('heart_rate', weekAgo),
    query('weight', weekAgo),
    query('sleep', dayAgo),
  ]);
  const snapshot: HealthSnapshot = {
    updatedAt: now.toISOString(),
    steps: {
      today: Math.round(sum(steps.filter((s) => Date.parse(s.start) >= midnight.getTime()))),
      weekAvg: Math.round(sum(steps) / 7),
    },
  };
  const kcal = Math.round(sum(energy));
  if (sum(energy) > 0) snapshot.activeEnergy = { today: kcal, unit: 'kcal' };
  if (heart.length) snapshot.heartRate = { latest: Math.round(Number(heart[heart.length - 1]!.value) || 0), unit: 'bpm' };
  if (weight.length) snapshot.weight = { value: Math.round((Number(weight[weight.length - 1]!.value) || 0) * 10) / 10, unit: 'kg' };
  const hours = sum(sleep);
  if (hours > 0) snapshot.sleep = { durationHours: Math.round(hours * 10) / 10 };
  return snapshot;
}

/** The macOS host's answer, kept only when available and not refused. */
export function readMacAnswer(answer: unknown): HealthSnapshot | null {
  const value: unknown = typeof answer === 'string' ? JSON.parse(answer) : answer;
  if (typeof value !== 'object' || value === null) return null;
  const record = value as HealthSnapshot & { available?: unknown; authorized?: unknown };
  if (record.available !== true || record.authorized === false) return null;
  return record;
}

/** A snapshot is read again when it was not read today (local date), or its time is unreadable. */
export function snapshotIsStale(snapshot: HealthSnapshot, now: Date = new Date()): boolean {
  const at = snapshot.updatedAt ? new Date(snapshot.updatedAt) : null;
  if (!at || Number.isNaN(at.getTime())) return true;
  return localMidnight(at).getTime() !== localMidnight(now).getTime();
}

export function goalProgress(goal: HealthTrackerGoal): number {
  if (typeof goal.progress === 'number' && Number.isFinite(goal.progress)) return goal.progress;
  const target = Number(goal.target);
  if (goal.target && typeof goal.current_value === 'number' && Number.isFinite(target) && target > 0) {
    return Math.min(100, Math.round((goal.current_value / target) * 100));
  }
  return 0;
}

export function healthScore(goals: readonly HealthTrackerGoal[]): { score: number; completed: number; total: number } | null {
  if (!goals.length) return null;
  const completed = goals.filter((g) => (typeof g.progress === 'number' ? g.progress : 0) >= 100).length;
  return { score: Math.round((completed / goals.length) * 100), completed, total: goals.length };
}

export function progressColor(value: number): string {
  return value >= 70 ? '#10b981' : value >= 40 ? '#f59e0b' : '#ef4444';
}

const SUMMARY_FIELDS = ['summary', 'notes', 'description', 'findings', 'diagnosis', 'text'];

/** The first non-blank summary-like field of a clinical record, cut at 120 characters. */
export function clinicalSummary(content: unknown): string {
  if (typeof content !== 'object' || content === null) return '';
  const record = content as Record<string, unknown>;
  const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';
  let text = SUMMARY_FIELDS.map((k) => record[k]).find((v) => !blank(v)) as string | undefined;
  text ??= Object.values(record).find((v) => !blank(v)) as string | undefined;
  if (!text) return '';
  const trimmed = text.trim();
  return trimmed.length > 120 ? `${trimmed.slice(0, 120)}...` : trimmed;
}

/** Clinical records grouped by type, in display order; other types are left out. */
export function groupClinical(records: readonly ClinicalRecord[]): Array<{ type: string; label: string; hue: string; records: ClinicalRecord[] }> {
  return CLINICAL_TYPES.map((t) => ({ ...t, records: records.filter((r) => r.recordType === t.type) })).filter((g) => g.records.length);
}
