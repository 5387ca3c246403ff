// The wellbeing page (route "wellbeing"): a mood journal kept on the device, its figures, the
// day's reflection prompt and the recent moods drawn as a wave by the particle body.

import { lazy, Suspense, useEffect, useMemo, useState } from 'react';
import { useCurrentLocale } from '../../../shell/i18n';
import { dataVizPositions } from '../../../talk/particles/dataViz';
import { EmptyState } from '../../account/shared/EmptyState';
import { useInlineText } from '../inlineText';
import {
  addMoodEntry,
  clearMoodEntries,
  dailyPrompt,
  loadMoodEntries,
  moodSeries,
  moodStats,
  parseTags,
  type DayAverage,
  type MoodEntry,
} from './journal';

const ParticleOrb = lazy(() => import('../../../talk/particles/ParticleOrb'));

export const WELLBEING_TEXT: Readonly<Record<string, string>> = {
  title: 'Wellbeing',
  subtitle: 'Journal a moment and rate your mood. Watch it move over time as a living wave.',
  promptLabel: 'Reflection',
  promptCta: 'Journal this',
  moodLabel: 'How do you feel right now?',
  noteLabel: 'Note (optional)',
  notePlaceholder: "What's on your mind?",
  tagsLabel: 'Tags (optional)',
  tagsPlaceholder: 'e.g. work, sleep, family',
  addEntry: 'Add entry',
  saved: 'Saved.',
  trendTitle: 'Mood over time',
  trendHint: 'Your last {n} entries, felt as a wave.',
  trendEmpty: 'Log a few moods to see your wave take shape.',
  statAverage: 'Average mood',
  statStreak: 'Day streak',
  statTotal: 'Entries',
  statBest: 'Best recent day',
  statWorst: 'Hardest recent day',
  streakUnit: '{n}d',
  noData: '—',
  historyTitle: 'Recent entries',
  historyEmpty: 'No entries yet',
  historyEmptyHint: 'Add your first entry above to start your journal.',
  clearAll: 'Clear journal',
  confirmClear: "Delete all journal entries? This can't be undone.",
  timeNow: 'just now',
  timeMinsAgo: '{n}m ago',
  timeHoursAgo: '{n}h ago',
  timeDaysAgo: '{n}d ago',
  today: 'Today',
  yesterday: 'Yesterday',
  mood1: 'Awful',
  mood2: 'Low',
  mood3: 'Okay',
  mood4: 'Good',
  mood5: 'Great',
  entriesOnDay: '{n} entries',
  entryOnDay: '1 entry',
  unreadable: 'Your journal could not be read, so it is kept as stored and nothing new is saved over it. Reload the page to try again.',
  saveFailed: "Couldn't save that on this device, so nothing was changed. Please try again.",
};

const FACES = ['', '😣', '🙁', '😐', '🙂', '😄'];
const WAVE_COLOR = [0.04, 0.16, 0.05] as const;
const SAVED_MS = 1800;

type Journal = { state: 'loading' } | { state: 'ok'; entries: MoodEntry[] } | { state: 'unreadable' };

