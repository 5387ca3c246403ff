// The Cash tab of the wallet page: a USDC wallet whose keys the wallet SDK guards with the
// user's PIN. It asks the backend whether the wallet is open to the user, creates it through
// the SDK's set-up challenge, then shows the balance and activity, sends (each send confirmed
// with the PIN), receives and adds money through an on-ramp page. Everything is dropped when
// the tab is left; timers and polls end with it.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { useCurrentLocale, useTranslator } from '../../../shell/i18n';
import { amountFieldText, formatDecimal, readAmount } from './amount';
import { AmountNote } from './AmountNote';
import { QrCode } from './QrCode';
import { QrScanner } from './QrScanner';
import { addressFromScan } from './scan';
import { loadWalletSdk } from './walletSdk';
import {
  chainLabel,
  fetchProvision,
  fetchSummary,
  formatUsd,
  messageOf,
  openOnRamp,
  resolveSdk,
  runChallenge,
  sendUsdc,
  walletState,
  type WalletProvision,
  type WalletSummary,
  type WalletTransaction,
  type WalletViewState,
} from './walletData';

export const POLL_ATTEMPTS = 10;
export const POLL_PAUSE_MS = 1_500;
export const SUMMARY_AFTER_SEND_MS = 2_500;
export const COPIED_MS = 1_500;

const card = 'rounded-2xl border border-white/10 bg-white/[0.03] p-5';

function ViewfinderIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
      <path d="M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 1-1-1v-3" />
    </svg>
  );
}

