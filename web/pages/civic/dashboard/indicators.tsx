// The economy section's cards: each indicator's latest value formatted by its unit, its year,
// a short note, and behind the text a small chart of its history with a dashed projection.

export interface MacroIndicator {
  code: string;
  label: string;
  unit: string;
  latest: number | null;
  latest_year: number | null;
  series: Array<{ year: number; value: number | null }>;
  projection?: number | null;
}

export const INDICATOR_NOTES: Readonly<Record<string, string>> = {
  'NY.GDP.MKTP.CD': 'Total yearly economic output.',
  'NY.GDP.MKTP.KD.ZG': 'How fast the economy grew.',
  'FP.CPI.TOTL.ZG': 'How fast prices are rising.',
  'SL.UEM.TOTL.ZS': 'Share of workers without a job.',
  'GC.DOD.TOTL.GD.ZS': 'Govt debt vs. economy size.',
  'NE.TRD.GNFS.ZS': 'Imports plus exports vs. economy size.',
};

export function formatIndicator(value: number | null | undefined, unit: string): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  if (unit === 'US$') {
    const a = Math.abs(value);
    if (a >= 1e12) return `$ ${(value / 1e12).toFixed(1)}T`;
    if (a >= 1e9) return `$ ${(value / 1e9).toFixed(1)}B`;
    if (a >= 1e6) return `$ ${(value / 1e6).toFixed(1)}M`;
    return `$ ${Math.round(value).toLocaleString()}`;
  }
  if (unit.includes('%')) return `${value.toFixed(1)}%`;
  return value.toLocaleString();
}

export interface SparklineGeometry {
  /** The polyline's points, "x,y" with one decimal each, blank-separated. */
  line: string;
  /** The filled area below the line. */
  area: string;
  /** The dashed segment from the last point to the projection, when there is one. */
  projection: { x1: number; y1: number; x2: number; y2: number } | null;
  gradientId: string;
}

const W = 100;
const H = 40;

const one = (n: number) => n.toFixed(1);

/** The chart's geometry in a 100 × 40 box, or null with fewer than two values. */
export function sparklineGeometry(indicator: MacroIndicator): SparklineGeometry | null {
  const points = indicator.series.filter(
    (p): p is { year: number; value: number } => typeof p.value === 'number' && Number.isFinite(p.value),
  );
  if (points.length < 2) return null;
  const last = points[points.length - 1]!;
  const projected =
    typeof indicator.projection === 'number' && Number.isFinite(indicator.projection)
      ? { year: last.year + 1, value: indicator.projection }
      : null;
  const all = projected ? [...points, projected] : points;
  const years = all.map((p) => p.year);
  const values = all.map((p) => p.value);
  const minYear = Math.min(...years);
  const minValue = Math.min(...values);
  const yearSpan = Math.max(...years) - minYear || 1;
  const valueSpan = Math.max(...values) - minValue || 1;
  const x = (year: number) => ((year - minYear) / yearSpan) * W;
  const y = (value: number) => H - 3 - ((value - minValue) / valueSpan) * (H - 6);
  const line = points.map((p) => `${one(x(p.year))},${one(y(p.value))}`).join(' ');
  const area = `0,${H} ${line} ${one(x(last.year))},${H}`;
  return {
    line,
    area,
    projection: projected
      ? { x1: x(last.year), y1: y(last.value), x2: x(projected.year), y2: y(projected.value) }
      : null,
    gradientId: `spark-${indicator.code.replace(/[^A-Za-z0-9]/g, '')}`,
  };
}

export function Sparkline({ indicator }: { indicator: MacroIndicator }) {
  const g = sparklineGeometry(indicator);
  if (!g) return null;
  return (
    <svg
      viewBox={`0 0 ${W} ${H}`}
      preserveAspectRatio="none"
      aria-hidden="true"
      className="absolute inset-x-0 bottom-0 h-3/5 w-full text-zinc-500 pointer-events-none"
      data-testid="sparkline"
    >
      <defs>
        <linearGradient id={g.gradientId} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="currentColor" stopOpacity={0.3} />
          <stop offset="100%" stopColor="currentColor" stopOpacity={0} />
        </linearGradient>
      </defs>
      <polygon points={g.area} fill={`url(#${g.gradientId})`} />
      <polyline
        points={g.line}
        fill="none"
        stroke="currentColor"
        strokeOpacity={0.55}
        strokeWidth={1.5}
        vectorEffect="non-scaling-stroke"
        strokeLinejoin="round"
        strokeLinecap="round"
      />
      {g.projection ? (
        <line
          {...g.projection}
          stroke="currentColor"
          strokeOpacity={0.3}
          strokeWidth={1.5}
          vectorEffect="non-scaling-stroke"
          strokeDasharray="2 2"
          data-testid="sparkline-projection"
        />
      ) : null}
    </svg>
  );
}

export function IndicatorCard({ indicator }: { indicator: MacroIndicator }) {
  const note = INDICATOR_NOTES[indicator.code];
  return (
    <div className="relative overflow-hidden rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4 min-h-28" data-testid="indicator-card">
      <Sparkline indicator={indicator} />
      <div className="relative">
        <div className="flex items-start justify-between gap-2 text-xs text-zinc-400">
          <span className="min-w-0 wrap-anywhere">
            <bdi>{indicator.label}</bdi>
          </span>
          {indicator.latest_year !== null && indicator.latest_year !== undefined ? <span>{indicator.latest_year}</span> : null}
        </div>
        <p className="mt-2 wrap-anywhere text-2xl font-light text-white" data-testid="indicator-value">
          <bdi dir="ltr">{formatIndicator(indicator.latest, indicator.unit)}</bdi>
        </p>
        {note ? (
          <p className="mt-1 text-xs text-zinc-500" data-testid="indicator-note">
            <bdi>{note}</bdi>
          </p>
        ) : null}
      </div>
    </div>
  );
}

/** Indicators that have a latest value, in the order received. */
export function shownIndicators(list: readonly MacroIndicator[]): MacroIndicator[] {
  return list.filter((i) => typeof i.latest === 'number' && Number.isFinite(i.latest));
}