export function WellbeingPage() {
  const t = useWellbeingText();
  const locale = useCurrentLocale();
  const [journal, setJournal] = useState<Journal>({ state: 'loading' });
  const [now, setNow] = useState(() => Date.now());
  const [offset, setOffset] = useState(0);
  const [mood, setMood] = useState(3);
  const [note, setNote] = useState('');
  const [tags, setTags] = useState('');
  const [saved, setSaved] = useState(false);
  // The change whose save last failed (an entry added or the journal cleared): it says so beside
  // its button; the journal shown, the typed note and tags stay as they were.
  const [saveFailed, setSaveFailed] = useState<'add' | 'clear' | null>(null);

  useEffect(() => {
    let current = true;
    void loadMoodEntries().then((read) => {
      if (!current) return;
      if (read.state === 'unreadable') setJournal({ state: 'unreadable' });
      else setJournal({ state: 'ok', entries: read.state === 'ok' ? read.value : [] });
    });
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    if (!saved) return;
    const timer = window.setTimeout(() => setSaved(false), SAVED_MS);
    return () => window.clearTimeout(timer);
  }, [saved]);

  const entries = journal.state === 'ok' ? journal.entries : [];
  const stats = useMemo(() => moodStats(entries, now), [entries, now]);
  const series = useMemo(() => moodSeries(entries), [entries]);
  const positions = useMemo(() => (series.length ? dataVizPositions({ kind: 'wave', values: series }) : null), [series]);

  const add = async () => {
    if (journal.state !== 'ok') return;
    const entry: MoodEntry = { ts: Date.now(), mood };
    if (note.trim()) entry.note = note.trim();
    const tagList = parseTags(tags);
    if (tagList.length) entry.tags = tagList;
    try {
      const next = await addMoodEntry(journal.entries, entry);
      setJournal({ state: 'ok', entries: next });
      setNote('');
      setTags('');
      setMood(3);
      setSaved(true);
      setSaveFailed(null);
    } catch {
      setSaved(false);
      setSaveFailed('add');
    }
    setNow(Date.now());
  };

  const clear = async () => {
    if (journal.state !== 'ok' || !window.confirm(t('confirmClear'))) return;
    try {
      await clearMoodEntries();
      setJournal({ state: 'ok', entries: [] });
      setSaveFailed(null);
    } catch {
      setSaveFailed('clear');
    }
    setNow(Date.now());
  };

  const failedSave = (change: 'add' | 'clear') =>
    saveFailed === change && (
      <p data-testid="journal-save-failed" role="alert" className="text-xs text-red-300">
        {t('saveFailed')}
      </p>
    );

  const dayLabel = (day: DayAverage) => {
    const label = labelOfDay(day.day, now, t, locale);
    return `${label} · ${day.average.toFixed(1)}`;
  };

  return (
    <main data-page="wellbeing" data-journal={journal.state} className="min-h-full bg-black px-6 pb-24 pt-4 text-white">
      <div className="mx-auto max-w-3xl space-y-6">
        <header>
          <h1 className="text-2xl font-light">{t('title')}</h1>
          <p className="mt-1 text-sm text-zinc-500">{t('subtitle')}</p>
        </header>

        <section className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-5">
          <div className="mb-2 flex items-center justify-between">
            <span className="text-[10px] uppercase tracking-widest text-emerald-400">{t('promptLabel')}</span>
            <button type="button" aria-label={t('promptCta')} onClick={() => setOffset((o) => o + 1)} className="text-zinc-500 hover:text-white">
              ↻
            </button>
          </div>
          <p data-testid="wellbeing-prompt" className="text-sm text-zinc-200" dir="auto">
            {dailyPrompt(now, offset)}
          </p>
        </section>

        <section>
          <div data-testid="wellbeing-wave" className="relative h-56 overflow-hidden rounded-2xl bg-black">
            {positions ? (
              <Suspense fallback={<div className="absolute inset-0 bg-black" />}>
                <ParticleOrb
                  state="idle"
                  shape="data-viz"
                  customPositions={positions}
                  color={WAVE_COLOR}
                  particleCount={4000}
                  className="absolute inset-0"
                />
              </Suspense>
            ) : (
              <p className="absolute inset-0 flex items-center justify-center px-6 text-center text-sm text-zinc-600">{t('trendEmpty')}</p>
            )}
          </div>
          <p className="mt-3 text-xs text-zinc-400">{t('trendTitle')}</p>
          {series.length > 0 && (
            <p data-testid="wellbeing-trend-hint" className="text-xs text-zinc-600">
              {t('trendHint', { n: series.length })}
            </p>
          )}
        </section>

        <section className="grid grid-cols-3 gap-3">
          <Tile id="average" label={t('statAverage')} value={stats.total ? stats.averageMood.toFixed(1) : t('noData')} color="text-emerald-300" />
          <Tile id="streak" label={t('statStreak')} value={stats.streak ? t('streakUnit', { n: stats.streak }) : t('noData')} color="text-violet-300" />
          <Tile id="total" label={t('statTotal')} value={String(stats.total)} color="text-white" />
        </section>
        <section className="grid grid-cols-2 gap-3">
          <Tile id="best" label={t('statBest')} value={stats.bestDay ? dayLabel(stats.bestDay) : t('noData')} color="text-emerald-300" />
          <Tile id="worst" label={t('statWorst')} value={stats.worstDay ? dayLabel(stats.worstDay) : t('noData')} color="text-amber-300" />
        </section>

        <section className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-5">
          <p className="mb-3 text-sm text-zinc-300">{t('moodLabel')}</p>
          <div className="mb-4 grid grid-cols-5 gap-2">
            {[1, 2, 3, 4, 5].map((m) => (
              <button
                key={m}
                type="button"
                data-mood={m}
                aria-pressed={mood === m}
                onClick={() => setMood(m)}
                className={`flex flex-col items-center rounded-xl border py-2 text-xs ${
                  mood === m ? 'border-emerald-500/40 bg-emerald-500/10 text-emerald-200' : 'border-white/[0.06] text-zinc-400'
                }`}
              >
                <span className="text-xl">{FACES[m]}</span>
                {t(`mood${m}`)}
              </button>
            ))}
          </div>
          <label className="mb-3 block">
            <span className="mb-1 block text-xs text-zinc-500">{t('noteLabel')}</span>
            <textarea
              name="note"
              rows={2}
              value={note}
              onChange={(e) => setNote(e.target.value)}
              placeholder={t('notePlaceholder')}
              className="w-full resize-none rounded-lg border border-white/[0.08] bg-black px-3 py-2 text-sm focus:outline-none"
            />
          </label>
          <label className="mb-4 block">
            <span className="mb-1 block text-xs text-zinc-500">{t('tagsLabel')}</span>
            <input
              name="tags"
              value={tags}
              onChange={(e) => setTags(e.target.value)}
              placeholder={t('tagsPlaceholder')}
              className="w-full rounded-lg border border-white/[0.08] bg-black px-3 py-2 text-sm focus:outline-none"
            />
          </label>
          <div className="flex items-center gap-3">
            <button
              type="button"
              data-testid="add-entry"
              disabled={journal.state !== 'ok'}
              onClick={() => void add()}
              className="rounded-full bg-white px-4 py-2 text-xs font-medium text-black disabled:opacity-40"
            >
              {t('addEntry')}
            </button>
            {saved && <span className="text-xs text-emerald-400">{t('saved')}</span>}
            {failedSave('add')}
          </div>
        </section>

        <section>
          <div className="mb-3 flex items-center justify-between">
            <p className="text-xs uppercase tracking-widest text-zinc-500">{t('historyTitle')}</p>
            {entries.length > 0 && (
              <button type="button" data-testid="clear-journal" onClick={() => void clear()} className="text-xs text-zinc-500 hover:text-red-300">
                {t('clearAll')}
              </button>
            )}
          </div>
          {failedSave('clear')}
          {journal.state === 'loading' ? (
            <div className="space-y-2">
              {[0, 1, 2].map((i) => (
                <div key={i} className="h-14 animate-pulse rounded-xl bg-white/[0.04]" />
              ))}
            </div>
          ) : journal.state === 'unreadable' ? (
            <p data-testid="journal-unreadable" role="alert" className="rounded-xl border border-red-500/30 bg-red-500/[0.06] p-4 text-sm text-red-300">
              {t('unreadable')}
            </p>
          ) : entries.length === 0 ? (
            <EmptyState title={t('historyEmpty')} description={t('historyEmptyHint')} />
          ) : (
            <ul data-testid="journal" className="space-y-2">
              {entries.map((e) => (
                <li key={`${e.ts}-${e.mood}`} data-testid="journal-entry" className="rounded-xl border border-white/[0.06] bg-zinc-950/60 p-3">
                  <div className="flex items-center gap-2 text-sm">
                    <span>{FACES[e.mood]}</span>
                    <span className="text-zinc-200">{t(`mood${e.mood}`)}</span>
                    <span className="ml-auto text-xs text-zinc-600">{relativeTime(e.ts, now, t)}</span>
                  </div>
                  {e.note && <p className="mt-1 wrap-anywhere text-xs text-zinc-400" dir="auto">{e.note}</p>}
                  {e.tags && (
                    <div className="mt-2 flex flex-wrap gap-1">
                      {e.tags.map((tag) => (
                        <span dir="auto" key={tag} className="min-w-0 wrap-anywhere rounded-full bg-white/[0.05] px-2 py-0.5 text-[10px] text-zinc-400">
                          {tag}
                        </span>
                      ))}
                    </div>
                  )}
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </main>
  );
}

function Tile({ id, label, value, color }: { id: string; label: string; value: string; color: string }) {
  return (
    <div data-testid={`stat-${id}`} className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
      <p className={`text-lg font-light ${color}`}>{value}</p>
      <p className="mt-1 text-[10px] uppercase tracking-widest text-zinc-500">{label}</p>
    </div>
  );
}

export function useWellbeingText() {
  return useInlineText('wellbeing', WELLBEING_TEXT);
}

export function relativeTime(ts: number, now: number, t: (key: string, v?: Record<string, number>) => string): string {
  const minutes = Math.floor(Math.max(0, now - ts) / 60_000);
  if (minutes < 1) return t('timeNow');
  if (minutes < 60) return t('timeMinsAgo', { n: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t('timeHoursAgo', { n: hours });
  return t('timeDaysAgo', { n: Math.floor(hours / 24) });
}

function labelOfDay(day: number, now: number, t: (key: string) => string, locale: string): string {
  const today = new Date(now);
  const midnight = new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime();
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1).getTime();
  if (day === midnight) return t('today');
  if (day === yesterday) return t('yesterday');
  return new Date(day).toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}

export default WellbeingPage;
