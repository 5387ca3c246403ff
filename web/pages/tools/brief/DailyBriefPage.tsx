// The daily brief (route "brief"): the day's brief from the cache at once, else composed on the
// device in the desktop host or fetched from the backend elsewhere; a new one on request.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { authFetch, getAccessToken, useHasAuthToken } from '../../../shell/api';
import { useCurrentLocale, useTranslator } from '../../../shell/i18n';
import { getMeta, setMeta } from '../../../memory/store';
import { EmptyState } from '../../account/shared/EmptyState';
import {
  BRIEF_CACHE_DATE_KEY,
  BRIEF_CACHE_KEY,
  buildLocalBrief,
  isDesktopShell,
  readBrief,
  todayKey,
  type BriefHighlight,
  type DailyBriefData,
} from './brief';

/** How often the page looks whether the local day has changed. */
const DAY_CHECK_MS = 30_000;

const ICONS: Readonly<Record<string, string>> = { calendar: '📅', reminder: '🔔', mission: '🚩', health: '❤️', news: '📰' };

function writeCache(brief: DailyBriefData, day: string): void {
  void setMeta(BRIEF_CACHE_KEY, JSON.stringify(brief)).catch(() => undefined);
  void setMeta(BRIEF_CACHE_DATE_KEY, day).catch(() => undefined);
}

/** The cached brief when it belongs to `day`; throws on a read failure or a damaged cache. */
async function cachedBrief(day: string): Promise<DailyBriefData | null> {
  const [raw, date] = await Promise.all([getMeta(BRIEF_CACHE_KEY), getMeta(BRIEF_CACHE_DATE_KEY)]);
  if (!raw || date !== day) return null;
  const brief = readBrief(JSON.parse(raw));
  if (!brief) throw new Error('the cached brief is damaged');
  return brief;
}

async function composeAndCache(day: string): Promise<DailyBriefData> {
  const brief = await buildLocalBrief();
  writeCache(brief, day);
  return brief;
}

/** The loading steps; resolves with the brief to show, or null for none. */
async function loadBrief(day: string): Promise<DailyBriefData | null> {
  if (isDesktopShell()) {
    try {
      return (await cachedBrief(day)) ?? (await composeAndCache(day));
    } catch {
      return null;
    }
  }
  try {
    const cached = await cachedBrief(day);
    if (cached) return cached;
  } catch {
    // ask the backend instead
  }
  try {
    const res = await authFetch('/api/brief/today');
    if (!res.ok) return null;
    const brief = readBrief(await res.json());
    if (brief) writeCache(brief, day);
    return brief;
  } catch {
    return null;
  }
}

/** A new brief; null when it could not be made (the page then loads again). */
async function generateBrief(day: string): Promise<DailyBriefData | null> {
  try {
    if (isDesktopShell()) {
      await Promise.all([setMeta(BRIEF_CACHE_KEY, ''), setMeta(BRIEF_CACHE_DATE_KEY, '')]).catch(() => undefined);
      return await composeAndCache(day);
    }
    const res = await authFetch('/api/brief/generate', { method: 'POST' });
    if (!res.ok) return null;
    const answer = (await res.json()) as { brief?: unknown } | null;
    const brief = readBrief(answer?.brief);
    if (brief) writeCache(brief, day);
    return brief;
  } catch {
    return null;
  }
}

