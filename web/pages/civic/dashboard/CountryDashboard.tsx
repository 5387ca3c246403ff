// The country dashboard at "/c/:country": the country's economy, the programs and community
// missions to join, the statistics of the civic feedback sent about it, and a contact card.

import { useEffect, useState } from 'react';
import { Link, useParams } from 'react-router';
import { ApiError, apiPost, authFetch } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { CIVIC_COUNTRIES, type CivicCountry } from '../../../shell/nav/civicCountries';
import { flagEmoji } from '../../../shell/platform';
import { EmptyState } from '../../account/shared/EmptyState';
import { civicCategory, civicCategoryLabel, FALLBACK_BAR_COLOR } from '../categories';
import { enrolledMissionIds, listIn, programPoints, signedUpMission, type CommunityMission, type GovProgram } from '../missions/records';
import { CivicMissionCard, type CivicMission } from './CivicMissionCard';
import { IndicatorCard, shownIndicators, type MacroIndicator } from './indicators';

export interface CivicStats {
  total: number;
  by_category: Array<{ category: string; count: number }>;
  by_ministry: Array<{ ministry_id: string; name: string; count: number }>;
}

const EMPTY_STATS: CivicStats = { total: 0, by_category: [], by_ministry: [] };

/** The address of the government representative card. */
export const CONTACT_EMAIL: string = import.meta.env.VORA_SUPPORT_EMAIL || 'support@vora.example';

/** The route key's country: slugs only, any letter case. */
export function countryForRoute(key: string | undefined): CivicCountry | undefined {
  const slug = (key ?? '').toLowerCase();
  return CIVIC_COUNTRIES.find((c) => c.slug === slug);
}

function fromProgram(p: GovProgram): CivicMission {
  return {
    source: 'government',
    id: String(p.id),
    title: p.title,
    description: p.description,
    category: p.category,
    steps: [],
    signupCount: 0,
    completionCount: 0,
    difficulty: p.difficulty,
    points: programPoints(p.points),
  };
}

function fromCommunity(m: CommunityMission): CivicMission {
  return {
    source: 'community',
    id: String(m.id),
    title: m.title,
    description: m.description,
    category: m.category,
    steps: Array.isArray(m.steps) ? m.steps : [],
    signupCount: Number(m.signup_count) || 0,
    completionCount: Number(m.completion_count) || 0,
    points: 0,
  };
}

/** The JSON of an OK answer, or undefined (failure status, network, not JSON). */
async function okJson(path: string): Promise<unknown> {
  try {
    const res = await authFetch(path);
    if (!res.ok) return undefined;
    return (await res.json()) as unknown;
  } catch {
    return undefined;
  }
}

function isStats(body: unknown): body is CivicStats {
  if (typeof body !== 'object' || body === null) return false;
  const b = body as Record<string, unknown>;
  return typeof b.total === 'number' && Array.isArray(b.by_category) && Array.isArray(b.by_ministry);
}

interface SourceState {
  busy: string | null;
  open: string | null;
  error: string;
}

const IDLE: SourceState = { busy: null, open: null, error: '' };

export function CountryNotFound() {
  const t = useTranslator('countryDashboard');
  return (
    <div className="mx-auto max-w-xl px-4 py-24 text-center text-white" data-testid="country-not-found">
      <title>{t('notFoundDocTitle')}</title>
      <h1 className="text-2xl font-light">{t('notFound')}</h1>
      <p className="mt-2 text-sm text-zinc-400">{t('notFoundDesc')}</p>
      <Link to="/" className="mt-8 inline-block rounded-full bg-white px-5 py-2.5 text-xs font-medium text-black">
        {t('backHome')}
      </Link>
    </div>
  );
}

export default function CountryDashboard() {
  const { country: key } = useParams();
  const country = countryForRoute(key);
  return country ? <Dashboard key={country.slug} country={country} /> : <CountryNotFound />;
}

