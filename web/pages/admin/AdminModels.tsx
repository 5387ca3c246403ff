import { useTranslator } from '../../shell/i18n';
import { formatCount, num, percent, providerTotals } from './format';
import { acceptObject, AutoRefresh, useAdminData } from './refresh';
import { listOf, type AdminStats } from './types';
import { AdminSkeleton, ErrorNotice, MetricCard, PageHeader, PercentBar, SectionHeading } from './widgets';

export const PROVIDER_COLORS: Readonly<Record<string, string>> = { anthropic: '#a78bfa', google: '#60a5fa', openrouter: '#fb923c' };
const GREY = '#9ca3af';
const colourOf = (provider: string) => (Object.hasOwn(PROVIDER_COLORS, provider) ? PROVIDER_COLORS[provider]! : GREY);

/** Language-model calls by provider and model, and tool calls, of the last 7 days. */
export default function AdminModels() {
  const t = useTranslator('adminModels');
  const { data: s, loading } = useAdminData('/admin/stats', acceptObject<AdminStats>);
  if (loading) return <AdminSkeleton />;
  if (!s) return <ErrorNotice message={t('failedStats')} />;
  const models = listOf<{ provider: string; model: string; count: number }>(s.model_usage_7d);
  const tools = listOf<{ tool: string; count: number }>(s.tool_usage_7d);
  const modelCalls = models.reduce((sum, r) => sum + num(r.count), 0);
  const toolCalls = tools.reduce((sum, r) => sum + num(r.count), 0);
  const providers = providerTotals(models);
  return (
    <div data-testid="admin-models">
      <AutoRefresh ms={30_000} />
      <PageHeader label={t('overview')} note={t('last7Days')} />
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <MetricCard label={t('modelCalls')} value={modelCalls} sub={t('allProviders')} accent={modelCalls > 0} />
        <MetricCard label={t('toolCalls')} value={toolCalls} sub={t('allTools')} accent={toolCalls > 0} />
        <MetricCard label={t('modelsUsed')} value={models.length} sub={t('distinctModels')} />
        <MetricCard label={t('providers')} value={providers.length} sub={t('distinctProviders')} />
      </div>
      {providers.length > 0 && (
        <>
          <SectionHeading title={t('byProvider')} note={t('last7Days')} />
          <div className="space-y-2">
            {providers.map(([provider, total]) => (
              <PercentBar key={provider} label={provider} value={total} total={modelCalls} accent={colourOf(provider)} />
            ))}
          </div>
        </>
      )}
      {models.length > 0 && (
        <>
          <SectionHeading title={t('byModel')} note={t('last7Days')} />
          <div className="space-y-2">
            {models.map((r, i) => (
              <div key={`${r.provider}-${r.model}-${i}`} data-model={r.model} className="flex items-center gap-3 text-xs">
                <span className="w-48 shrink-0">
                  <span dir="auto" className="block truncate text-white/80">{r.model}</span>
                  <span dir="auto" className="block truncate text-[10px] text-white/35">{r.provider}</span>
                </span>
                <div className="h-1 flex-1 rounded bg-white/5">
                  <div className="h-1 rounded transition-[width] duration-700" style={{ width: `${percent(r.count, modelCalls)}%`, background: colourOf(r.provider) }} />
                </div>
                <span className="w-14 text-end text-white/60">{formatCount(num(r.count))}</span>
                <span data-percent className="w-10 text-end text-white/40">{percent(r.count, modelCalls)}%</span>
              </div>
            ))}
          </div>
        </>
      )}
      {tools.length > 0 && (
        <>
          <SectionHeading title={t('toolUse')} note={t('last7Days')} />
          <div className="space-y-2">
            {tools.map((r) => (
              <PercentBar key={r.tool} label={String(r.tool).replaceAll('_', ' ')} value={num(r.count)} total={toolCalls} accent="#a78bfa" />
            ))}
          </div>
        </>
      )}
      {models.length === 0 && tools.length === 0 && (
        <div className="mt-8 rounded-xl border border-white/10 p-6 text-sm">
          <p className="text-white/60">{t('noUsage')}</p>
          <p className="mt-1 text-xs text-white/35">{t('noUsageHint')}</p>
        </div>
      )}
      <p className="mt-10 text-xs text-white/30">{t('autoRefresh')}</p>
    </div>
  );
}
