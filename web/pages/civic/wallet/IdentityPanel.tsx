// The identity wallet: the user's verifiable credentials, each presentable as a QR code while
// the backend verifies it, and the user's connections, added by scanning someone's QR code.
// Nothing is cached: the lists are asked for each time the panel is shown.

import { useEffect, useRef, useState } from 'react';
import { apiDelete, apiGet, apiPost } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { useModalLayer } from '../../../shell/page/modalLayer';
import { EmptyState } from '../../account/shared/EmptyState';
import { QrCode } from './QrCode';
import { QrScanner } from './QrScanner';
import {
  asText,
  connectionFromScan,
  credentialCode,
  credentialTitle,
  isVerifiedReply,
  MAX_HANDLE_LENGTH,
  MAX_NAME_LENGTH,
  type IdentityCredential,
  type WalletConnection,
} from './identity';

export const CREDENTIAL_TINTS: readonly string[] = [
  'from-sky-500/25 via-zinc-900 to-black',
  'from-emerald-500/25 via-zinc-900 to-black',
  'from-violet-500/25 via-zinc-900 to-black',
  'from-amber-500/25 via-zinc-900 to-black',
];

interface Presentation {
  credential: IdentityCredential;
  loading: boolean;
  verified: boolean;
  failed: boolean;
}

const overlay =
  'fixed inset-0 z-[80] flex flex-col items-center justify-center bg-black/95 px-6 pt-[env(safe-area-inset-top)] pb-[env(safe-area-inset-bottom)]';

