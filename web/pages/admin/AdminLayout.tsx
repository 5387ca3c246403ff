import { useCallback, useEffect, useState } from 'react';
import { NavLink, Outlet, useLocation, useNavigate } from 'react-router';
import { authFetch, clearTokens, getAccessToken } from '../../shell/api';
import { useTranslator } from '../../shell/i18n';
import { IS_ADMIN_KEY } from '../../shell/layout/AppLayout';
import { ADMIN_PAGE_HREFS } from './pages';
import { AdminRefreshProvider } from './refresh';

export const ADMIN_NAV_ITEMS = [
  { href: '/admin', key: 'overview' },
  { href: '/admin/sessions', key: 'sessions' },
  { href: '/admin/users', key: 'users' },
  { href: '/admin/events', key: 'events' },
  { href: '/admin/ab', key: 'ab' },
  { href: '/admin/wallet', key: 'wallet' },
  { href: '/admin/models', key: 'models' },
  { href: '/admin/shapes', key: 'shapes' },
  { href: '/admin/missions', key: 'missions' },
  { href: '/admin/ads', key: 'ads' },
] as const;

/** Waits of the probe's retries: 500, 1,000, 2,000 and 4,000 ms. */
export const PROBE_RETRY_DELAYS_MS = [500, 1000, 2000, 4000] as const;

export function isNavItemActive(href: string, pathname: string): boolean {
  return href === '/admin' ? pathname === '/admin' || pathname === '/admin/' : pathname === href || pathname.startsWith(`${href}/`);
}

/** The console's row of pages: only entries whose page exists are offered. */
export function AdminNav() {
  const t = useTranslator('admin');
  const { pathname } = useLocation();
  return (
    <nav data-testid="admin-nav" className="flex gap-5 overflow-x-auto whitespace-nowrap border-b border-white/10 pb-3 text-sm">
      {ADMIN_NAV_ITEMS.filter((item) => ADMIN_PAGE_HREFS.has(item.href)).map((item) => {
        const active = isNavItemActive(item.href, pathname);
        return (
          <NavLink
            key={item.href}
            to={item.href}
            end={item.href === '/admin'}
            data-active={active ? 'true' : 'false'}
            className={active ? 'font-medium text-white' : 'text-white/40 hover:text-white/70'}
          >
            {t(`nav.${item.key}`)}
          </NavLink>
        );
      })}
    </nav>
  );
}

type Access = 'checking' | 'ok' | 'error';

function forgetAdminFlag(): void {
  try {
    localStorage.removeItem(IS_ADMIN_KEY);
  } catch {
    // the flag only decides what the menu shows
  }
}

/**
 * The /admin route element. The backend decides who is staff; one probe of /admin/stats per
 * attempt tells the console: 2xx opens it, 401 signs out and goes to sign-in, 403 goes to the
 * talk page, anything else is retried after 0.5, 1, 2 and 4 s before the error screen.
 * Redirects replace the history entry, so Back does not return into the probe.
 */
export function AdminLayout() {
  const navigate = useNavigate();
  const [access, setAccess] = useState<Access>('checking');
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!getAccessToken()) {
      void navigate('/signin', { replace: true });
      return;
    }
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const probe = async (retry: number) => {
      // 0: the request could not be sent
      const status = await authFetch('/admin/stats').then(
        (res) => res.status,
        () => 0,
      );
      if (cancelled) return;
      if (status >= 200 && status < 300) {
        setAccess('ok');
      } else if (status === 401) {
        forgetAdminFlag();
        clearTokens();
        void navigate('/signin', { replace: true });
      } else if (status === 403) {
        forgetAdminFlag();
        void navigate('/talk', { replace: true });
      } else if (retry < PROBE_RETRY_DELAYS_MS.length) {
        timer = setTimeout(() => void probe(retry + 1), PROBE_RETRY_DELAYS_MS[retry]);
      } else {
        setAccess('error');
      }
    };
    void probe(0);
    return () => {
      cancelled = true;
      if (timer) clearTimeout(timer);
    };
  }, [attempt, navigate]);

  const retry = useCallback(() => {
    setAccess('checking');
    setAttempt((n) => n + 1);
  }, []);

  return (
    <div data-page="admin" className="min-h-full bg-black px-4 pb-16 pt-4 text-white sm:px-8">
      {access === 'checking' && <p className="pt-24 text-center text-sm text-white/50">Verifying access…</p>}
      {access === 'error' && (
        <div data-testid="admin-access-error" className="pt-24 text-center text-sm text-white/60">
          <p>Couldn&apos;t reach the server to verify admin access.</p>
          <button type="button" onClick={retry} className="mt-4 rounded-full border border-white/20 px-4 py-1.5 text-white hover:border-white/50">
            Retry
          </button>
        </div>
      )}
      {access === 'ok' && (
        <AdminRefreshProvider>
          <AdminNav />
          <div className="mx-auto mt-6 max-w-6xl">
            <Outlet />
          </div>
        </AdminRefreshProvider>
      )}
    </div>
  );
}
