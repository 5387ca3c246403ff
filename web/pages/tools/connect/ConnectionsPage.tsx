// The connections page: which outside accounts are linked, linking through each service's
// authorisation page, and unlinking.

import { useEffect, useState, type MouseEvent } from 'react';
import { Link } from 'react-router';
import { getAccessToken, useHasAuthToken } from '../../../shell/api/tokens';
import { isShell } from '../../../shell/bridge';
import { useTranslator } from '../../../shell/i18n/translator';
import { openExternal } from '../../account/shared';
import {
  accountLabel,
  BUILT_IN_TOOLS,
  disconnectIntegration,
  INTEGRATIONS,
  loadConnections,
  rememberOAuthState,
  type Connections,
  type Integration,
} from './integrations';

const GLYPH_COLOURS: Record<string, string> = {
  google: '#ea4335',
  notion: '#e5e5e5',
  microsoft: '#00a4ef',
  linear: '#5e6ad2',
  github: '#f0f0f0',
  slack: '#e01e5a',
  todoist: '#e44332',
  spotify: '#1db954',
  strava: '#fc4c02',
};

/** A 24 by 24 mark for the service: its initial on a disc of its colour. */
export function IntegrationGlyph({ integration, dimmed }: { integration: Integration; dimmed: boolean }) {
  return (
    <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden className={dimmed ? 'opacity-40' : ''}>
      <circle cx="12" cy="12" r="11" fill={GLYPH_COLOURS[integration.id] ?? '#888'} />
      <text x="12" y="16.5" textAnchor="middle" fontSize="12" fontWeight="700" fill="#000">
        {integration.name[0]}
      </text>
    </svg>
  );
}

export function ConnectionsList({ token }: { token: string }) {
  const t = useTranslator('connect');
  const [data, setData] = useState<Connections | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setData(null);
    void loadConnections(isShell())
      .catch((): Connections => ({ addresses: {}, statuses: {} }))
      .then((loaded) => {
        if (live) setData(loaded);
      });
    return () => {
      live = false;
    };
  }, [token]);

  const disconnect = async (id: string) => {
    if (!getAccessToken()) return;
    setBusy(id);
    setFailed(null);
    try {
      if ((await disconnectIntegration(id)) === 'unlinked') {
        setData((d) => (d ? { ...d, statuses: { ...d.statuses, [id]: { connected: false } } } : d));
      } else {
        setFailed(id);
      }
    } catch {
      // not completed: the row stays as it was
    } finally {
      setBusy(null);
    }
  };

  const connect = (id: string, address: string) => (e: MouseEvent<HTMLAnchorElement>) => {
    rememberOAuthState(id, address);
    if (isShell()) {
      // The desktop program's window shows only its own pages: the service's page opens in
      // the system browser, and the answer comes back through the "vora" deep link.
      e.preventDefault();
      void openExternal(address);
    }
  };

  if (!data) {
    return (
      <div className="space-y-3" aria-hidden data-testid="connections-loading">
        {[0, 1, 2, 3, 4, 5].map((i) => (
          <div key={i} className="h-20 animate-pulse rounded-2xl bg-white/[0.03]" />
        ))}
      </div>
    );
  }
  const count = INTEGRATIONS.filter((i) => data.statuses[i.id]?.connected).length;
  return (
    <div>
      {count > 0 && <p className="mb-4 text-sm text-zinc-400">{t('connectedCount', { count })}</p>}
      <ul className="space-y-3">
        {INTEGRATIONS.map((integration) => {
          const status = data.statuses[integration.id] ?? { connected: false };
          const address = data.addresses[integration.id];
          return (
            <li
              key={integration.id}
              data-testid="integration-row"
              data-integration={integration.id}
              className="flex flex-wrap items-start gap-4 rounded-2xl border border-white/10 bg-zinc-950/40 p-5"
            >
              <IntegrationGlyph integration={integration} dimmed={!status.connected} />
              <div className="min-w-0 flex-1">
                <div className="flex flex-wrap items-center gap-2">
                  <p className="text-sm text-white">{integration.name}</p>
                  {status.connected && (
                    <span className="min-w-0 wrap-anywhere rounded-full bg-emerald-500/15 px-2 py-0.5 text-[11px] text-emerald-300" data-testid="badge">
                      {accountLabel(status) ?? t('connectedBadge')}
                    </span>
                  )}
                </div>
                <p className="mt-1 text-xs text-zinc-500">{t(`${integration.id}Tagline`)}</p>
                <div className="mt-2 flex flex-wrap gap-1.5">
                  {Array.from({ length: integration.scopeCount }, (_, i) => (
                    <span key={i} className="rounded-full border border-white/10 px-2 py-0.5 text-[11px] text-zinc-400">
                      {t(`${integration.id}Scope${i}`)}
                    </span>
                  ))}
                </div>
                {failed === integration.id && (
                  <p className="mt-2 text-xs text-red-400" role="alert">
                    {t('disconnectFailed')}
                  </p>
                )}
              </div>
              <div>
                {status.connected ? (
                  <button
                    type="button"
                    disabled={busy === integration.id}
                    onClick={() => void disconnect(integration.id)}
                    className="rounded-full border border-white/20 px-4 py-1.5 text-xs text-zinc-300 disabled:opacity-40"
                  >
                    {busy === integration.id ? '...' : t('disconnect')}
                  </button>
                ) : address ? (
                  <a
                    href={address}
                    onClick={connect(integration.id, address)}
                    className="rounded-full bg-white px-4 py-1.5 text-xs font-medium text-black"
                  >
                    {t('connect')}
                  </a>
                ) : (
                  <span className="text-xs text-zinc-600">{t('comingSoon')}</span>
                )}
              </div>
            </li>
          );
        })}
      </ul>
      <h2 className="mt-10 mb-4 text-xs uppercase tracking-widest text-zinc-500">{t('builtInHeading')}</h2>
      <ul className="grid gap-3 sm:grid-cols-2 md:grid-cols-3">
        {BUILT_IN_TOOLS.map((key) => (
          <li key={key} className="rounded-xl border border-white/5 p-4">
            <p className="text-sm text-zinc-200">{t(`${key}Name`)}</p>
            <p className="mt-1 text-xs text-zinc-500">{t(`${key}Desc`)}</p>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function ConnectionsPage() {
  const t = useTranslator('connect');
  const signedIn = useHasAuthToken();
  const token = signedIn ? getAccessToken() : null;
  return (
    <main data-page="connect" className="min-h-full bg-black px-6 pb-24 pt-4 text-zinc-200">
      <div className="mx-auto w-full max-w-3xl">
        <h1 className="text-2xl font-semibold text-white">{t('heading')}</h1>
        <p className="mt-2 mb-8 text-sm text-zinc-500">{t('subheading')}</p>
        {token ? (
          <ConnectionsList token={token} />
        ) : (
          <p className="text-sm text-zinc-400">
            <Link to="/signin" className="underline">
              {t('signInLink')}
            </Link>{' '}
            {t('signInPrompt')}
          </p>
        )}
        <p className="mt-10 text-xs text-zinc-600">{t('footerNote')}</p>
      </div>
    </main>
  );
}

export default ConnectionsPage;
