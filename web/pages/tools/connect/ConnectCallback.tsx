// The return from an outside service: "/connect/<provider>" exchanges the one-time code (once
// per page), "/connect/plaid" runs the bank link, anything else shows the connections page.

import { useEffect, useMemo, useRef, useState } from 'react';
import { Link, useParams, useSearchParams } from 'react-router';
import { getAccessToken, useClientHydrated } from '../../../shell/api/tokens';
import { isShell } from '../../../shell/bridge';
import { useTranslator } from '../../../shell/i18n/translator';
import { openExternal } from '../../account/shared';
import { leavePage } from '../../account/shared/navigate';
import { ConnectionsPage } from './ConnectionsPage';
import {
  exchangeCode,
  isOAuthProvider,
  mapCallbackError,
  OAUTH_PROVIDERS,
  plaidExchange,
  plaidLinkToken,
  plaidLinkUrl,
  takeOAuthState,
  type CallbackText,
  type OAuthProviderConfig,
} from './integrations';
import { useRedirectLater } from './useRedirectLater';

export const REDIRECT_DELAY_MS = 1200;
const NOT_SIGNED_IN = 'plaidNotSignedIn';

type Status = 'loading' | 'success' | 'error';

function Spinner({ large = false }: { large?: boolean }) {
  return (
    <span
      aria-hidden
      className={`inline-block animate-spin rounded-full border-2 border-white/20 border-t-white ${large ? 'h-12 w-12' : 'h-6 w-6'}`}
    />
  );
}

export function CallbackCard({ status, loadingText, successText, errorMessage }: { status: Status; loadingText: string; successText?: string; errorMessage: string }) {
  const t = useTranslator('connectCallback');
  return (
    <main className="flex min-h-full items-center justify-center bg-black px-6 text-zinc-200" data-testid="callback" data-status={status}>
      <div className="w-full max-w-sm rounded-2xl border border-white/10 bg-zinc-950/60 p-8 text-center">
        {status === 'loading' && (
          <>
            <Spinner />
            <p className="mt-4 text-sm">{loadingText}</p>
          </>
        )}
        {status === 'success' && (
          <>
            <p className="text-3xl text-emerald-400">✓</p>
            {successText && <p className="mt-3 text-sm text-white">{successText}</p>}
            <p className="mt-1 text-xs text-zinc-500">{t('redirecting')}</p>
          </>
        )}
        {status === 'error' && (
          <>
            <p className="wrap-anywhere text-sm text-red-400" role="alert">
              {errorMessage}
            </p>
            <Link to="/connect" className="mt-4 inline-block text-xs text-zinc-400 underline">
              {t('backToConnections')}
            </Link>
          </>
        )}
      </div>
    </main>
  );
}

export function CallbackPage({ status, loadingText, errorMessage }: { status: Status; loadingText: string; errorMessage: string }) {
  const t = useTranslator('connectCallback');
  return (
    <main className="min-h-full bg-black px-6 py-8 text-zinc-200" data-testid="callback" data-status={status}>
      <Link to="/">
        <img src="/vora-logo.svg" alt="Vora" width={48} />
      </Link>
      <div className="mx-auto mt-24 max-w-md text-center">
        {status === 'error' ? (
          <>
            <p className="text-xs uppercase tracking-widest text-zinc-500">{t('connectionFailed')}</p>
            <h1 className="mt-3 text-xl text-white">{t('somethingWrong')}</h1>
            <p className="mt-3 wrap-anywhere text-sm text-red-400" role="alert">
              {errorMessage}
            </p>
            <Link to="/talk" className="mt-6 inline-block rounded-full bg-white px-5 py-2.5 text-xs font-medium text-black">
              {t('backToVora')}
            </Link>
          </>
        ) : (
          <>
            <Spinner large />
            <p className="mt-6 text-sm">{loadingText}</p>
          </>
        )}
      </div>
    </main>
  );
}

export interface OAuthGate {
  blocked: boolean;
  errorMessage: string;
  code: string | null;
  token: string | null;
}

export function useOAuthGate(params: URLSearchParams, mapError: (error: string | null, code: string | null) => string | null, t: CallbackText): OAuthGate {
  const hydrated = useClientHydrated();
  const code = params.get('code');
  const mapped = mapError(params.get('error'), code);
  const token = getAccessToken();
  const notSignedIn = hydrated && !token && !mapped ? t(NOT_SIGNED_IN) : null;
  const errorMessage = mapped || notSignedIn || '';
  return { blocked: errorMessage !== '', errorMessage, code, token };
}