export function IdentityPanel() {
  const t = useTranslator('walletExtras');
  const [credentials, setCredentials] = useState<IdentityCredential[] | null>(null);
  const [connections, setConnections] = useState<WalletConnection[]>([]);
  const [scanning, setScanning] = useState(false);
  const [presentation, setPresentation] = useState<Presentation | null>(null);
  const [removeError, setRemoveError] = useState(false);
  const presentSeq = useRef(0);
  const presentingLayer = useRef<HTMLDivElement>(null);
  useModalLayer(presentingLayer, presentation !== null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    void apiGet<unknown>('/api/identity/credentials').then(
      (list) => alive.current && setCredentials(Array.isArray(list) ? (list as IdentityCredential[]) : []),
      () => alive.current && setCredentials([]),
    );
    void apiGet<unknown>('/api/wallet/connections').then(
      (list) => alive.current && setConnections(Array.isArray(list) ? (list as WalletConnection[]) : []),
      () => {},
    );
    return () => {
      alive.current = false;
      presentSeq.current++;
    };
  }, []);

  const presentCredential = (credential: IdentityCredential) => {
    const seq = ++presentSeq.current;
    setPresentation({ credential, loading: true, verified: false, failed: false });
    const current = () => alive.current && presentSeq.current === seq;
    apiGet<unknown>(`/api/identity/credentials/${encodeURIComponent(credential.vc_id)}/verify`).then(
      (reply) => current() && setPresentation({ credential, loading: false, verified: isVerifiedReply(reply), failed: false }),
      () => current() && setPresentation({ credential, loading: false, verified: false, failed: true }),
    );
  };

  const closePresentation = () => {
    presentSeq.current++;
    setPresentation(null);
  };

  const addConnectionFromScan = (text: string) => {
    setScanning(false);
    apiPost<WalletConnection>('/api/wallet/connections', connectionFromScan(text)).then(
      (stored) => {
        if (alive.current && stored && typeof stored === 'object') setConnections((list) => [stored, ...list]);
      },
      () => {},
    );
  };

  const removeConnection = (row: WalletConnection, index: number) => {
    setRemoveError(false);
    setConnections((list) => list.filter((c) => c !== row));
    apiDelete(`/api/wallet/connections/${encodeURIComponent(String(row.id))}`).catch(() => {
      if (!alive.current) return;
      // Put the row back where it was and say that it is still there.
      setConnections((list) => (list.includes(row) ? list : [...list.slice(0, index), row, ...list.slice(index)]));
      setRemoveError(true);
    });
  };

  return (
    <div className="space-y-6" data-testid="identity-panel">
      <p className="text-sm text-zinc-400">{t('identityIntro')}</p>

      <section>
        <h2 className="text-sm font-medium uppercase tracking-wide text-zinc-300">{t('credentials')}</h2>
        <div className="mt-3 space-y-3">
          {credentials === null ? (
            <p className="text-sm text-zinc-500" data-testid="credentials-loading">
              {t('loadingCredentials')}
            </p>
          ) : credentials.length === 0 ? (
            <EmptyState title={t('noCredentials')} description={t('noCredentialsDesc')} />
          ) : (
            credentials.map((c, i) => (
              <div key={String(c.id)} className={`rounded-2xl border border-white/10 bg-gradient-to-br p-4 ${CREDENTIAL_TINTS[i % 4]}`} data-testid="credential-card">
                <div className="flex items-start justify-between gap-2">
                  <div className="min-w-0">
                    <div className="wrap-anywhere text-base font-medium">{credentialTitle(c.vc_type)}</div>
                    <div className="text-xs text-zinc-400">{t('vorameVc')}</div>
                  </div>
                  <span className="text-[10px] font-semibold uppercase tracking-wide text-green-400">{t('issued')}</span>
                </div>
                <div className="mt-3 flex items-center justify-between gap-2">
                  <span dir="ltr" className="truncate font-mono text-xs text-zinc-400">{asText(c.vc_id, 200)}</span>
                  <button type="button" onClick={() => presentCredential(c)} className="shrink-0 rounded-full bg-white px-3 py-1 text-xs font-medium text-black">
                    {t('present')}
                  </button>
                </div>
              </div>
            ))
          )}
        </div>
      </section>

      <section>
        <div className="flex items-center justify-between">
          <h2 className="text-sm font-medium uppercase tracking-wide text-zinc-300">{t('connections')}</h2>
          <button type="button" onClick={() => setScanning(true)} className="rounded-full border border-white/20 px-3 py-1 text-xs" data-testid="connections-scan">
            {t('scan')}
          </button>
        </div>
        {removeError ? (
          <p className="mt-2 text-sm text-red-400" data-testid="connection-remove-error">
            {t('removeFailed')}
          </p>
        ) : null}
        <div className="mt-3 space-y-2">
          {connections.length === 0 ? (
            <EmptyState title={t('noConnections')} description={t('noConnectionsDesc')} />
          ) : (
            connections.map((c, i) => {
              const name = asText(c.name, MAX_NAME_LENGTH);
              const handle = asText(c.handle, MAX_HANDLE_LENGTH);
              return (
                <div key={String(c.id)} className="flex items-center gap-3 rounded-xl bg-white/[0.03] px-3 py-2" data-testid="connection-row">
                  <span className="flex h-8 w-8 items-center justify-center rounded-full bg-white/10 text-sm" aria-hidden="true">
                    {(Array.from(name)[0] ?? '?').toUpperCase()}
                  </span>
                  <div className="min-w-0 flex-1">
                    <div dir="auto" className="truncate text-sm" data-testid="connection-name">
                      {name}
                      {c.verified === true ? <span className="text-green-400">{' ✓'}</span> : null}
                    </div>
                    {handle ? <div dir="ltr" className="truncate font-mono text-xs text-zinc-500">{handle}</div> : null}
                  </div>
                  <button type="button" onClick={() => removeConnection(c, i)} className="text-xs text-zinc-400 hover:text-white">
                    {t('remove')}
                  </button>
                </div>
              );
            })
          )}
        </div>
      </section>

      {scanning ? <QrScanner onResult={addConnectionFromScan} onClose={() => setScanning(false)} /> : null}

      {presentation ? (
        <div ref={presentingLayer} className={`${overlay} outline-none`} role="dialog" aria-modal="true" aria-label={t('presenting')} data-testid="presenting">
          <div className="text-xs uppercase tracking-[0.2em] text-zinc-400">{t('presenting')}</div>
          <div className="mt-2 max-w-full wrap-anywhere text-lg font-medium">{credentialTitle(presentation.credential.vc_type)}</div>
          <div className="mt-4 rounded-2xl bg-white p-4">
            <QrCode value={credentialCode(presentation.credential.vc_id)} size={208} />
          </div>
          <p
            className={`mt-4 h-5 text-sm ${
              presentation.loading ? 'text-zinc-400' : presentation.failed ? 'text-amber-400' : presentation.verified ? 'text-green-400' : 'text-zinc-400'
            }`}
            data-testid="presenting-status"
          >
            {presentation.loading
              ? t('verifyingVorame')
              : presentation.failed
                ? t('couldntVerify')
                : presentation.verified
                  ? t('verifiedByVorame')
                  : t('presentedAwaiting')}
          </p>
          <p className="mt-3 max-w-sm wrap-anywhere text-center text-xs text-zinc-400">
            {t('showVerifierPre')}
            <span className="text-white">{credentialTitle(presentation.credential.vc_type)}</span>
            {t('showVerifierPost')}
          </p>
          <button type="button" onClick={closePresentation} className="mt-6 rounded-full bg-white px-6 py-2 text-sm font-medium text-black">
            {t('done')}
          </button>
        </div>
      ) : null}
    </div>
  );
}

export default IdentityPanel;
