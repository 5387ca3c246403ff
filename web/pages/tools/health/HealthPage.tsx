// The health page (route "health"): Apple Health data in an Apple host (hints elsewhere),
// goals with their score, personal records kept on the device and clinical records from the
// backend. Records and the health snapshot are encrypted at rest; a stored list that cannot be
// read is kept as it is and shown as an error instead of being replaced by the next save.

import { useEffect, useState, type ReactNode } from 'react';
import { authFetch, useHasAuthToken } from '../../../shell/api';
import { invoke } from '../../../shell/bridge';
import { useTranslator } from '../../../shell/i18n';
import { encryptAtRest, tryDecryptAtRest } from '../../../memory/crypto';
import { getMeta, setMeta } from '../../../memory/store';
import { EmptyState } from '../../account/shared/EmptyState';
import { readSealed, requireList, writeSealed } from '../sealedMeta';
import {
  clinicalSummary,
  goalProgress,
  groupClinical,
  HEALTH_GOALS_KEY,
  HEALTH_KIT_CACHE_KEY,
  HEALTH_RECORDS_KEY,
  healthScore,
  isAppleShell,
  isAppleUserAgent,
  isIosShell,
  progressColor,
  readHealthKit,
  readMacAnswer,
  RECORD_TYPES,
  snapshotIsStale,
  STATUS_COLORS,
  type ClinicalRecord,
  type HealthRecord,
  type HealthSnapshot,
  type HealthTrackerGoal,
} from './health';

type ListState<T> = { state: 'loading' } | { state: 'ok'; items: T[] } | { state: 'unreadable' };

const HUES: Readonly<Record<string, string>> = {
  blue: 'bg-blue-500/10 text-blue-300 border-blue-500/20',
  emerald: 'bg-emerald-500/10 text-emerald-300 border-emerald-500/20',
  violet: 'bg-violet-500/10 text-violet-300 border-violet-500/20',
  amber: 'bg-amber-500/10 text-amber-300 border-amber-500/20',
  zinc: 'bg-zinc-500/10 text-zinc-300 border-zinc-500/20',
  cyan: 'bg-cyan-500/10 text-cyan-300 border-cyan-500/20',
  rose: 'bg-rose-500/10 text-rose-300 border-rose-500/20',
};

function Chip({ label, hue }: { label: string; hue: string }) {
  return <span className={`rounded-full border px-2 py-0.5 text-[10px] uppercase tracking-wider ${HUES[hue] ?? ''}`}>{label}</span>;
}

/** The shared goal list: read in either stored form (the profile page may encrypt it), written as the sync expects. */
async function readGoals(): Promise<ListState<HealthTrackerGoal>> {
  try {
    const stored = await getMeta(HEALTH_GOALS_KEY);
    if (!stored) return { state: 'ok', items: [] };
    const plain = await tryDecryptAtRest(stored);
    if (plain === null) return { state: 'unreadable' };
    const items = requireList(JSON.parse(plain)).filter((g) => typeof g === 'object' && g !== null) as HealthTrackerGoal[];
    return { state: 'ok', items };
  } catch {
    return { state: 'unreadable' };
  }
}

async function writeGoals(goals: HealthTrackerGoal[]): Promise<void> {
  const stored = await getMeta(HEALTH_GOALS_KEY);
  const text = JSON.stringify(goals);
  // Keep the form the list is stored in: encrypted when the profile page stored it so.
  await setMeta(HEALTH_GOALS_KEY, stored.startsWith('enc1:') ? await encryptAtRest(text) : text);
}

async function readRecords(): Promise<ListState<HealthRecord>> {
  const read = await readSealed(HEALTH_RECORDS_KEY, requireList);
  if (read.state === 'unreadable') return { state: 'unreadable' };
  return { state: 'ok', items: read.state === 'ok' ? (read.value.filter((r) => typeof r === 'object' && r !== null) as HealthRecord[]) : [] };
}

