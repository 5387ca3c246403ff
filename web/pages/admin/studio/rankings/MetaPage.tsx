// The "Paid (Meta)" tab: the app-install campaign from Ads Manager for a chosen date range.

import { useEffect, useRef, useState } from 'react';
import { useCurrentLocale, useTranslator } from '../../../../shell/i18n';
import { fetchMetaSummary } from '../api';
import type { MetaBreakdownRow, MetaSummary } from '../types';
import { DATE_PRESETS, latestOnly, maskedAccount, money, percent2 } from './rankingsLogic';

/** The ad account of the campaign, a value of the deployment. */
export const META_AD_ACCOUNT_ID = import.meta.env.VORA_META_AD_ACCOUNT_ID || 'act_000000000000';

function Breakdown({ title, first, rows }: { title: string; first: string; rows: MetaBreakdownRow[] | undefined }) {
  const t = useTranslator('admin');
  if (!rows || rows.length === 0) return null;
  return (
    <section data-breakdown={first} className="rounded-xl border border-white/10 p-3 text-xs">
      <h3 className="mb-2 text-sm text-white">{title}</h3>
      <table className="w-full text-start">
        <thead className="text-white/40">
          <tr>
            {[first, t('ads.installs'), t('ads.cpi'), t('ads.spend'), t('ads.ctr')].map((h) => (
              <th key={h} className="py-1 text-start font-normal">{h}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={`${r.key}-${i}`} className={i % 2 === 1 ? 'bg-white/[0.03]' : undefined}>
              <td className="wrap-anywhere py-1 text-white/80">{r.key}</td>
              <td>{r.installs}</td>
              <td>{money(r.cpi)}</td>
              <td>{money(r.spend)}</td>
              <td>{percent2(r.ctr)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

export function MetaPanel() {
  const t = useTranslator('admin');
  const locale = useCurrentLocale();
  const [summary, setSummary] = useState<MetaSummary | undefined>();
  const [loading, setLoading] = useState(true);
  const [preset, setPreset] = useState('last_7d');
  const latest = useRef(latestOnly());

  // Only the answer to the latest load is shown: a slow answer for an earlier preset is dropped.
  const load = async (refresh: boolean, chosen: string) => {
    const current = latest.current.next();
    setLoading(true);
    const result = await fetchMetaSummary(refresh, chosen);
    if (!current()) return;
    setSummary(result);
    setLoading(false);
  };

  useEffect(() => {
    void load(false, 'last_7d');
  }, []);

  const totals = summary?.totals ?? {};
  const cards: Array<[string, string]> = [
    [t('ads.installs'), String(totals.installs ?? 0)],
    [t('ads.costPerInstall'), money(totals.cpi)],
    [t('ads.spend'), money(totals.spend)],
    [t('ads.ctr'), percent2(totals.ctr)],
  ];

  return (
    <div data-testid="meta-panel">
      <div className="flex flex-wrap items-start gap-2">
        <div className="min-w-0 flex-1">
          <h1 className="text-lg text-white">{t('ads.metaTitle')}</h1>
          <p className="mt-1 text-sm text-white/50">{t('ads.metaSubtitle', { account: maskedAccount(META_AD_ACCOUNT_ID) })}</p>
        </div>
        {DATE_PRESETS.map((p) => (
          <button key={p.value} type="button" data-preset={p.value} aria-pressed={preset === p.value}
            onClick={() => {
              setPreset(p.value);
              void load(false, p.value);
            }}
            className={`rounded px-2 py-1 text-xs ${preset === p.value ? 'bg-white text-black' : 'border border-white/20 text-white/70'}`}>
            {p.label ?? t('ads.presetAll')}
          </button>
        ))}
        <button type="button" data-refresh disabled={loading} onClick={() => void load(true, preset)}
          className="rounded border border-white/20 px-3 py-1 text-xs text-white/70 disabled:opacity-40">
          {loading ? t('ads.refreshing') : t('ads.refresh')}
        </button>
      </div>

      {loading && !summary ? (
        <p data-loading className="mt-6 text-sm text-white/50">{t('ads.loadingPaid')}</p>
      ) : summary?.configured ? (
        <>
          <div className="mt-4 grid grid-cols-2 gap-3 md:grid-cols-4">
            {cards.map(([label, value]) => (
              <div key={label} data-card={label} className="rounded-xl border border-white/10 p-3">
                <div className="text-[10px] uppercase tracking-widest text-white/40">{label}</div>
                <div data-value className="mt-1 text-xl text-white">{value}</div>
              </div>
            ))}
          </div>
          {!totals.adRows && <p data-no-delivery className="mt-3 text-sm text-white/50">{t('ads.noDelivery')}</p>}
          <div className="mt-4 grid gap-3 md:grid-cols-2">
            <Breakdown title={t('ads.byCountry')} first={t('ads.colCountry')} rows={summary.byCountry} />
            <Breakdown title={t('ads.byOs')} first={t('ads.colOs')} rows={summary.byOs} />
          </div>
          <div className="mt-3">
            <Breakdown title={t('ads.byCreative')} first={t('ads.colCreative')} rows={summary.byCreative} />
          </div>
          {summary.fetchedAt && (
            <p data-updated className="mt-3 text-[11px] text-white/35">
              {t('ads.updated', { time: new Date(summary.fetchedAt).toLocaleString(locale) })}
            </p>
          )}
        </>
      ) : (
        <div data-not-configured className="mt-6 rounded-xl border border-white/10 p-4 text-sm">
          <p className="text-white">{t('ads.connectToken')}</p>
          <p className="mt-1 wrap-anywhere text-white/50">{summary?.message || t('ads.setTokenHint')}</p>
        </div>
      )}
    </div>
  );
}

export function MetaPage() {
  return <MetaPanel />;
}

export default MetaPage;
