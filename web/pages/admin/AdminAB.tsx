import { abLeaders, formatCount, groupExperiments, num, type AbRow } from './format';
import { acceptList, useAdminData } from './refresh';
import { AdminSkeleton, PageHeader } from './widgets';

/** A/B results: per experiment its variants, the leader by click-through rate marked. */
export default function AdminAB() {
  const { data, loading } = useAdminData('/admin/ab', acceptList<AbRow>);
  if (loading) return <AdminSkeleton />;
  const experiments = groupExperiments(data ?? []);
  return (
    <div data-testid="admin-ab">
      <PageHeader label="A/B Tests" count={experiments.length} />
      {experiments.length === 0 && <p className="text-sm text-white/40">No A/B data yet. Impressions are tracked when visitors land on the page.</p>}
      {experiments.map(([experiment, rows]) => {
        const { leading, margin } = abLeaders(rows);
        return (
          <section key={experiment} data-experiment={experiment} className="mb-8">
            <h2 className="mb-2 wrap-anywhere text-[10px] uppercase tracking-widest text-white/50">{experiment}</h2>
            <div className="divide-y divide-white/5 rounded-xl border border-white/10">
              {rows.map((row, i) => {
                const lead = leading[i] ?? false;
                const ctr = num(row.ctr);
                return (
                  <div
                    key={`${row.variant}-${i}`}
                    data-variant={row.variant}
                    data-leading={lead ? 'true' : 'false'}
                    className={`flex flex-wrap items-center gap-6 px-4 py-3 text-xs ${lead ? 'border-s-2 border-emerald-400 bg-emerald-500/5' : ''}`}
                  >
                    <span className="w-32 wrap-anywhere text-white">
                      Variant {row.variant}
                      {lead && <span className="ms-2 rounded-full bg-emerald-500/20 px-2 py-0.5 text-[10px] text-emerald-300">leading</span>}
                    </span>
                    <span>
                      <span className="block text-[10px] text-white/40">Impressions</span>
                      {formatCount(row.impressions)}
                    </span>
                    <span>
                      <span className="block text-[10px] text-white/40">Clicks</span>
                      {formatCount(row.clicks)}
                    </span>
                    <span data-ctr className={lead ? 'text-emerald-400' : ''}>
                      <span className="block text-[10px] text-white/40">CTR</span>
                      {ctr.toFixed(1)}%{lead && margin > 0 ? ` +${margin.toFixed(1)}pp` : ''}
                    </span>
                    <div className="h-1 min-w-24 flex-1 rounded bg-white/5">
                      <div className={`h-1 rounded ${lead ? 'bg-emerald-400' : 'bg-white/30'}`} style={{ width: `${Math.min(100, Math.max(0, ctr))}%` }} />
                    </div>
                  </div>
                );
              })}
            </div>
          </section>
        );
      })}
      <p className="mt-8 text-xs text-white/30">
        Winner is promoted by updating the default variant in <code className="text-white/50">lib/ab</code>.
      </p>
    </div>
  );
}