async function loadSnapshot(): Promise<HealthSnapshot | null> {
  const cached = await readSealed(HEALTH_KIT_CACHE_KEY, (v) => v as HealthSnapshot).catch(() => ({ state: 'absent' as const }));
  const shown = cached.state === 'ok' && typeof cached.value === 'object' && cached.value !== null ? cached.value : null;
  // A snapshot of an earlier day is read again; until then (or when reading fails) it stays shown.
  if (shown && !snapshotIsStale(shown)) return shown;
  let fresh: HealthSnapshot | null = null;
  try {
    if (isIosShell()) fresh = await readHealthKit();
    else if (isAppleShell()) fresh = readMacAnswer(await invoke('get_health_data'));
  } catch {
    fresh = null;
  }
  if (!fresh) return shown;
  await writeSealed(HEALTH_KIT_CACHE_KEY, fresh).catch(() => undefined);
  return fresh;
}

export function ScoreRing({ score, label }: { score: number; label: string }) {
  const circumference = 2 * Math.PI * 36;
  return (
    <svg viewBox="0 0 96 96" width={96} height={96} data-testid="score-ring" data-score={score} data-color={progressColor(score)}>
      <circle cx={48} cy={48} r={36} fill="none" stroke="rgba(255,255,255,0.06)" strokeWidth={8} />
      <circle
        cx={48}
        cy={48}
        r={36}
        fill="none"
        stroke={progressColor(score)}
        strokeWidth={8}
        strokeLinecap="round"
        strokeDasharray={`${(score / 100) * circumference} ${circumference}`}
        transform="rotate(-90 48 48)"
      />
      <text x={48} y={48} textAnchor="middle" fill="white" fontSize={18}>
        {score}
      </text>
      <text x={48} y={64} textAnchor="middle" fill="#71717a" fontSize={9}>
        {label}
      </text>
    </svg>
  );
}

export function HealthKitHint({ text }: { text: string }) {
  return (
    <div data-testid="healthkit-hint" className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-5 text-sm text-zinc-500">
      {text}
    </div>
  );
}

function Tile({ label, value, unit, sub, color, noData }: { label: string; value?: ReactNode; unit?: string; sub?: string; color?: string; noData: string }) {
  const present = value !== undefined && value !== null && value !== '';
  return (
    <div data-testid="health-tile" data-label={label} className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
      <p className="text-[10px] uppercase tracking-widest text-zinc-500">{label}</p>
      {present ? (
        <>
          <p className={`mt-1 wrap-anywhere text-xl font-light ${color ?? 'text-white'}`}>
            {value} {unit && <span className="text-xs text-zinc-500">{unit}</span>}
          </p>
          {sub && <p className="mt-0.5 text-xs text-zinc-600">{sub}</p>}
        </>
      ) : (
        <p className="mt-1 text-sm text-zinc-600">{noData}</p>
      )}
    </div>
  );
}

function bmiColor(v: number): string {
  return v < 18.5 ? 'text-amber-300' : v < 25 ? 'text-emerald-300' : v < 30 ? 'text-amber-300' : 'text-red-400';
}

function sleepColor(h: number): string {
  return h >= 7 ? 'text-emerald-300' : h >= 6 ? 'text-amber-300' : 'text-red-400';
}

