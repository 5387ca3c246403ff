// The console's shared widgets: cards, bars, badges and notices.

import type { ReactNode } from 'react';
import { useTranslator } from '../../shell/i18n';
import { formatCount, num, percent, trendOf } from './format';
import { RefreshButton } from './refresh';

export function MetricCard({ label, value, sub, accent = false, dim = false }: {
  label: string;
  value: number | string;
  sub?: string;
  accent?: boolean;
  dim?: boolean;
}) {
  const colour = accent ? 'text-emerald-400' : dim ? 'text-white/40' : 'text-white';
  return (
    <div data-card={label} className="rounded-xl border border-white/10 bg-white/[0.03] p-4">
      <div className="text-[10px] uppercase tracking-widest text-white/40">{label}</div>
      <div data-value className={`mt-1 wrap-anywhere text-2xl font-light ${colour}`}>
        {typeof value === 'number' ? formatCount(value) : value}
      </div>
      {sub && <div className="mt-1 wrap-anywhere text-xs text-white/35">{sub}</div>}
    </div>
  );
}

export function StatCard({ label, value, sub, trend, accentColor = '#ffffff' }: {
  label: string;
  value: number | string;
  sub?: string;
  trend?: ReactNode;
  accentColor?: string;
}) {
  return (
    <div data-card={label} className="rounded-xl border border-white/10 bg-white/[0.03] p-4">
      <div className="text-[10px] uppercase tracking-widest text-white/40">{label}</div>
      <div data-value className="mt-1 wrap-anywhere text-xl font-light" style={{ color: accentColor }}>
        {typeof value === 'number' ? formatCount(value) : value}
      </div>
      <div className="mt-1 flex items-center gap-2 text-xs text-white/35">
        {sub && <span className="min-w-0 wrap-anywhere">{sub}</span>}
        {trend}
      </div>
    </div>
  );
}

export function TrendBadge({ current, prev }: { current: number; prev: number | null | undefined }) {
  const t = useTranslator('adminShared');
  const trend = trendOf(current, prev);
  switch (trend.kind) {
    case 'none':
      return null;
    case 'zero':
      return <span data-trend className="text-white/40">--</span>;
    case 'new':
      return <span data-trend className="text-emerald-400">{t('trendNew')}</span>;
    case 'up':
      return <span data-trend className="text-emerald-400">+{trend.abs}%</span>;
    case 'down':
      return <span data-trend className="text-red-400">{t('trendDown', { abs: trend.abs })}</span>;
    default:
      return <span data-trend className="text-white/40">{t('trendFlat')}</span>;
  }
}

export function CountBar({ name, count, max }: { name: string; count: number; max: number }) {
  return (
    <div data-bar={name} className="flex items-center gap-3 text-xs">
      <span className="w-40 shrink-0 truncate font-mono text-white/70">{name}</span>
      <div className="h-1 flex-1 rounded bg-white/5">
        <div className="h-1 rounded bg-blue-400" style={{ width: `${percent(count, max)}%` }} />
      </div>
      <span className="w-14 text-end text-white/60">{formatCount(count)}</span>
    </div>
  );
}

export function PercentBar({ label, value, total, accent = '#34d399' }: { label: string; value: number; total: number; accent?: string }) {
  const p = percent(value, total);
  return (
    <div data-bar={label} className="flex items-center gap-3 text-xs">
      <span className="w-40 shrink-0 truncate text-white/70">{label}</span>
      <div className="h-1 flex-1 rounded bg-white/5">
        <div className="h-1 rounded transition-[width] duration-700" style={{ width: `${p}%`, background: accent }} />
      </div>
      <span className="w-14 text-end text-white/60">{formatCount(num(value))}</span>
      <span data-percent className="w-10 text-end text-white/40">{p}%</span>
    </div>
  );
}

export function AdminSkeleton() {
  return (
    <div data-testid="admin-skeleton" className="space-y-3">
      {Array.from({ length: 6 }, (_, i) => (
        <div key={i} className="h-8 animate-pulse rounded bg-white/5" />
      ))}
    </div>
  );
}

export function FunnelStateBadge({ row }: { row: { chat_started?: unknown } }) {
  const t = useTranslator('adminShared');
  return row.chat_started === true ? (
    <span className="rounded-full bg-blue-500/15 px-2 py-0.5 text-[10px] text-blue-300">{t('stateChatted')}</span>
  ) : (
    <span className="rounded-full bg-white/10 px-2 py-0.5 text-[10px] text-white/50">{t('stateVisited')}</span>
  );
}

export function eventColor(name: string): string {
  if (name === 'message_sent') return 'text-emerald-400';
  if (name === 'chat_started') return 'text-blue-400';
  return 'text-white/50';
}

export function EmptyNotice({ message }: { message: string }) {
  return <div data-testid="admin-empty" className="rounded-xl border border-white/10 p-6 text-sm text-white/40">{message}</div>;
}

export function ErrorNotice({ message }: { message: string }) {
  const t = useTranslator('adminShared');
  return (
    <div data-testid="admin-error" className="wrap-anywhere rounded-xl border border-red-500/30 p-6 text-sm text-red-400">
      <p>{message}</p>
      <p className="mt-2 text-xs text-red-400/70">{t('errorHint')}</p>
    </div>
  );
}

/** Section heading with an optional range note. */
export function SectionHeading({ title, note }: { title: string; note?: string }) {
  return (
    <h2 className="mb-3 mt-10 text-[10px] uppercase tracking-widest text-white/50">
      {title}
      {note && <span className="ms-2 normal-case tracking-normal text-white/30">{note}</span>}
    </h2>
  );
}

/** A page header: label and note, the row count in large type, and the refresh button. */
export function PageHeader({ label, note, count, children }: { label: string; note?: string; count?: number; children?: ReactNode }) {
  const t = useTranslator('admin');
  return (
    <div className="mb-6 flex items-end justify-between gap-4">
      <div>
        <div className="text-[10px] uppercase tracking-widest text-white/50">
          {label}
          {note && <span className="ms-2 normal-case tracking-normal text-white/30">{note}</span>}
        </div>
        {count !== undefined && (
          <div data-testid="admin-count" className="mt-1 text-3xl font-light text-white">
            {formatCount(count)}
          </div>
        )}
        {children}
      </div>
      <RefreshButton label={t('button.refresh')} busyLabel={t('button.refreshing')} />
    </div>
  );
}
