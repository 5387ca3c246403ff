// List widgets shared by the studio's Review, Publish and Ads pages: paging, filter drop-downs,
// distinct option lists and compact numbers.

import { useCallback, useState } from 'react';

export const PAGE_SIZE = 50;

export interface Paged<T> {
  page: number;
  setPage: (page: number) => void;
  pageCount: number;
  total: number;
  pageItems: T[];
}

/** 50 items to a page; the page returns to the first whenever `filterKey` changes. */
export function usePaged<T>(items: readonly T[], filterKey: string): Paged<T> {
  const [stored, setStored] = useState({ key: filterKey, page: 0 });
  const total = items.length;
  const pageCount = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const storedPage = stored.key === filterKey ? stored.page : 0;
  const page = Math.max(0, Math.min(storedPage, pageCount - 1));
  const setPage = useCallback((next: number) => setStored({ key: filterKey, page: next }), [filterKey]);
  return { page, setPage, pageCount, total, pageItems: items.slice(page * PAGE_SIZE, page * PAGE_SIZE + PAGE_SIZE) };
}

export function Pager({ page, pageCount, total, onPage, unit = 'items' }: {
  page: number;
  pageCount: number;
  total: number;
  onPage: (page: number) => void;
  unit?: string;
}) {
  if (pageCount <= 1) return null;
  const first = page * PAGE_SIZE + 1;
  const last = Math.min(total, (page + 1) * PAGE_SIZE);
  const button = 'rounded border border-white/15 px-2 py-0.5 text-white/70 hover:border-white/40 disabled:opacity-30';
  return (
    <div data-testid="studio-pager" className="mt-4 flex items-center justify-between text-xs text-white/50">
      <span data-range>{`${first}–${last} of ${total} ${unit}`}</span>
      <span className="flex items-center gap-2">
        <button type="button" className={button} disabled={page <= 0} onClick={() => onPage(page - 1)}>
          Prev
        </button>
        <span data-page>{`${page + 1} / ${pageCount}`}</span>
        <button type="button" className={button} disabled={page >= pageCount - 1} onClick={() => onPage(page + 1)}>
          Next
        </button>
      </span>
    </div>
  );
}

function capitalised(text: string): string {
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : text;
}

export function FilterSelect({ value, onChange, allLabel, options, name }: {
  value: string;
  onChange: (value: string) => void;
  allLabel: string;
  options: ReadonlyArray<{ value: string; label: string }>;
  /** Names the drop-down for tests and assistive technology. */
  name?: string;
}) {
  return (
    <select
      data-filter={name}
      aria-label={name ? allLabel : undefined}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      className="min-w-0 max-w-[14rem] rounded border border-white/15 bg-black px-2 py-1 text-xs text-white/80"
    >
      <option value="">{allLabel}</option>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {capitalised(o.label)}
        </option>
      ))}
    </select>
  );
}

/** The selector's values without empty ones and duplicates, in plain character-code order. */
export function distinctSorted<T>(items: readonly T[], select: (item: T) => string | undefined | null): string[] {
  const seen = new Set<string>();
  for (const item of items) {
    const value = select(item);
    if (value) seen.add(value);
  }
  return [...seen].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

function scaled(n: number, unit: number, suffix: string): string {
  return `${(n / unit).toFixed(1).replace(/\.0$/, '')}${suffix}`;
}

/** 1,500 → "1.5k", 2,000 → "2k", 3,400,000 → "3.4M", 999.4 → "999". */
export function compactNumber(n: number): string {
  const value = Number.isFinite(n) ? n : 0;
  // rounded first, so 999.5 reads "1k" rather than "1000"
  const rounded = Math.abs(value) < 1000 ? Math.round(value) : value;
  if (Math.abs(rounded) >= 1_000_000) return scaled(rounded, 1_000_000, 'M');
  if (Math.abs(rounded) >= 1000) return scaled(rounded, 1000, 'k');
  return String(rounded);
}