export function CashWallet() {
  const t = useTranslator('cashWallet');
  const locale = useCurrentLocale();
  const [view, setView] = useState<WalletViewState>('loading');
  const [provision, setProvision] = useState<WalletProvision | null>(null);
  const provisionRef = useRef<WalletProvision | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [pageError, setPageError] = useState<string | null>(null);
  const [summary, setSummary] = useState<WalletSummary | null>(null);
  const [summaryLoading, setSummaryLoading] = useState(false);
  const [copied, setCopied] = useState(false);
  const [tab, setTab] = useState<'send' | 'receive'>('receive');
  const [recipient, setRecipient] = useState('');
  const [amount, setAmount] = useState('');
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const [scannerOpen, setScannerOpen] = useState(false);

  const alive = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    return () => {
      alive.current = false;
      for (const id of pending) clearTimeout(id);
      pending.clear();
    };
  }, []);

  /** Runs `fn` after `ms` unless the tab was left. */
  const later = useCallback((ms: number, fn: () => void) => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      if (alive.current) fn();
    }, ms);
    timers.current.add(id);
  }, []);
  const pause = useCallback((ms: number) => new Promise<void>((resolve) => later(ms, resolve)), [later]);

  const loadProvision = useCallback(async (): Promise<WalletViewState | null> => {
    try {
      const record = await fetchProvision();
      if (!alive.current) return null;
      provisionRef.current = record;
      setProvision(record);
      const state = walletState(record);
      setView(state);
      return state;
    } catch {
      if (!alive.current) return null;
      setView('waitlist');
      return 'waitlist';
    }
  }, []);

  const refreshSummary = useCallback(async () => {
    setSummaryLoading(true);
    try {
      const next = await fetchSummary();
      if (alive.current) setSummary(next);
    } catch {
      // the held summary stays
    } finally {
      if (alive.current) setSummaryLoading(false);
    }
  }, []);

  useEffect(() => {
    void loadProvision();
  }, [loadProvision]);

  useEffect(() => {
    if (view === 'ready') void refreshSummary();
  }, [view, refreshSummary]);

  const setBusyFlag = (on: boolean) => {
    busyRef.current = on;
    setBusy(on);
  };

  const createWallet = async () => {
    if (busyRef.current) return;
    setBusyFlag(true);
    setPageError(null);
    try {
      const Sdk = resolveSdk(await loadWalletSdk());
      await runChallenge(provisionRef.current ?? {}, Sdk);
    } catch (e) {
      if (!alive.current) return;
      setPageError(messageOf(e) || t('setupIncomplete'));
      setBusyFlag(false);
      return;
    }
    let last: WalletViewState | null = null;
    for (let i = 0; i < POLL_ATTEMPTS; i++) {
      if (i > 0) await pause(POLL_PAUSE_MS);
      if (!alive.current) return;
      last = await loadProvision();
      if (last === null) return;
      if (last === 'ready') break;
    }
    if (last !== 'ready') setPageError(t('setupIncomplete'));
    setBusyFlag(false);
  };

  const startAddMoney = async () => {
    const address = provisionRef.current?.address;
    if (busyRef.current || !address) return;
    setBusyFlag(true);
    setPageError(null);
    try {
      const result = await openOnRamp(address, provisionRef.current?.blockchain);
      if (result === 'unavailable' && alive.current) setPageError(t('addMoneyUnavailable'));
    } catch (e) {
      if (alive.current) setPageError(messageOf(e) || t('addMoneyFailed'));
    } finally {
      if (alive.current) setBusyFlag(false);
    }
  };

  // The amount stays as typed; only a text that reads as exactly one amount can be sent.
  const reading = readAmount(amount, locale);
  const canSend = !sending && recipient.trim() !== '' && reading.state === 'ok';

  const sendPayment = async () => {
    if (!canSend || reading.state !== 'ok') return;
    setSending(true);
    setSendError(null);
    setSent(false);
    try {
      const Sdk = resolveSdk(await loadWalletSdk());
      await sendUsdc(recipient, reading.amount, Sdk);
      if (!alive.current) return;
      setSent(true);
      setRecipient('');
      setAmount('');
      later(SUMMARY_AFTER_SEND_MS, () => void refreshSummary());
    } catch (e) {
      if (alive.current) setSendError(messageOf(e) || t('sendFailed'));
    } finally {
      if (alive.current) setSending(false);
    }
  };

  // A new payment being typed: the last one's outcome no longer stands under the form.
  const editPayment = (change: () => void) => {
    setSent(false);
    setSendError(null);
    change();
  };

  const onScan = (text: string) => {
    const address = addressFromScan(text, provisionRef.current?.blockchain);
    if (address) editPayment(() => setRecipient(address));
    setScannerOpen(false);
  };

  const copyAddress = (address: string) => {
    navigator.clipboard?.writeText(address).then(
      () => {
        if (!alive.current) return;
        setCopied(true);
        later(COPIED_MS, () => setCopied(false));
      },
      () => {},
    );
  };

  if (view === 'loading') {
    return (
      <div className={`${card} text-center text-sm text-zinc-400`} data-testid="cash-loading">
        {t('loading')}
      </div>
    );
  }

  if (view === 'waitlist') {
    return (
      <div className={`${card} text-center`} data-testid="cash-waitlist">
        <h2 className="text-lg font-medium">{t('comingTitle')}</h2>
        <p className="mt-2 text-sm text-zinc-400">{t('comingDesc')}</p>
        <Link to="/wallet/early-access" className="mt-4 inline-block rounded-full bg-white px-5 py-2 text-sm font-medium text-black">
          {t('joinWaitlist')}
        </Link>
      </div>
    );
  }

  if (view === 'setup') {
    return (
      <div className={`${card} text-center`} data-testid="cash-setup">
        <div className="text-3xl" aria-hidden="true">
          🔐
        </div>
        <h2 className="mt-2 text-lg font-medium">{t('setupTitle')}</h2>
        <p className="mt-2 text-sm text-zinc-400">{t('setupDesc')}</p>
        <button
          type="button"
          disabled={busy}
          onClick={() => void createWallet()}
          className="mt-4 rounded-full bg-white px-5 py-2 text-sm font-medium text-black disabled:opacity-60"
        >
          {busy ? t('settingUp') : t('createWallet')}
        </button>
        {pageError ? (
          <p className="mt-3 text-sm text-red-400" data-testid="cash-error">
            {pageError}
          </p>
        ) : null}
      </div>
    );
  }

  const address = provision?.address ?? '';
  const chain = chainLabel(provision?.blockchain);
  const balance = summary?.usdc ?? 0;
  const firstLoad = summaryLoading && summary === null;
  const rows: WalletTransaction[] = summary?.transactions ?? [];
  const tile = (selected: boolean) =>
    `flex flex-1 flex-col items-center gap-1 rounded-xl border px-2 py-3 text-xs ${selected ? 'border-white/40 bg-white/10' : 'border-white/10 bg-white/[0.03]'}`;

  return (
    <div className="space-y-4" data-testid="cash-ready">
      <div className={card}>
        <div className="text-xs uppercase tracking-wide text-zinc-400">{t('usdcBalance')}</div>
        <div className="mt-1 text-3xl font-light" data-testid="cash-balance" dir="ltr">
          {firstLoad ? '…' : `$${formatUsd(balance)}`}
        </div>
        <div className="mt-1 text-xs text-zinc-500">
          <bdi dir="ltr">{`${chain} · USDC`}</bdi>
        </div>
      </div>

      <div className="flex gap-2">
        <button type="button" className={tile(tab === 'send')} onClick={() => setTab('send')} data-testid="tile-send">
          <span aria-hidden="true">↑</span>
          {t('send')}
        </button>
        <button type="button" className={tile(tab === 'receive')} onClick={() => setTab('receive')} data-testid="tile-receive">
          <span aria-hidden="true">↓</span>
          {t('receiveHeading')}
        </button>
        <button type="button" className={tile(false)} disabled={busy} onClick={() => void startAddMoney()} data-testid="tile-add-money">
          <span aria-hidden="true">+</span>
          {busy ? t('opening') : t('addMoney')}
        </button>
      </div>

      {pageError ? (
        <p className="text-sm text-red-400" data-testid="cash-error">
          {pageError}
        </p>
      ) : null}

      {tab === 'send' ? (
        <div className={card} data-testid="send-card">
          <h3 className="text-sm font-medium">{t('sendHeading')}</h3>
          {scannerOpen ? <QrScanner onResult={onScan} onClose={() => setScannerOpen(false)} /> : null}
          <div className="mt-3 flex gap-2">
            <input
              value={recipient}
              onChange={(e) => editPayment(() => setRecipient(e.target.value))}
              dir="ltr"
              placeholder={t('recipientPlaceholder')}
              spellCheck={false}
              autoCapitalize="off"
              autoCorrect="off"
              className="min-w-0 flex-1 rounded-xl border border-white/10 bg-black/40 px-3 py-2 font-mono text-sm"
              data-testid="send-recipient"
            />
            <button
              type="button"
              aria-label={t('scanQrCode')}
              onClick={() => setScannerOpen(true)}
              className="rounded-xl border border-white/10 px-3"
              data-testid="send-scan"
            >
              <ViewfinderIcon />
            </button>
          </div>
          <div className="mt-2 flex gap-2">
            <input
              value={amount}
              onChange={(e) => editPayment(() => setAmount(e.target.value))}
              inputMode="decimal"
              placeholder={formatDecimal('0', locale)}
              className="min-w-0 flex-1 rounded-xl border border-white/10 bg-black/40 px-3 py-2 text-sm"
              data-testid="send-amount"
            />
            <button type="button" onClick={() => editPayment(() => setAmount(amountFieldText(summary?.usdc ?? 0, locale)))} className="rounded-xl border border-white/10 px-3 text-xs" data-testid="send-max">
              {t('max')}
            </button>
          </div>
          <p className="mt-2 text-xs text-zinc-500">{t('available', { amt: formatUsd(balance) })}</p>
          <AmountNote reading={reading} preview={(value) => t('sendPreview', { amount: formatDecimal(value, locale) })} className="mt-1" />
          <button
            type="button"
            disabled={!canSend}
            onClick={() => void sendPayment()}
            className="mt-3 w-full rounded-full bg-white py-2 text-sm font-medium text-black disabled:opacity-50"
            data-testid="send-confirm"
          >
            {sending ? t('confirming') : t('confirmSend')}
          </button>
          {sendError ? (
            <p className="mt-2 text-sm text-red-400" data-testid="send-error">
              {sendError}
            </p>
          ) : sent ? (
            <p className="mt-2 text-sm text-green-400" data-testid="send-sent">
              {t('sendSubmitted')}
            </p>
          ) : null}
        </div>
      ) : (
        <div className={card} data-testid="receive-card">
          <h3 className="text-sm font-medium">{t('receiveHeading')}</h3>
          <div className="mt-3 flex items-start gap-3">
            <div className="rounded-lg bg-white p-2">
              <QrCode value={address} size={92} />
            </div>
            <div className="min-w-0 flex-1">
              <div className="select-all break-all font-mono text-xs" data-testid="receive-address" dir="ltr">
                {address}
              </div>
              <button type="button" onClick={() => copyAddress(address)} className="mt-2 rounded-full border border-white/20 px-3 py-1 text-xs" data-testid="receive-copy">
                {copied ? t('copied') : t('copyAddress')}
              </button>
            </div>
          </div>
          <p className="mt-3 text-xs text-zinc-500">{t('receiveNote', { chain })}</p>
        </div>
      )}

      <div>
        <h3 className="text-sm font-medium">{t('recentActivity')}</h3>
        <ul className="mt-2 space-y-2" data-testid="cash-activity">
          {rows.length === 0 ? (
            <li className="text-sm text-zinc-500">{firstLoad ? t('loading') : t('noTransactions')}</li>
          ) : (
            rows.map((row) => {
              const incoming = row.direction === 'in';
              const value = Math.abs(typeof row.usdc === 'number' ? row.usdc : 0);
              return (
                <li key={String(row.id)} className="flex items-center gap-3 rounded-xl bg-white/[0.03] px-3 py-2" data-testid="cash-transaction">
                  <span className={`flex h-8 w-8 items-center justify-center rounded-full ${incoming ? 'bg-green-500/15 text-green-400' : 'bg-white/10 text-zinc-300'}`} aria-hidden="true">
                    {incoming ? '↓' : '↑'}
                  </span>
                  <div className="min-w-0 flex-1">
                    <div className="text-sm">{incoming ? t('received') : t('sent')}</div>
                    <div className="text-xs text-zinc-500">
                      {row.created_at ? new Date(row.created_at).toLocaleString() : (row.state ?? '').toLowerCase()}
                    </div>
                  </div>
                  <div className={`text-sm ${incoming ? 'text-green-400' : ''}`} dir="ltr">{`${incoming ? '+' : '\u2212'}$${formatUsd(value)}`}</div>
                </li>
              );
            })
          )}
        </ul>
      </div>

      <p className="text-xs text-zinc-500">{t('selfCustodyNote')}</p>
    </div>
  );
}

export default CashWallet;
