import { useTranslator } from '../../shell/i18n';
import { averageTurns, num } from './format';
import { acceptObject, AutoRefresh, useAdminData } from './refresh';
import { listOf, type AdminStats } from './types';
import { AdminSkeleton, CountBar, ErrorNotice, MetricCard, PageHeader, PercentBar, SectionHeading, StatCard, TrendBadge } from './widgets';

const FUNNEL_GREENS = ['#10b981', '#34d399', '#6ee7b7', '#a7f3d0'];
const VIOLET = '#a78bfa';

const optional = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

/** The console's index: the product's health from one statistics record. */
export default function AdminOverview() {
  const t = useTranslator('adminOverview');
  const { data: s, loading } = useAdminData('/admin/stats', acceptObject<AdminStats>);
  if (loading) return <AdminSkeleton />;
  if (!s) return <ErrorNotice message={t('failedStats')} />;

  const avg = averageTurns(s.messages_per_session, s.messages_7d, s.sessions_7d);
  const active = optional(s.active_users_7d) ?? num(s.identified_sessions_7d);
  const events = listOf<{ name: string; count: number }>(s.top_events_7d);
  const tools = listOf<{ tool: string; count: number }>(s.tool_usage_7d);
  const funnel = listOf<{ step: string; count: number }>(s.web_to_app_funnel);
  const toolTotal = tools.reduce((sum, r) => sum + num(r.count), 0);
  const grid = 'grid grid-cols-2 gap-3 lg:grid-cols-4';

  return (
    <div data-testid="admin-overview">
      <AutoRefresh ms={30_000} />
      <PageHeader label={t('keyMetrics')} note={t('keyMetricsRange')} />
      <div className={grid}>
        <StatCard label={t('totalUsers')} value={num(s.users_total)} sub={t('allTime')} />
        <StatCard
          label={t('activeUsers')}
          value={active}
          sub={t('signedIn7d')}
          accentColor="#34d399"
          trend={<TrendBadge current={active} prev={optional(s.active_users_7d_prev)} />}
        />
        <StatCard
          label={t('conversations')}
          value={num(s.sessions_7d)}
          sub={t('sessions7d')}
          trend={<TrendBadge current={num(s.sessions_7d)} prev={optional(s.sessions_7d_prev)} />}
        />
        <StatCard
          label={t('avgTurns')}
          value={avg.text}
          sub={t('messagesPerSession7d')}
          trend={<TrendBadge current={avg.value} prev={optional(s.messages_per_session_prev)} />}
        />
      </div>

      {events.length > 0 && (
        <>
          <SectionHeading title={t('topEvents')} note={t('last7Days')} />
          <div className="space-y-2">
            {events.map((e) => (
              <CountBar key={e.name} name={e.name} count={num(e.count)} max={num(events[0]?.count)} />
            ))}
          </div>
        </>
      )}

      <SectionHeading title={t('users')} />
      <div className={grid}>
        <MetricCard label={t('total')} value={num(s.users_total)} sub={t('allTime')} />
        <MetricCard label={t('new')} value={num(s.users_7d)} sub={t('last7Days')} accent={num(s.users_7d) > 0} />
      </div>

      <SectionHeading title={t('activity')} />
      <div className={grid}>
        <MetricCard label={t('sessions')} value={num(s.sessions_today)} sub={t('today')} />
        <MetricCard label={t('sessions')} value={num(s.sessions_7d)} sub={t('last7Days')} />
        <MetricCard label={t('messages')} value={num(s.messages_today)} sub={t('today')} />
        <MetricCard label={t('messages')} value={num(s.messages_7d)} sub={t('last7Days')} />
        <MetricCard label={t('chatStarted')} value={num(s.chat_started_today)} sub={t('today')} />
        <MetricCard label={t('avgDepth')} value={avg.text} sub={t('messagesPerSession7d')} />
        <MetricCard label={t('identified')} value={num(s.identified_sessions_7d)} sub={t('signedInSessions7d')} accent />
        <MetricCard label={t('anonymous')} value={num(s.anonymous_sessions_7d)} sub={t('noAccount7d')} dim />
      </div>

      <SectionHeading title={t('data')} />
      <div className={grid}>
        <MetricCard label={t('conversations')} value={num(s.conversations_total)} sub={t('turnsSynced')} />
        <MetricCard label={t('documents')} value={num(s.documents_total)} sub={t('generated')} />
      </div>

      {tools.length > 0 && (
        <>
          <SectionHeading title={t('toolUse')} note={t('last7Days')} />
          <div className="space-y-2">
            {tools.map((r) => (
              <PercentBar key={r.tool} label={String(r.tool).replaceAll('_', ' ')} value={num(r.count)} total={toolTotal} accent={VIOLET} />
            ))}
          </div>
        </>
      )}

      {funnel.length > 0 && (
        <>
          <SectionHeading title={t('conversionFunnel')} note={t('last7Days')} />
          <div className="space-y-2">
            {funnel.map((r, i) => (
              <PercentBar key={`${i}-${r.step}`} label={r.step} value={num(r.count)} total={num(funnel[0]?.count)} accent={FUNNEL_GREENS[i % 4]} />
            ))}
          </div>
        </>
      )}

      <p className="mt-10 text-xs text-white/30">{t('autoRefresh')}</p>
    </div>
  );
}