export function HealthPage() {
  const t = useTranslator('health');
  const signedIn = useHasAuthToken();
  const [started, setStarted] = useState(false);
  const [goals, setGoals] = useState<ListState<HealthTrackerGoal>>({ state: 'loading' });
  const [records, setRecords] = useState<ListState<HealthRecord>>({ state: 'loading' });
  const [snapshot, setSnapshot] = useState<HealthSnapshot | null>(null);
  const [snapshotLoaded, setSnapshotLoaded] = useState(false);
  const [clinical, setClinical] = useState<ClinicalRecord[] | null>(null);
  const [goalForm, setGoalForm] = useState<{ name: string; description: string; target: string; unit: string } | null>(null);
  const [recordForm, setRecordForm] = useState<{ type: string; title: string; provider: string; date: string } | null>(null);
  // A list whose last save failed: its section says so; the form and the shown list stay as they were.
  const [saveFailed, setSaveFailed] = useState<{ goals: boolean; records: boolean }>({ goals: false, records: false });

  useEffect(() => {
    if (!signedIn) return;
    let current = true;
    setStarted(true);
    void readGoals().then((g) => current && setGoals(g));
    void readRecords().then((r) => current && setRecords(r));
    void loadSnapshot().then((s) => {
      if (!current) return;
      setSnapshot(s);
      setSnapshotLoaded(true);
    });
    void (async () => {
      let list: ClinicalRecord[] = [];
      try {
        const res = await authFetch('/api/health/clinical');
        if (res.ok) {
          const body = (await res.json()) as { records?: unknown } | null;
          list = Array.isArray(body?.records) ? (body.records.filter((r) => typeof r === 'object' && r !== null) as ClinicalRecord[]) : [];
        }
      } catch {
        list = [];
      }
      if (current) setClinical(list);
    })();
    return () => {
      current = false;
    };
  }, [signedIn]);

  const frame = 'min-h-full bg-black px-6 pb-24 pt-4 text-white';
  const heading = (
    <header className="mb-8">
      <h1 className="text-2xl font-light">{t('title')}</h1>
      <p className="mt-1 text-sm text-zinc-500">{t('subtitle')}</p>
    </header>
  );
  if (!signedIn) {
    return (
      <main data-page="health" className={frame}>
        <div className="mx-auto max-w-3xl">
          {heading}
          <p className="text-sm text-zinc-500">{t('signInPrompt')}</p>
        </div>
      </main>
    );
  }
  if (!started) {
    return (
      <main data-page="health" className={frame}>
        <div className="mx-auto max-w-3xl space-y-3">
          {heading}
          {[0, 1, 2, 3, 4, 5].map((i) => (
            <div key={i} className="h-12 animate-pulse rounded-xl bg-white/[0.04]" />
          ))}
        </div>
      </main>
    );
  }

  const apple = isAppleShell();
  const hint = apple ? t('hkAskRead') : isAppleUserAgent() ? t('hkDownload') : t('hkAppleOnly');
  const noData = t('noData');
  const grouping = (n: number | undefined) => (typeof n === 'number' ? n.toLocaleString() : undefined);
  const goalItems = goals.state === 'ok' ? goals.items : [];
  const score = healthScore(goalItems);
  const placeholders = (n: number) => (
    <div className="grid grid-cols-2 gap-3">
      {Array.from({ length: n }, (_, i) => (
        <div key={i} className="h-20 animate-pulse rounded-2xl bg-white/[0.04]" />
      ))}
    </div>
  );
  const section = (label: string, id: string, body: ReactNode) => (
    <section data-testid={`health-${id}`} className="space-y-3">
      <p className="text-[10px] uppercase tracking-widest text-zinc-500">{label}</p>
      {body}
    </section>
  );
  const s = snapshot;
  const bp = s?.bloodPressure;

  /** Stores a list; true when stored. A failure leaves the shown list as it is and is reported. */
  const saveGoals = async (next: HealthTrackerGoal[]): Promise<boolean> => {
    try {
      await writeGoals(next);
      setGoals({ state: 'ok', items: next });
      setSaveFailed((f) => ({ ...f, goals: false }));
      return true;
    } catch {
      setSaveFailed((f) => ({ ...f, goals: true }));
      return false;
    }
  };
  const saveRecords = async (next: HealthRecord[]): Promise<boolean> => {
    try {
      await writeSealed(HEALTH_RECORDS_KEY, next);
      setRecords({ state: 'ok', items: next });
      setSaveFailed((f) => ({ ...f, records: false }));
      return true;
    } catch {
      setSaveFailed((f) => ({ ...f, records: true }));
      return false;
    }
  };

  const addGoal = async () => {
    if (!goalForm || !goalForm.name || goals.state !== 'ok') return;
    const goal: HealthTrackerGoal = { id: String(Date.now()), name: goalForm.name, description: goalForm.description, current_value: 0, progress: 0 };
    if (goalForm.target) goal.target = goalForm.target;
    if (goalForm.unit) goal.unit = goalForm.unit;
    if (await saveGoals([...goals.items, goal])) setGoalForm(null);
  };
  const addRecord = async () => {
    if (!recordForm || !recordForm.type || !recordForm.title || !recordForm.date || records.state !== 'ok') return;
    const record: HealthRecord = { id: String(Date.now()), type: recordForm.type, title: recordForm.title, date: recordForm.date, status: 'active', description: '' };
    if (recordForm.provider) record.provider = recordForm.provider;
    if (await saveRecords([record, ...records.items])) setRecordForm(null);
  };

  const unreadable = (
    <p data-testid="health-unreadable" role="alert" className="rounded-xl border border-red-500/30 bg-red-500/[0.06] p-4 text-sm text-red-300">
      {t('unreadable')}
    </p>
  );
  const failedSave = (list: 'goals' | 'records') =>
    saveFailed[list] && (
      <p data-testid={`${list}-save-failed`} role="alert" className="text-xs text-red-300">
        {t('saveFailed')}
      </p>
    );
  const input = 'w-full rounded-lg border border-white/[0.08] bg-black px-3 py-2 text-sm focus:outline-none';

  return (
    <main data-page="health" className={frame}>
      <div className="mx-auto max-w-3xl space-y-8">
        {heading}
        {score && (
          <section data-testid="health-score" className="flex items-center gap-5 rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-5">
            <ScoreRing score={score.score} label={t('score')} />
            <div>
              <p className="text-sm text-white">{t('healthScore')}</p>
              <p className="text-xs text-zinc-400">{t('goalsCompleted', { completed: score.completed, total: score.total })}</p>
              <p className="text-xs text-zinc-600">{t('basedOnProgress')}</p>
            </div>
          </section>
        )}

        {section(
          t('vitals'),
          'vitals',
          <>
            {!snapshotLoaded ? (
              placeholders(4)
            ) : !apple || !s ? (
              <HealthKitHint text={hint} />
            ) : (
              <div className="grid grid-cols-2 gap-3">
                <Tile label={t('heartRate')} value={s.heartRate?.latest} unit={s.heartRate?.unit || 'bpm'} sub={s.heartRate?.restingAvg !== undefined ? t('restingAvg', { value: s.heartRate.restingAvg }) : undefined} color="text-rose-300" noData={noData} />
                <Tile label={t('bloodPressure')} value={bp?.systolic && bp?.diastolic ? `${bp.systolic}/${bp.diastolic}` : undefined} unit={bp?.unit || 'mmHg'} noData={noData} />
                <Tile label={t('weight')} value={s.weight?.value} unit={s.weight?.unit || 'kg'} noData={noData} />
                <Tile label={t('bmi')} value={typeof s.bmi?.value === 'number' ? s.bmi.value.toFixed(1) : undefined} color={typeof s.bmi?.value === 'number' ? bmiColor(s.bmi.value) : undefined} noData={noData} />
              </div>
            )}
            {apple && snapshotLoaded && (
              <p data-testid="health-updated" className="text-xs text-zinc-600">
                {s?.updatedAt ? t('updated', { date: new Date(s.updatedAt).toLocaleString() }) : t('askPopulate')}
              </p>
            )}
          </>,
        )}

        {section(
          t('activity'),
          'activity',
          !snapshotLoaded ? (
            placeholders(3)
          ) : !apple || !s ? (
            <HealthKitHint text={hint} />
          ) : (
            <div className="grid grid-cols-2 gap-3">
              <Tile label={t('stepsToday')} value={grouping(s.steps?.today)} sub={s.steps?.weekAvg !== undefined ? t('sevenDayAvg', { value: grouping(s.steps.weekAvg) ?? '' }) : undefined} color="text-blue-300" noData={noData} />
              <Tile label={t('distance')} value={typeof s.distance?.today === 'number' ? s.distance.today.toFixed(2) : undefined} unit={s.distance?.unit || 'km'} noData={noData} />
              <Tile label={t('activeEnergy')} value={typeof s.activeEnergy?.today === 'number' ? Math.round(s.activeEnergy.today) : undefined} unit={s.activeEnergy?.unit || 'kcal'} color="text-orange-300" noData={noData} />
            </div>
          ),
        )}

        {section(
          t('sleep'),
          'sleep',
          !snapshotLoaded ? (
            placeholders(4)
          ) : !apple || !s?.sleep ? (
            <HealthKitHint text={hint} />
          ) : (
            <div className="grid grid-cols-2 gap-3">
              <Tile label={t('sleepDuration')} value={typeof s.sleep.durationHours === 'number' ? s.sleep.durationHours.toFixed(1) : undefined} unit="hrs" color={typeof s.sleep.durationHours === 'number' ? sleepColor(s.sleep.durationHours) : undefined} noData={noData} />
              <Tile label={t('quality')} value={s.sleep.quality} noData={noData} />
              <Tile label={t('bedtime')} value={s.sleep.bedtime} noData={noData} />
              <Tile label={t('wakeTime')} value={s.sleep.waketime} noData={noData} />
            </div>
          ),
        )}

        <section data-testid="health-goals" className="space-y-3">
          <div className="flex items-center justify-between">
            <p className="text-[10px] uppercase tracking-widest text-zinc-500">{t('goals')}</p>
            {goals.state === 'ok' && (
              <button type="button" data-testid="goal-toggle" onClick={() => setGoalForm((f) => (f ? null : { name: '', description: '', target: '', unit: '' }))} className="text-xs text-zinc-400 hover:text-white">
                {goalForm ? t('cancel') : t('add')}
              </button>
            )}
          </div>
          {goals.state === 'unreadable' && unreadable}
          {failedSave('goals')}
          {goalForm && (
            <div className="space-y-2 rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
              <input name="goal-name" className={input} placeholder={t('goalNamePlaceholder')} value={goalForm.name} onChange={(e) => setGoalForm({ ...goalForm, name: e.target.value })} />
              <input name="goal-description" className={input} placeholder={t('descriptionPlaceholder')} value={goalForm.description} onChange={(e) => setGoalForm({ ...goalForm, description: e.target.value })} />
              <div className="flex gap-2">
                <input name="goal-target" className={input} placeholder={t('targetPlaceholder')} value={goalForm.target} onChange={(e) => setGoalForm({ ...goalForm, target: e.target.value })} />
                <input name="goal-unit" className={input} placeholder={t('unitPlaceholder')} value={goalForm.unit} onChange={(e) => setGoalForm({ ...goalForm, unit: e.target.value })} />
              </div>
              <button type="button" data-testid="save-goal" disabled={!goalForm.name} onClick={() => void addGoal()} className="rounded-full bg-white px-4 py-2 text-xs font-medium text-black disabled:opacity-40">
                {t('saveGoal')}
              </button>
            </div>
          )}
          {goals.state === 'ok' && goalItems.length === 0 && !goalForm && <p className="text-sm text-zinc-600">{t('noGoals')}</p>}
          {goalItems.map((goal, i) => {
            const p = goalProgress(goal);
            return (
              <div key={goal.id ?? i} data-testid="goal-card" className="group rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
                <div className="flex items-center gap-3">
                  <p dir="auto" className="min-w-0 wrap-anywhere text-sm text-white">{typeof goal.name === 'string' ? goal.name : ''}</p>
                  <span data-testid="goal-progress" className="text-xs text-zinc-500">{p}%</span>
                  <button type="button" onClick={() => void saveGoals(goalItems.filter((_, j) => j !== i))} className="ml-auto text-xs text-zinc-600 opacity-0 hover:text-red-300 group-hover:opacity-100">
                    {t('remove')}
                  </button>
                </div>
                {goal.description && <p dir="auto" className="mt-1 wrap-anywhere text-xs text-zinc-500">{String(goal.description)}</p>}
                <div className="mt-2 h-1 rounded-full bg-white/[0.05]">
                  <div className="h-1 rounded-full" style={{ width: `${Math.min(100, Math.max(0, p))}%`, background: progressColor(p) }} />
                </div>
                {typeof goal.current_value === 'number' && goal.target && (
                  <p dir="auto" className="mt-1 wrap-anywhere text-[10px] text-zinc-600">
                    {goal.current_value} / {goal.target} {goal.unit ?? ''}
                  </p>
                )}
              </div>
            );
          })}
        </section>

        <section data-testid="health-records" className="space-y-3">
          <div className="flex items-center justify-between">
            <p className="text-[10px] uppercase tracking-widest text-zinc-500">{t('records')}</p>
            {records.state === 'ok' && (
              <button type="button" data-testid="record-toggle" onClick={() => setRecordForm((f) => (f ? null : { type: '', title: '', provider: '', date: '' }))} className="text-xs text-zinc-400 hover:text-white">
                {recordForm ? t('cancel') : t('add')}
              </button>
            )}
          </div>
          {records.state === 'unreadable' && unreadable}
          {failedSave('records')}
          {recordForm && (
            <div className="space-y-2 rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
              <select name="record-type" className={input} value={recordForm.type} onChange={(e) => setRecordForm({ ...recordForm, type: e.target.value })}>
                <option value="">{t('typePlaceholder')}</option>
                {RECORD_TYPES.map((r) => (
                  <option key={r.type} value={r.type}>
                    {r.label}
                  </option>
                ))}
              </select>
              <input name="record-title" className={input} placeholder={t('titlePlaceholder')} value={recordForm.title} onChange={(e) => setRecordForm({ ...recordForm, title: e.target.value })} />
              <input name="record-provider" className={input} placeholder={t('providerPlaceholder')} value={recordForm.provider} onChange={(e) => setRecordForm({ ...recordForm, provider: e.target.value })} />
              <input name="record-date" type="date" className={input} value={recordForm.date} onChange={(e) => setRecordForm({ ...recordForm, date: e.target.value })} />
              <button type="button" data-testid="save-record" disabled={!recordForm.type || !recordForm.title || !recordForm.date} onClick={() => void addRecord()} className="rounded-full bg-white px-4 py-2 text-xs font-medium text-black disabled:opacity-40">
                {t('saveRecord')}
              </button>
            </div>
          )}
          {records.state === 'ok' && records.items.length === 0 && !recordForm && <EmptyState title={t('noRecordsTitle')} description={t('noRecordsDesc')} />}
          {records.state === 'ok' &&
            records.items.map((record, i) => {
              const type = RECORD_TYPES.find((r) => r.type === record.type);
              const status = String(record.status ?? '');
              return (
                <div key={record.id ?? i} data-testid="record-card" className="group rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
                  <div className="flex items-center gap-2">
                    {type && <Chip label={type.label} hue={type.hue} />}
                    <span className={`text-xs ${STATUS_COLORS[status] ?? 'text-zinc-400'}`}>{status.charAt(0).toUpperCase() + status.slice(1)}</span>
                    <button type="button" onClick={() => void saveRecords(records.items.filter((_, j) => j !== i))} className="ml-auto text-xs text-zinc-600 opacity-0 hover:text-red-300 group-hover:opacity-100">
                      {t('remove')}
                    </button>
                  </div>
                  <p className="mt-2 wrap-anywhere text-sm text-white" dir="auto">{record.title}</p>
                  {record.provider && <p dir="auto" className="wrap-anywhere text-xs text-zinc-500">{record.provider}</p>}
                  {record.description && <p className="wrap-anywhere text-xs text-zinc-500" dir="auto">{record.description}</p>}
                  <p className="mt-1 text-[10px] text-zinc-600">{record.date ? new Date(`${record.date}T00:00:00`).toLocaleDateString() : ''}</p>
                </div>
              );
            })}
        </section>

        <section data-testid="health-clinical" className="space-y-3">
          <p className="text-sm text-white">{t('clinicalRecords')}</p>
          {clinical === null ? (
            [0, 1, 2].map((i) => <div key={i} className="h-16 animate-pulse rounded-2xl bg-white/[0.04]" />)
          ) : clinical.length === 0 ? (
            <EmptyState title={t('noClinicalTitle')} description={t('noClinicalDesc')} />
          ) : (
            groupClinical(clinical).map((group) => (
              <div key={group.type} data-testid="clinical-group" data-type={group.type} className="space-y-2">
                <p className="text-xs text-zinc-400">{group.label}</p>
                {group.records.map((r) => {
                  const summary = clinicalSummary(r.content);
                  return (
                    <div key={r.id} data-testid="clinical-card" className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
                      <div className="flex items-center gap-2">
                        <Chip label={group.label} hue={group.hue} />
                        {Array.isArray(r.icdCodes) && r.icdCodes.length > 0 && <span dir="ltr" className="min-w-0 wrap-anywhere text-[10px] text-zinc-500">{r.icdCodes.slice(0, 2).join(', ')}</span>}
                        <span className="ml-auto text-[10px] text-zinc-600">
                          {new Date(r.createdAt).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' })}
                        </span>
                      </div>
                      <p className="mt-2 wrap-anywhere text-sm text-white" dir="auto">{r.title}</p>
                      {summary && <p dir="auto" data-testid="clinical-summary" className="mt-1 wrap-anywhere text-xs text-zinc-400">{summary}</p>}
                    </div>
                  );
                })}
              </div>
            ))
          )}
        </section>
      </div>
    </main>
  );
}

export default HealthPage;