/** The local day, renewed when the clock passes midnight while the page is shown. */
function useTodayKey(): string {
  const [day, setDay] = useState(() => todayKey());
  useEffect(() => {
    const timer = window.setInterval(() => setDay(todayKey()), DAY_CHECK_MS);
    const onVisible = () => setDay(todayKey());
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);
  return day;
}

export function SkeletonCard({ wide = false }: { wide?: boolean }) {
  return (
    <div
      data-testid="skeleton-card"
      className={`h-28 animate-pulse rounded-2xl border border-white/[0.05] bg-white/[0.03] ${wide ? 'sm:col-span-2' : ''}`}
    />
  );
}

export function BriefHighlightCard({ highlight, t }: { highlight: BriefHighlight; t: (key: string) => string }) {
  const urgent = highlight.urgent === true;
  const icon = Object.hasOwn(ICONS, highlight.type) ? ICONS[highlight.type] : undefined;
  return (
    <div
      data-testid="brief-highlight"
      data-type={highlight.type}
      data-urgent={urgent}
      className={`rounded-2xl border p-4 ${urgent ? 'border-amber-500/30 bg-amber-500/[0.06]' : 'border-white/[0.06] bg-zinc-950/60'}`}
    >
      <div className="mb-2 flex items-center gap-2">
        {icon && (
          <span data-testid="highlight-icon" aria-hidden className="text-sm">
            {icon}
          </span>
        )}
        <span className="text-[10px] uppercase tracking-widest text-zinc-500">{t(`type.${highlight.type}`)}</span>
        {urgent && (
          <span className="rounded-full bg-amber-500/20 px-2 py-0.5 text-[10px] font-medium text-amber-300">{t('urgent')}</span>
        )}
      </div>
      <p className="wrap-anywhere text-sm text-white" dir="auto">{highlight.title}</p>
      {highlight.body && <p className="mt-1 wrap-anywhere text-xs text-zinc-500" dir="auto">{highlight.body}</p>}
    </div>
  );
}

export function DailyBriefPage() {
  const t = useTranslator('brief');
  const locale = useCurrentLocale();
  const signedIn = useHasAuthToken();
  const day = useTodayKey();
  const [brief, setBrief] = useState<DailyBriefData | null>(null);
  const [loading, setLoading] = useState(true);
  const [generating, setGenerating] = useState(false);
  const generation = useRef(false);
  const mounted = useRef(true);
  const loads = useRef(0);

  const load = useCallback((forDay: string) => {
    const run = ++loads.current;
    setLoading(true);
    void loadBrief(forDay).then((result) => {
      if (!mounted.current || run !== loads.current) return;
      setBrief(result);
      setLoading(false);
    });
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!signedIn) return;
    queueMicrotask(() => load(day));
  }, [signedIn, day, load]);

  const generate = () => {
    if (!getAccessToken() || generation.current) return;
    generation.current = true;
    setGenerating(true);
    void generateBrief(day).then((result) => {
      generation.current = false;
      if (!mounted.current) return;
      setGenerating(false);
      if (result) {
        loads.current++;
        setBrief(result);
        setLoading(false);
      } else {
        load(day);
      }
    });
  };

  const dateLine = new Date().toLocaleDateString(locale, { weekday: 'long', month: 'long', day: 'numeric' });
  const state = !signedIn ? 'signed-out' : loading ? 'loading' : brief ? 'brief' : 'empty';

  return (
    <main data-page="brief" data-state={state} className="min-h-full bg-black px-6 pb-24 pt-4 text-white">
      <div className="mx-auto max-w-3xl">
        <p className="text-xs uppercase tracking-widest text-zinc-600">{dateLine}</p>
        <h1 data-testid="brief-greeting" className="mt-2 wrap-anywhere text-3xl font-light" dir="auto">
          {brief?.greeting || t('goodMorning')}
        </h1>
        {brief?.weatherLine && (
          <p data-testid="brief-weather" className="mt-2 wrap-anywhere text-sm text-zinc-400" dir="auto">
            {brief.weatherLine}
          </p>
        )}
        <div className="mt-10">
          {!signedIn ? (
            <p className="text-sm text-zinc-500">
              <Link to="/signin" className="text-white underline-offset-2 hover:underline">
                {t('signIn')}
              </Link>{' '}
              {t('toViewBrief')}
            </p>
          ) : loading ? (
            <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
              <SkeletonCard wide />
              <SkeletonCard />
              <SkeletonCard />
              <SkeletonCard />
              <SkeletonCard />
            </div>
          ) : !brief ? (
            <EmptyState
              title={t('noBriefTitle')}
              description={t('noBriefDesc')}
              action={{ label: generating ? t('generating') : t('generateBrief'), onClick: generate }}
            />
          ) : (
            <>
              <section className="mb-8 rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-5">
                <p className="mb-2 text-[10px] uppercase tracking-widest text-zinc-500">{t('summary')}</p>
                <p data-testid="brief-summary" className="wrap-anywhere text-sm leading-relaxed text-zinc-300" dir="auto">
                  {brief.summary}
                </p>
              </section>
              {brief.highlights.length > 0 && (
                <section className="mb-8">
                  <p className="mb-3 text-[10px] uppercase tracking-widest text-zinc-500">{t('highlights')}</p>
                  <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
                    {brief.highlights.map((h, i) => (
                      <BriefHighlightCard key={i} highlight={h} t={t} />
                    ))}
                  </div>
                </section>
              )}
              <button
                type="button"
                data-testid="brief-generate"
                disabled={generating}
                onClick={generate}
                className="w-full rounded-full border border-white/[0.1] py-3 text-xs text-zinc-300 hover:text-white disabled:opacity-40"
              >
                {generating ? t('generating') : t('generateNew')}
              </button>
            </>
          )}
        </div>
      </div>
    </main>
  );
}

export default DailyBriefPage;
