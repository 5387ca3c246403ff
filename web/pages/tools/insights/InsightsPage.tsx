// Insights (route "insights"): the cached insights, recommendations and skill gaps at once,
// refreshed from the backend (recommendations and skill gaps at most once a day), the recent
// activity and this month's counters, in five tabs.

import { useEffect, useMemo, useState } from 'react';
import { authFetch, useHasAuthToken } from '../../../shell/api';
import { useCurrentLocale, useTranslator } from '../../../shell/i18n';
import { listDocuments } from '../../../memory/documents';
import { getMeta, setMeta } from '../../../memory/store';
import { EmptyState } from '../../account/shared/EmptyState';
import { PageTabs } from '../../account/shared/PageTabs';
import {
  cacheFresh,
  eventLabel,
  groupByDay,
  INSIGHTS_CACHE_KEY,
  INSIGHTS_GENERATED_AT_KEY,
  objectList,
  parseCachedList,
  parseGeneratedAt,
  RECOMMENDATIONS_CACHE_KEY,
  SKILL_GAPS_CACHE_KEY,
  skillProgress,
  summarize,
  timeAgo,
  timeOf,
  type ActivityEvent,
  type Insight,
  type MonthStats,
  type Recommendation,
  type SkillGap,
} from './insights';

type Tab = 'overview' | 'activity' | 'insights' | 'recommendations' | 'skills';

const CATEGORY_COLORS: Readonly<Record<string, string>> = {
  community: 'emerald',
  health: 'rose',
  education: 'blue',
  economic: 'amber',
  career: 'violet',
  wellness: 'teal',
};
const PRIORITY_COLORS: Readonly<Record<string, string>> = { low: 'zinc', medium: 'blue', high: 'amber', critical: 'red' };
const TYPE_COLORS: Readonly<Record<string, string>> = {
  mission: 'blue',
  skill: 'violet',
  goal: 'emerald',
  health: 'rose',
  education: 'amber',
  career: 'zinc',
  community: 'teal',
  wellness: 'emerald',
};
const GAP_PRIORITY_TEXT: Readonly<Record<string, string>> = { low: 'text-zinc-400', medium: 'text-amber-400', high: 'text-red-400' };

// Whole class names, so the style sheet keeps every one of them.
const HUES: Readonly<Record<string, string>> = {
  emerald: 'bg-emerald-500/10 text-emerald-300 border-emerald-500/20',
  rose: 'bg-rose-500/10 text-rose-300 border-rose-500/20',
  blue: 'bg-blue-500/10 text-blue-300 border-blue-500/20',
  amber: 'bg-amber-500/10 text-amber-300 border-amber-500/20',
  violet: 'bg-violet-500/10 text-violet-300 border-violet-500/20',
  teal: 'bg-teal-500/10 text-teal-300 border-teal-500/20',
  zinc: 'bg-zinc-500/10 text-zinc-300 border-zinc-500/20',
  red: 'bg-red-500/10 text-red-300 border-red-500/20',
};

function Chip({ text, hue }: { text: string; hue: string | undefined }) {
  const color = hue && Object.hasOwn(HUES, hue) ? HUES[hue] : 'border-white/[0.08] text-zinc-400';
  return <span dir="auto" className={`min-w-0 wrap-anywhere rounded-full border px-2 py-0.5 text-[10px] uppercase tracking-wider ${color}`}>{text}</span>;
}

