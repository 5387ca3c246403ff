// The Rankings tab: published variants in the backend's engagement order, the lever values that
// lift results, and the way back to the Brief tab with "Learn from results" on.

import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { useTranslator } from '../../../../shell/i18n';
import { variantVideoUrl } from '../api';
import { useAdStudioRoot, useAdStudioStore } from '../store';
import { compactNumber } from '../widgets';
import { latestFetchedAt, leverGroups, liftBar, shortPlatform } from './rankingsLogic';

export function RankingsPanel({ onMakeMore }: { onMakeMore: () => void }) {
  const t = useTranslator('rankingsPanel');
  const { root, revalState } = useAdStudioRoot();
  const { rankings, loadRankings } = useAdStudioStore();
  useEffect(() => {
    void loadRankings();
  }, []);
  const rows = rankings?.rows ?? [];
  const lever = rankings?.leverStats;
  const loading = revalState === 'loading' || !rankings;
  const updated = latestFetchedAt(rows);
  const showLift = !!lever && lever.sampleSize > 0 && Object.keys(lever.levers ?? {}).length > 0;

  return (
    <div data-testid="rankings-panel">
      <div className="flex flex-wrap items-start gap-2">
        <div className="min-w-0 flex-1">
          <h1 className="text-lg text-white">{t('heading')}</h1>
          <p className="mt-1 text-sm text-white/50">{t('subheading')}</p>
        </div>
        {rows.some((r) => r.score > 0) && (
          <button type="button" data-make-more onClick={onMakeMore} className="rounded bg-amber-400 px-3 py-1 text-xs text-black">
            {t('makeMore')}
          </button>
        )}
        <button type="button" data-refresh title={t('refreshTitle')} disabled={loading} onClick={() => void loadRankings(true)}
          className="rounded border border-white/20 px-3 py-1 text-xs text-white/70 disabled:opacity-40">
          {loading ? t('loading') : t('refresh')}
        </button>
      </div>
      {updated && (
        <p data-updated className="mt-1 text-[11px] text-white/35">{t('cachedUpdated', { time: new Date(updated).toLocaleTimeString() })}</p>
      )}

      {showLift && (
        <section data-lift-box className="mt-4 rounded-xl border border-white/10 bg-white/[0.03] p-4">
          <div className="flex items-baseline gap-2">
            <h2 className="text-sm text-white">{t('whatsWinning')}</h2>
            <span className="text-[11px] text-white/40">{t('perLeverLift', { count: lever!.sampleSize })}</span>
          </div>
          {leverGroups(lever!.levers).map((g) => (
            <div key={g.key} data-lever={g.key} className="mt-3">
              <div className="text-[10px] uppercase tracking-widest text-white/40">{g.label}</div>
              {g.lifts.map((l, i) => {
                const bar = liftBar(l.lift);
                const [barClass, textClass] = bar.positive ? ["bg-emerald-400", "text-emerald-300"] : ["bg-red-400", "text-red-300"];
                return (
                  <div key={`${l.value}-${i}`} data-lift={l.value} className="mt-1 flex items-center gap-2 text-xs">
                    <span title={l.value} className="w-32 truncate text-white/70">{l.value}</span>
                    <span className="relative h-2 flex-1 rounded bg-white/5">
                      <span data-bar style={{ width: `${bar.width}%` }} className={`absolute inset-y-0 start-0 rounded ${barClass}`} />
                    </span>
                    <span data-lift-text className={`w-14 text-end ${textClass}`}>{bar.text}</span>
                    <span title={t('adsCount', { count: l.count })} className="w-8 text-end text-white/35">{l.count}</span>
                  </div>
                );
              })}
            </div>
          ))}
        </section>
      )}

      {rows.length === 0 ? (
        <p data-no-published className="mt-6 text-sm text-white/50">{t('noPublished')}</p>
      ) : (
        <ol className="mt-4 flex flex-col gap-2">
          {rows.map((row, i) => {
            const variant = root.variants.find((v) => v.id === row.variantId);
            const top = i === 0 && row.score > 0;
            const video = variant ? variantVideoUrl(variant) : undefined;
            return (
              <li key={row.variantId} data-row={row.variantId} data-top={top || undefined}
                className={`flex items-center gap-3 rounded-xl border p-3 text-xs ${top ? 'border-amber-400/40 bg-amber-400/5' : 'border-white/10 bg-white/[0.03]'}`}>
                <span className="w-5 text-white/40">{i + 1}</span>
                {video ? (
                  <video data-thumb src={`${video}#t=2`} muted preload="metadata" className="h-12 w-12 rounded object-cover" />
                ) : (
                  <span data-thumb-empty className="h-12 w-12 rounded bg-white/5" />
                )}
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-1">
                    {variant?.hookType && <span className="min-w-0 wrap-anywhere rounded bg-white/10 px-1.5 py-0.5 text-white/60">{variant.hookType}</span>}
                    {top && <span className="text-amber-300">{t('top')}</span>}
                  </div>
                  <div dir="auto" data-row-text className="truncate text-sm text-white">{variant?.title || variant?.script || row.variantId}</div>
                  <div className="mt-1 flex flex-wrap gap-1">
                    {(row.perPlatform ?? []).filter((p) => p.views || p.reach || p.likes).map((p) => (
                      <span key={p.platform} data-chip={p.platform} className="rounded bg-white/5 px-1.5 py-0.5 text-white/60">
                        {shortPlatform(p.platform)} {compactNumber(p.views)}
                        {p.reach === 0 && <span className="text-amber-300"> {t('zeroReach')}</span>}
                      </span>
                    ))}
                  </div>
                </div>
                <div className="flex gap-3 text-white/60">
                  <span>{compactNumber(row.views)} {t('metricViews')}</span>
                  <span className={row.reach === 0 ? 'text-amber-300' : undefined}>{compactNumber(row.reach)} {t('metricReach')}</span>
                  <span>{row.engagementRate}% {t('metricEng')}</span>
                  {row.spend > 0 && <span>${row.spend.toFixed(2)} {t('metricSpend')}</span>}
                </div>
                <div className="text-center">
                  <div data-score className="text-lg text-white">{compactNumber(row.score)}</div>
                  <div className="text-[10px] text-white/40">{t('score')}</div>
                </div>
              </li>
            );
          })}
        </ol>
      )}
    </div>
  );
}

export function RankingsPage() {
  const navigate = useNavigate();
  return <RankingsPanel onMakeMore={() => void navigate('/admin/ads?bias=1')} />;
}

export default RankingsPage;
