// Refreshing the console's data in place. The pages load through useAdminData; AutoRefresh and
// RefreshButton ask every mounted page to load again. The document is never reloaded, so the
// always-mounted talk page (and a meeting it is running) survives a refresh.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { authFetch } from '../../shell/api';

interface RefreshState {
  generation: number;
  busy: boolean;
  refresh(): void;
  begin(): () => void;
}

const RefreshContext = createContext<RefreshState | null>(null);

export function AdminRefreshProvider({ children }: { children: ReactNode }) {
  const [generation, setGeneration] = useState(0);
  const [pending, setPending] = useState(0);
  const refresh = useCallback(() => setGeneration((g) => g + 1), []);
  const begin = useCallback(() => {
    setPending((n) => n + 1);
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      setPending((n) => n - 1);
    };
  }, []);
  const value = useMemo(() => ({ generation, busy: pending > 0, refresh, begin }), [generation, pending, refresh, begin]);
  return <RefreshContext.Provider value={value}>{children}</RefreshContext.Provider>;
}

function useRefresh(): RefreshState {
  const state = useContext(RefreshContext);
  if (!state) throw new Error('admin pages render inside AdminRefreshProvider');
  return state;
}

export interface AdminData<T> {
  data: T | null;
  loading: boolean;
  failed: boolean;
}

/**
 * GET `path` through the API client when the page mounts and on every refresh. The first load
 * shows the skeleton; later loads keep the figures on screen until the new ones arrive, and an
 * answer that arrives after a newer request has started is dropped. `accept` turns the parsed
 * body into the page's data, or null when it does not have the expected shape.
 */
export function useAdminData<T>(path: string, accept: (body: unknown) => T | null): AdminData<T> {
  const { generation, begin } = useRefresh();
  const [state, setState] = useState<AdminData<T>>({ data: null, loading: true, failed: false });
  const acceptRef = useRef(accept);
  acceptRef.current = accept;
  const latest = useRef(0);

  useEffect(() => {
    const id = ++latest.current;
    const end = begin();
    let live = true;
    void (async () => {
      let data: T | null = null;
      try {
        const res = await authFetch(path);
        if (res.ok) data = acceptRef.current(await res.json());
      } catch {
        data = null;
      }
      if (live && id === latest.current) setState({ data, loading: false, failed: data === null });
      end();
    })();
    return () => {
      live = false;
      end();
    };
  }, [path, generation, begin]);

  return state;
}

/** Asks the console to load its figures again every `ms` milliseconds while mounted. */
export function AutoRefresh({ ms = 30_000 }: { ms?: number }) {
  const { refresh } = useRefresh();
  useEffect(() => {
    const timer = setInterval(refresh, ms);
    return () => clearInterval(timer);
  }, [ms, refresh]);
  return null;
}

export function RefreshButton({ label, busyLabel }: { label: string; busyLabel: string }) {
  const { refresh, busy } = useRefresh();
  const [clicked, setClicked] = useState(false);
  const showBusy = clicked && busy;
  useEffect(() => {
    if (clicked && !busy) setClicked(false);
  }, [clicked, busy]);
  return (
    <button
      type="button"
      data-testid="admin-refresh"
      disabled={showBusy}
      onClick={() => {
        setClicked(true);
        refresh();
      }}
      className="rounded-md border border-white/10 px-3 py-1 text-xs text-white/60 hover:text-white disabled:opacity-50"
    >
      {showBusy ? busyLabel : label}
    </button>
  );
}

/** The list of a JSON answer, or null when the answer is not a list. */
export function acceptList<T>(body: unknown): T[] | null {
  return Array.isArray(body) ? (body as T[]) : null;
}

/** The object of a JSON answer, or null when it is not one. */
export function acceptObject<T>(body: unknown): T | null {
  return body && typeof body === 'object' && !Array.isArray(body) ? (body as T) : null;
}