async function fetchJson(path: string): Promise<Record<string, unknown> | null> {
  try {
    const res = await authFetch(path);
    if (!res.ok) return null;
    const body: unknown = await res.json();
    return typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

async function readMeta(key: string): Promise<string> {
  try {
    return await getMeta(key);
  } catch {
    return '';
  }
}

function writeMeta(key: string, value: string): Promise<void> {
  return setMeta(key, value).catch(() => undefined);
}

function startOfMonth(now = new Date()): number {
  return new Date(now.getFullYear(), now.getMonth(), 1).getTime();
}

export function InsightsPage() {
  const t = useTranslator('insights');
  const locale = useCurrentLocale();
  const signedIn = useHasAuthToken();
  const [insights, setInsights] = useState<Insight[]>([]);
  const [recommendations, setRecommendations] = useState<Recommendation[]>([]);
  const [skillGaps, setSkillGaps] = useState<SkillGap[]>([]);
  const [listsLoading, setListsLoading] = useState(true);
  const [events, setEvents] = useState<ActivityEvent[]>([]);
  const [stats, setStats] = useState<MonthStats | null>(null);
  const [documentCount, setDocumentCount] = useState(0);
  const [activityLoading, setActivityLoading] = useState(false);
  const [tab, setTab] = useState<Tab>('overview');

  useEffect(() => {
    let current = true;
    setListsLoading(true);
    void (async () => {
      const [rawInsights, rawRecs, rawGaps, rawAt] = await Promise.all([
        readMeta(INSIGHTS_CACHE_KEY),
        readMeta(RECOMMENDATIONS_CACHE_KEY),
        readMeta(SKILL_GAPS_CACHE_KEY),
        readMeta(INSIGHTS_GENERATED_AT_KEY),
      ]);
      if (!current) return;
      const cached = {
        insights: parseCachedList<Insight>(rawInsights),
        recommendations: parseCachedList<Recommendation>(rawRecs),
        skillGaps: parseCachedList<SkillGap>(rawGaps),
      };
      setInsights(cached.insights);
      setRecommendations(cached.recommendations);
      setSkillGaps(cached.skillGaps);
      if (!signedIn) {
        setListsLoading(false);
        return;
      }
      const fresh = cacheFresh([cached.insights, cached.recommendations, cached.skillGaps], parseGeneratedAt(rawAt));
      const [insightsAnswer, recsAnswer, gapsAnswer] = await Promise.all([
        fetchJson('/api/insights'),
        fresh ? null : fetchJson('/api/recommendations'),
        fresh ? null : fetchJson('/api/skill-gaps'),
      ]);
      if (!current) return;
      const newInsights = objectList<Insight>(insightsAnswer?.insights);
      const newRecs = objectList<Recommendation>(recsAnswer?.recommendations);
      const newGaps = objectList<SkillGap>(gapsAnswer?.skillGaps);
      if (newInsights.length) {
        setInsights(newInsights);
        await writeMeta(INSIGHTS_CACHE_KEY, JSON.stringify(newInsights));
      }
      if (newRecs.length) {
        setRecommendations(newRecs);
        await writeMeta(RECOMMENDATIONS_CACHE_KEY, JSON.stringify(newRecs));
      }
      if (newGaps.length) {
        setSkillGaps(newGaps);
        await writeMeta(SKILL_GAPS_CACHE_KEY, JSON.stringify(newGaps));
      }
      if (newRecs.length || newGaps.length) await writeMeta(INSIGHTS_GENERATED_AT_KEY, String(Date.now()));
      if (current) setListsLoading(false);
    })();
    return () => {
      current = false;
    };
  }, [signedIn]);

  useEffect(() => {
    if (!signedIn) return;
    let current = true;
    setActivityLoading(true);
    void (async () => {
      const [eventsAnswer, statsAnswer] = await Promise.all([fetchJson('/api/events?limit=10'), fetchJson('/api/events/stats')]);
      if (!current) return;
      setEvents(objectList<ActivityEvent>(eventsAnswer?.events));
      setStats(
        statsAnswer
          ? {
              conversations: Number(statsAnswer.conversations) || 0,
              tools_used: Number(statsAnswer.tools_used) || 0,
            }
          : null,
      );
      const since = startOfMonth();
      const count = await listDocuments().then(
        (docs) => docs.filter((d) => d.createdAt >= since).length,
        () => 0,
      );
      if (!current) return;
      setDocumentCount(count);
      setActivityLoading(false);
    })();
    return () => {
      current = false;
    };
  }, [signedIn]);

  const summary = useMemo(() => summarize(insights), [insights]);

  const markRead = (id: string) => {
    const next = insights.map((i) => (i.id === id ? { ...i, read: true } : i));
    setInsights(next);
    void writeMeta(INSIGHTS_CACHE_KEY, JSON.stringify(next));
  };

  const frame = 'min-h-full bg-black px-6 pb-24 pt-4 text-white';
  const heading = (
    <>
      <h1 className="text-2xl font-light">{t('title')}</h1>
      <p className="mt-1 text-sm text-zinc-500">{t('subtitle')}</p>
    </>
  );
  if (!signedIn) {
    return (
      <main data-page="insights" className={frame}>
        <div className="mx-auto max-w-3xl">
          {heading}
          <p className="mt-8 text-sm text-zinc-500">{t('signInPrompt')}</p>
        </div>
      </main>
    );
  }

  const tabs = [
    { id: 'overview', label: t('tabOverview') },
    { id: 'activity', label: t('tabActivity') },
    { id: 'insights', label: summary.unread > 0 ? t('tabInsightsCount', { count: summary.unread }) : t('tabInsights') },
    { id: 'recommendations', label: t('tabActions') },
    { id: 'skills', label: t('tabSkills') },
  ];
  const categories = Object.entries(summary.byCategory).sort((a, b) => b[1] - a[1]);
  const pill = (icon: string, n: number, label: string, id: string) => (
    <span data-testid={`counter-${id}`} className="rounded-full border border-white/[0.08] px-3 py-1 text-xs text-zinc-300">
      {icon} <span className="text-white">{n}</span> {label}
    </span>
  );

  const recentRows = events.slice(0, 10).map((event) => {
    const { label, icon } = eventLabel(event.event_type);
    return (
      <li key={event.id} data-testid="activity-row" className="flex items-center gap-3 py-2 text-sm">
        <span aria-hidden>{icon}</span>
        <span dir="auto" className="min-w-0 flex-1 truncate text-zinc-300">{label}</span>
        <span className="shrink-0 text-xs text-zinc-600">{timeAgo(event.created_at)}</span>
      </li>
    );
  });

  return (
    <main data-page="insights" data-lists={listsLoading ? 'loading' : 'loaded'} className={frame}>
      <div className="mx-auto max-w-3xl">
        {heading}
        <div className="mb-8 mt-6">
          <p className="mb-2 text-[10px] uppercase tracking-widest text-zinc-600">{t('thisMonth')}</p>
          <div className="flex flex-wrap gap-2">
            {pill('💬', stats?.conversations ?? 0, t('conversations'), 'conversations')}
            {pill('📄', documentCount, t('documents'), 'documents')}
            {pill('🔧', stats?.tools_used ?? 0, t('toolsUsed'), 'tools')}
          </div>
        </div>
        <PageTabs tabs={tabs} active={tab} onChange={(id) => setTab(id as Tab)} />

        {tab === 'overview' && (
          <div data-testid="tab-overview" className="space-y-8">
            <div className="grid grid-cols-2 gap-3 sm:grid-cols-4">
              {[
                ['total', summary.total, 'text-white'],
                ['unread', summary.unread, 'text-violet-300'],
                ['highPriority', summary.byPriority.high ?? 0, 'text-amber-300'],
                ['actions', recommendations.length, 'text-emerald-300'],
              ].map(([key, n, color]) => (
                <div key={key as string} data-testid={`tile-${key as string}`} className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
                  <p className={`text-2xl font-light ${color as string}`}>{n as number}</p>
                  <p className="mt-1 text-[10px] uppercase tracking-widest text-zinc-500">{t(key as string)}</p>
                </div>
              ))}
            </div>
            {categories.length > 0 && (
              <div className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-5">
                <p className="mb-4 text-[10px] uppercase tracking-widest text-zinc-500">{t('byCategory')}</p>
                {categories.map(([category, n]) => (
                  <div key={category} className="mb-2 flex items-center gap-3">
                    <Chip text={category} hue={CATEGORY_COLORS[category]} />
                    <div className="h-1 flex-1 rounded-full bg-white/[0.04]">
                      <div className="h-1 rounded-full bg-white/40" style={{ width: `${(n / summary.total) * 100}%` }} />
                    </div>
                    <span className="text-xs text-zinc-500">{n}</span>
                  </div>
                ))}
              </div>
            )}
            <div>
              <p className="mb-2 text-[10px] uppercase tracking-widest text-zinc-500">{t('recentActivity')}</p>
              {events.length === 0 ? (
                <p className="text-sm text-zinc-600">{activityLoading ? t('loading') : t('noActivityYet')}</p>
              ) : (
                <ul className="divide-y divide-white/[0.04]">{recentRows}</ul>
              )}
            </div>
            {insights.length === 0 &&
              (listsLoading ? (
                <EmptyState title={t('loadingInsights')} />
              ) : (
                <EmptyState title={t('noInsightsTitle')} description={t('noInsightsDesc')} />
              ))}
          </div>
        )}

        {tab === 'activity' && (
          <div data-testid="tab-activity">
            <p className="mb-4 text-[10px] uppercase tracking-widest text-zinc-500">{t('recentActivity')}</p>
            {events.length === 0 &&
              (activityLoading ? (
                <EmptyState title={t('loadingActivity')} />
              ) : (
                <EmptyState title={t('emptyActivityTitle')} description={t('emptyActivityDesc')} />
              ))}
            {groupByDay(events, locale).map((group, i) => (
              <section key={i} data-testid="activity-day" className="mb-6">
                <p data-testid="activity-day-label" className="mb-2 text-xs text-zinc-400">
                  {group.label}
                </p>
                <ul className="divide-y divide-white/[0.04] rounded-2xl border border-white/[0.06] bg-zinc-950/60 px-4">
                  {group.events.map((event) => {
                    const { label, icon } = eventLabel(event.event_type);
                    return (
                      <li key={event.id} data-testid="activity-row" className="flex items-center gap-3 py-3 text-sm">
                        <span aria-hidden>{icon}</span>
                        <span dir="auto" className="min-w-0 flex-1 wrap-anywhere text-zinc-300">{label}</span>
                        <span className="text-xs text-zinc-600">{timeAgo(event.created_at)}</span>
                      </li>
                    );
                  })}
                </ul>
              </section>
            ))}
          </div>
        )}

        {tab === 'insights' && (
          <div data-testid="tab-insights" className="space-y-3">
            {insights.length === 0 ? (
              <EmptyState title={t('noInsightsYet')} />
            ) : (
              insights.map((insight) => (
                <button
                  key={insight.id}
                  type="button"
                  data-testid="insight-card"
                  data-read={insight.read === true}
                  onClick={() => markRead(insight.id)}
                  className={`block w-full rounded-2xl border p-4 text-left ${
                    insight.read ? 'border-white/[0.05] bg-zinc-950/30' : 'border-white/[0.12] bg-zinc-900/60'
                  }`}
                >
                  <div className="mb-2 flex items-center gap-2">
                    <Chip text={insight.category} hue={CATEGORY_COLORS[insight.category]} />
                    <Chip text={insight.priority} hue={PRIORITY_COLORS[insight.priority]} />
                    {!insight.read && <span className="h-1.5 w-1.5 rounded-full bg-violet-400" />}
                    <span className="ml-auto text-[10px] text-zinc-600">
                      {new Date(timeOf(insight.generatedAt)).toLocaleDateString()}
                    </span>
                  </div>
                  <p className={`wrap-anywhere text-sm ${insight.read ? 'text-zinc-400' : 'text-white'}`} dir="auto">{insight.title}</p>
                  <p className="mt-1 wrap-anywhere text-xs text-zinc-500" dir="auto">{insight.body}</p>
                  {insight.action && <p dir="auto" className="mt-2 wrap-anywhere text-xs text-violet-300">{insight.action}</p>}
                </button>
              ))
            )}
          </div>
        )}

        {tab === 'recommendations' && (
          <div data-testid="tab-recommendations" className="space-y-3">
            {recommendations.length === 0 ? (
              <EmptyState title={t('noRecsTitle')} description={t('noRecsDesc')} />
            ) : (
              recommendations.map((rec) => (
                <div key={rec.id} data-testid="recommendation-card" className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
                  <div className="mb-2 flex items-center">
                    <Chip text={rec.type} hue={TYPE_COLORS[rec.type]} />
                    <span className="ml-auto text-[10px] text-zinc-500">{t('percentConfident', { confidence: rec.confidence })}</span>
                  </div>
                  <p className="wrap-anywhere text-sm text-white" dir="auto">{rec.title}</p>
                  <p className="mt-1 wrap-anywhere text-xs text-zinc-400" dir="auto">{rec.description}</p>
                  {rec.reasoning && <p dir="auto" className="mt-2 wrap-anywhere text-xs italic text-zinc-500">{rec.reasoning}</p>}
                </div>
              ))
            )}
          </div>
        )}

        {tab === 'skills' && (
          <div data-testid="tab-skills" className="space-y-3">
            {skillGaps.length === 0 ? (
              <EmptyState title={t('noSkillsTitle')} description={t('noSkillsDesc')} />
            ) : (
              skillGaps.map((gap) => {
                const width = skillProgress(gap.currentLevel, gap.targetLevel);
                const path = Array.isArray(gap.learningPath) ? gap.learningPath : [];
                return (
                  <div key={gap.id} data-testid="skill-gap" className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4">
                    <div className="flex items-start gap-2">
                      <p dir="auto" className="min-w-0 wrap-anywhere text-sm text-white">{gap.skillName}</p>
                      <span className={`ml-auto text-[10px] uppercase tracking-wider ${GAP_PRIORITY_TEXT[gap.priority] ?? 'text-zinc-400'}`}>
                        {String(gap.priority ?? '').toUpperCase()}
                      </span>
                    </div>
                    <div className="mt-1 flex flex-wrap items-center gap-1 wrap-anywhere text-xs text-zinc-500">
                      <span>{gap.currentLevel === 'none' ? t('notStarted') : gap.currentLevel}</span>
                      <span>{t('to')}</span>
                      <span>{gap.targetLevel}</span>
                      <span className="ml-auto">{gap.estimatedTime}</span>
                    </div>
                    <div className="mt-3 h-1 rounded-full bg-white/[0.05]">
                      <div data-testid="skill-bar" data-width={width} className="h-1 rounded-full bg-violet-400" style={{ width: `${width}%` }} />
                    </div>
                    {path.length > 0 && (
                      <div className="mt-3">
                        <p className="mb-1 text-[10px] uppercase tracking-widest text-zinc-600">{t('learningPath')}</p>
                        {path.map((step, i) => (
                          <p dir="auto" key={i} className="wrap-anywhere text-xs text-zinc-400">
                            · {step}
                          </p>
                        ))}
                      </div>
                    )}
                  </div>
                );
              })
            )}
          </div>
        )}
      </div>
    </main>
  );
}

export default InsightsPage;