export function OAuthCallback({ providerKey, cfg }: { providerKey: string; cfg: OAuthProviderConfig }) {
  const t = useTranslator('connectCallback');
  const [params] = useSearchParams();
  const mapError = useMemo(
    () => (error: string | null, code: string | null) => mapCallbackError(providerKey, cfg, error, code, t),
    [providerKey, cfg, t],
  );
  const { blocked, errorMessage, code, token } = useOAuthGate(params, mapError, t);
  const state = params.get('state');
  const started = useRef(false);
  const [done, setDone] = useState(false);
  const [failure, setFailure] = useState('');
  const redirect = useRedirectLater(REDIRECT_DELAY_MS);

  useEffect(() => {
    if (blocked || started.current || !code || (cfg.layout === 'card' && !token)) return;
    started.current = true;
    // Only a code that returns with the state this device handed out is exchanged; a link
    // made elsewhere (someone else's code) never reaches the backend.
    if (!takeOAuthState(providerKey, state)) {
      setFailure(t('stateMismatch'));
      return;
    }
    exchangeCode(providerKey, code, state ?? '', token)
      .then(() => {
        setDone(true);
        redirect(cfg.redirect);
      })
      .catch((error: unknown) => {
        const message = error instanceof Error ? error.message : '';
        setFailure(message || t(`${providerKey}.failure`));
      });
  }, [blocked, code, token, state, providerKey, cfg, t, redirect]);

  const status: Status = blocked ? 'error' : done ? 'success' : failure ? 'error' : 'loading';
  const message = blocked ? errorMessage : failure;
  if (cfg.layout === 'page') {
    return <CallbackPage status={status === 'success' ? 'loading' : status} loadingText={t(`${providerKey}.loading`)} errorMessage={message} />;
  }
  return (
    <CallbackCard
      status={status}
      loadingText={t(`${providerKey}.loading`)}
      successText={cfg.success ? t(`${providerKey}.success`) : undefined}
      errorMessage={message}
    />
  );
}

type BankState = 'init' | 'exchanging' | 'ready' | 'success' | 'failed';

export function PlaidConnect() {
  const t = useTranslator('connectCallback');
  const [params] = useSearchParams();
  const hydrated = useClientHydrated();
  const publicToken = params.get('public_token');
  const [state, setState] = useState<BankState>(publicToken ? 'exchanging' : 'init');
  const [linkToken, setLinkToken] = useState('');
  const [error, setError] = useState('');
  const started = useRef(false);
  const token = getAccessToken();
  const signedOut = hydrated && !token;
  const redirect = useRedirectLater(REDIRECT_DELAY_MS);

  useEffect(() => {
    if (!hydrated || !token || started.current) return;
    started.current = true;
    if (publicToken) {
      void plaidExchange(publicToken, token).then((ok) => {
        if (ok) {
          setState('success');
          redirect('/talk');
        } else {
          setError(t('plaidExchangeFailed'));
          setState('failed');
        }
      });
    } else {
      void plaidLinkToken(token).then((link) => {
        if (link) {
          setLinkToken(link);
          setState('ready');
        } else {
          setError(t('plaidInitFailed'));
          setState('failed');
        }
      });
    }
  }, [hydrated, token, publicToken, t, redirect]);

  const openLink = () => {
    // Inside the desktop program the bank's page opens in the system browser and returns
    // through the "vora" deep link; on the web it returns to this page's address.
    const redirect = isShell() ? 'vora://connect/plaid' : `${window.location.origin}${window.location.pathname}`;
    const url = plaidLinkUrl(linkToken, redirect);
    if (isShell()) void openExternal(url);
    else leavePage(url);
  };

  const message = signedOut ? t(NOT_SIGNED_IN) : state === 'failed' ? error : '';
  return (
    <main className="flex min-h-full items-center justify-center bg-black px-6 text-zinc-200" data-testid="plaid" data-state={state}>
      <div className="w-full max-w-sm rounded-2xl border border-white/10 bg-zinc-950/60 p-8 text-center">
        {message ? (
          <>
            <p className="wrap-anywhere text-sm text-red-400" role="alert">
              {message}
            </p>
            <Link to="/connect" className="mt-4 inline-block text-xs text-zinc-400 underline">
              {t('backToConnections')}
            </Link>
          </>
        ) : state === 'ready' ? (
          <>
            <p className="text-sm">{t('bankPrompt')}</p>
            <button type="button" onClick={openLink} className="mt-5 rounded-full bg-white px-5 py-2.5 text-xs font-medium text-black">
              {t('connectBank')}
            </button>
            <Link to="/connect" className="mt-4 block text-xs text-zinc-400 underline">
              {t('backToConnections')}
            </Link>
          </>
        ) : state === 'success' ? (
          <>
            <p className="text-3xl text-emerald-400">✓</p>
            <p className="mt-3 text-sm text-white">{t('bankConnected')}</p>
            <p className="mt-1 text-xs text-zinc-500">{t('redirecting')}</p>
          </>
        ) : (
          <>
            <Spinner />
            <p className="mt-4 text-sm">{state === 'exchanging' ? t('connectingBank') : t('preparingBank')}</p>
          </>
        )}
      </div>
    </main>
  );
}

export function ConnectCallback() {
  const { provider = '' } = useParams();
  if (provider === 'plaid') return <PlaidConnect />;
  if (isOAuthProvider(provider)) return <OAuthCallback key={provider} providerKey={provider} cfg={OAUTH_PROVIDERS[provider]!} />;
  return <ConnectionsPage />;
}

export default ConnectCallback;