function Dashboard({ country }: { country: CivicCountry }) {
  const t = useTranslator('countryDashboard');
  const [stats, setStats] = useState<CivicStats>(EMPTY_STATS);
  const [indicators, setIndicators] = useState<MacroIndicator[]>([]);
  const [community, setCommunity] = useState<CommunityMission[]>([]);
  const [joinedCommunity, setJoinedCommunity] = useState<ReadonlySet<string>>(new Set());
  const [programs, setPrograms] = useState<GovProgram[]>([]);
  const [joinedPrograms, setJoinedPrograms] = useState<ReadonlySet<string>>(new Set());
  const [gov, setGov] = useState<SourceState>(IDLE);
  const [comm, setComm] = useState<SourceState>(IDLE);
  const code3 = country.code3;

  useEffect(() => {
    // The component is keyed by the country, so an answer after unmount belongs to an old one.
    let live = true;
    const when = (path: string, use: (body: unknown) => void) => {
      void okJson(path).then((body) => {
        if (live && body !== undefined) use(body);
      });
    };
    when(`/api/civic/stats/${code3}`, (body) => {
      if (isStats(body)) setStats(body);
    });
    when(`/intel/macro/${code3}`, (body) => {
      const list = listIn<MacroIndicator>(body, ['indicators']);
      if (list) setIndicators(list);
    });
    when(`/missions/country/${code3}`, (body) => {
      const list = listIn<CommunityMission>(body, ['missions']);
      if (list) setCommunity(list);
    });
    when('/missions/mine', (body) => {
      const list = listIn<CommunityMission>(body, ['missions']);
      if (list && list.length > 0) setJoinedCommunity(new Set(list.map((m) => String(m.id))));
    });
    when(`/missions/gov/${code3}`, (body) => {
      const list = listIn<GovProgram>(body, ['missions']);
      if (list) setPrograms(list);
    });
    // Programs joined on an earlier visit are the user's partner enrolments.
    when('/missions/vorame/mine', (body) => {
      const ids = enrolledMissionIds(body);
      if (ids.length > 0) setJoinedPrograms((old) => new Set([...old, ...ids]));
    });
    return () => {
      live = false;
    };
  }, [code3]);

  const joinCommunity = async (id: string) => {
    setComm((s) => ({ ...s, busy: id, error: '' }));
    try {
      const body = await apiPost(`/missions/${encodeURIComponent(id)}/signup`);
      const updated = signedUpMission(body, id);
      // An answer without the mission keeps the row as it was.
      if (updated) setCommunity((list) => list.map((m) => (String(m.id) === id ? updated : m)));
      setJoinedCommunity((set) => new Set([...set, id]));
      setComm((s) => ({ ...s, busy: null }));
    } catch (e) {
      const error = e instanceof ApiError && e.status === 401 ? 'signInToJoin' : 'joinFailedRetry';
      setComm((s) => ({ ...s, busy: null, error }));
    }
  };

  const joinProgram = async (id: string) => {
    setGov((s) => ({ ...s, busy: id, error: '' }));
    let error = '';
    try {
      const res = await authFetch(`/missions/gov/${encodeURIComponent(id)}/join`, { method: 'POST' });
      if (res.ok) {
        setJoinedPrograms((set) => new Set([...set, id]));
      } else if (res.status === 401) {
        error = 'signInGovPrograms';
      } else {
        let message = '';
        try {
          const body = (await res.json()) as { error?: unknown };
          if (typeof body?.error === 'string') message = body.error;
        } catch {
          // Not JSON: the general text.
        }
        error = message ? `raw:${message}` : 'joinFailed';
      }
    } catch {
      error = 'joinFailed';
    }
    setGov((s) => ({ ...s, busy: null, error }));
  };

  const missions: CivicMission[] = [...programs.map(fromProgram), ...community.map(fromCommunity)];
  const shownError = comm.error || gov.error;
  const errorText = shownError.startsWith('raw:') ? shownError.slice(4) : shownError ? t(shownError) : '';
  const needsSignIn = shownError === 'signInToJoin' || shownError === 'signInGovPrograms';
  const economy = shownIndicators(indicators);
  const topCount = Math.max(0, ...stats.by_category.map((c) => Number(c.count) || 0));
  const flag = flagEmoji(country.slug);
  const description = `Economic indicators, government programs, community missions and civic feedback for ${country.name}.`;

  return (
    <div className="mx-auto w-full max-w-3xl px-4 py-10 text-white" data-testid="country-dashboard">
      <title>{t('docTitle', { name: country.name })}</title>
      <meta property="og:title" content={`${country.name} — Country Dashboard`} />
      <meta property="og:image" content="/og-image.png" />
      <meta name="description" content={description} />
      <meta property="og:description" content={description} />

      <header className="flex items-center gap-3">
        <span className="text-4xl" role="img" aria-label={country.name}>
          {flag}
        </span>
        <div>
          <h1 className="text-2xl font-light">{country.name}</h1>
          <p className="text-sm text-zinc-500">{t('subtitle')}</p>
        </div>
      </header>

      {economy.length > 0 ? (
        <section className="mt-10" data-testid="economy">
          <h2 className="text-[11px] uppercase tracking-widest text-zinc-500">{t('economy')}</h2>
          <div className="mt-3 grid grid-cols-1 gap-3 sm:grid-cols-2">
            {economy.map((i) => (
              <IndicatorCard key={i.code} indicator={i} />
            ))}
          </div>
          <p className="mt-2 text-[11px] text-zinc-600">{t('economySource')}</p>
        </section>
      ) : null}

      {missions.length > 0 ? (
        <section className="mt-10" data-testid="missions">
          <div className="flex items-baseline justify-between">
            <h2 className="text-lg font-light">{t('missions')}</h2>
            <span className="text-xs text-zinc-500">{t('waysToAct', { name: country.name })}</span>
          </div>
          <div className="mt-3 space-y-3">
            {missions.map((m) => {
              const state = m.source === 'government' ? gov : comm;
              const joinedSet = m.source === 'government' ? joinedPrograms : joinedCommunity;
              const setState = m.source === 'government' ? setGov : setComm;
              const category = civicCategory(m.category);
              return (
                <CivicMissionCard
                  key={`${m.source}:${m.id}`}
                  mission={m}
                  icon={category?.icon ?? (m.source === 'government' ? '\u{1F3DB}' : '\u{1F3AF}')}
                  categoryLabel={civicCategoryLabel(m.category)}
                  countryCode={code3}
                  joined={joinedSet.has(m.id)}
                  busy={state.busy === m.id}
                  open={state.open === m.id}
                  onToggle={() => setState((s) => ({ ...s, open: s.open === m.id ? null : m.id }))}
                  onJoin={() => void (m.source === 'government' ? joinProgram(m.id) : joinCommunity(m.id))}
                />
              );
            })}
          </div>
          {errorText ? (
            <p className="mt-3 wrap-anywhere text-xs text-amber-400" role="alert" data-testid="join-error">
              {errorText}
              {needsSignIn ? (
                <>
                  {' '}
                  <Link to="/signin" className="underline">
                    {t('signIn')}
                  </Link>
                </>
              ) : null}
            </p>
          ) : null}
        </section>
      ) : null}

      <section className="mt-10" data-testid="feedback-stats">
        {stats.total === 0 ? (
          <>
            <EmptyState title={t('noFeedback', { name: country.name })} description={t('beFirst')} />
            <div className="mt-4 text-center">
              <Link to="/feedback" className="inline-block rounded-full bg-white px-5 py-2.5 text-xs font-medium text-black">
                {t('submitFeedback')}
              </Link>
            </div>
          </>
        ) : (
          <>
            <div className="grid grid-cols-2 gap-3">
              <div className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
                <p className="text-2xl font-light" data-testid="stats-total">{stats.total.toLocaleString()}</p>
                <p className="text-xs text-zinc-500">{t('totalSubmissions')}</p>
              </div>
              <div className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
                <p className="wrap-anywhere text-2xl font-light" data-testid="stats-top">
                  {stats.by_category[0] ? civicCategoryLabel(stats.by_category[0].category) : '—'}
                </p>
                <p className="text-xs text-zinc-500">{t('topCategory')}</p>
              </div>
            </div>
            {stats.by_category.length > 0 ? (
              <div className="mt-6">
                <h3 className="text-[11px] uppercase tracking-widest text-zinc-500">{t('byCategory')}</h3>
                <ul className="mt-2 space-y-2">
                  {stats.by_category.map((row, i) => {
                    const category = civicCategory(row.category);
                    const count = Number(row.count) || 0;
                    const width = topCount > 0 ? Math.round((count / topCount) * 100) : 0;
                    return (
                      <li key={`${row.category}-${i}`} className="text-xs" data-testid="category-row">
                        <div className="flex justify-between gap-3 text-zinc-300">
                          <span className="min-w-0 wrap-anywhere">
                            {category?.icon ?? '\u{1F4CB}'} {civicCategoryLabel(row.category)}
                          </span>
                          <span>{count.toLocaleString()}</span>
                        </div>
                        <div className="mt-1 h-1 rounded bg-white/5">
                          <div
                            className="h-1 rounded"
                            data-testid="category-bar"
                            style={{ width: `${width}%`, backgroundColor: category?.color ?? FALLBACK_BAR_COLOR }}
                          />
                        </div>
                      </li>
                    );
                  })}
                </ul>
              </div>
            ) : null}
            {stats.by_ministry.length > 0 ? (
              <div className="mt-6">
                <h3 className="text-[11px] uppercase tracking-widest text-zinc-500">{t('byAgency')}</h3>
                <ul className="mt-2 space-y-1 text-xs text-zinc-300">
                  {stats.by_ministry.map((row) => (
                    <li key={row.ministry_id} className="flex justify-between gap-3">
                      <span dir="auto" className="min-w-0 wrap-anywhere">{row.name}</span>
                      <span>{(Number(row.count) || 0).toLocaleString()}</span>
                    </li>
                  ))}
                </ul>
              </div>
            ) : null}
          </>
        )}
      </section>

      <section className="mt-10 rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-6">
        <h2 className="text-sm font-medium">{t('govRepTitle')}</h2>
        <p className="mt-1 text-xs text-zinc-400">{t('govRepBody')}</p>
        <a href={`mailto:${CONTACT_EMAIL}`} className="mt-4 inline-block rounded-full bg-white px-5 py-2 text-xs font-medium text-black">
          {t('contactUs')}
        </a>
      </section>
    </div>
  );
}
