// The operator's own wallet in the admin console: balance, activity, the five money actions and
// the offline payment simulator. The backend holds and moves all money; a load that fails, or
// answers a rate that cannot convert amounts, keeps what was shown before.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ApiError, apiGet } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { IdentityPanel, QrCode, SelfCustodySetup } from '../../civic/wallet/WalletExtras';
import { OfflinePaymentSim } from './OfflinePaymentSim';
import { CashOutForm, DepositForm, DisburseForm, SendForm } from './WalletForms';
import { kindLabel, paymentQrText, symbolFor, walletRate } from './walletMath';

export interface OperatorWallet {
  user_id: string;
  name: string;
  phone?: string;
  currency?: string;
  rate?: number;
  display: number;
  self_custody_provisioned?: boolean;
}

export interface WalletTransaction {
  id: string;
  direction: string;
  kind: string;
  memo?: string;
  created_at: string;
  display: number;
}

export const WALLET_ACTIONS = [
  { id: 'send', key: 'send', icon: '↗' },
  { id: 'receive', key: 'request', icon: '↙' },
  { id: 'deposit', key: 'addMoney', icon: '+' },
  { id: 'cashout', key: 'cashOut', icon: '⤓' },
] as const;

type ActionId = (typeof WALLET_ACTIONS)[number]['id'] | 'disburse' | 'offline';

/** Thrown for a wallet whose rate is not a finite number above 0. */
class BadRate extends Error {}

export function ReceiveCard({ wallet }: { wallet: OperatorWallet | null }) {
  const t = useTranslator('adminWallet');
  if (!wallet) return null;
  return (
    <div data-testid="receive-card" className="rounded-xl border border-white/10 bg-white/[0.03] p-4">
      <h3 className="text-sm font-medium">{t('receiveHeading')}</h3>
      <div className="mt-3 flex items-center gap-4">
        <div className="rounded-lg bg-white p-2">
          <QrCode value={paymentQrText(wallet.user_id)} size={96} />
        </div>
        <div className="min-w-0 text-sm">
          <p className="wrap-anywhere">{wallet.name || t('yourWallet')}</p>
          {wallet.phone && <p dir="ltr" className="wrap-anywhere text-xs text-white/60">{wallet.phone}</p>}
          <p dir="ltr" className="truncate text-[10px] text-white/40">{wallet.user_id}</p>
          <p className="mt-1 text-xs text-white/50">{t('scanToPayMe')}</p>
        </div>
      </div>
    </div>
  );
}

export default function AdminWallet() {
  const t = useTranslator('adminWallet');
  const [tab, setTab] = useState<'cash' | 'identity'>('cash');
  const [action, setAction] = useState<ActionId>('send');
  const [wallet, setWallet] = useState<OperatorWallet | null>(null);
  const [txs, setTxs] = useState<WalletTransaction[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);

  const load = useCallback(async () => {
    setError(null);
    try {
      const [w, list] = await Promise.all([apiGet<OperatorWallet>('/wallet'), apiGet<{ transactions?: WalletTransaction[] }>('/wallet/transactions')]);
      if (!w || typeof w !== 'object' || walletRate(w.rate) === null) throw new BadRate();
      if (!alive.current) return;
      setWallet(w);
      setTxs(Array.isArray(list?.transactions) ? list.transactions : []);
    } catch (err) {
      if (alive.current) setError(err instanceof ApiError ? String(err.status) : t('loadError'));
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [t]);

  // Loads once on mount; later loads follow the actions.
  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
  }, []);

  const rate = walletRate(wallet?.rate) ?? 1;
  const currency = wallet?.currency || 'XCD';
  const symbol = symbolFor(currency);
  const money = (n: number) => `${symbol}${Math.abs(n).toLocaleString(t.locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
  const reload = () => void load();
  const formProps = { onDone: reload, rate, symbol, currency };

  if (loading) return <p className="text-sm text-white/50">{t('loadingWallet')}</p>;

  const actionButton = (id: ActionId, label: string, icon?: string) => (
    <button
      key={id}
      type="button"
      data-wallet-action={id}
      aria-pressed={action === id}
      onClick={() => setAction(id)}
      className={`flex flex-col items-center gap-1 text-xs ${action === id ? 'text-white' : 'text-white/55'}`}
    >
      {icon && <span className={`flex h-11 w-11 items-center justify-center rounded-full border text-lg ${action === id ? 'border-white/50 bg-white/15' : 'border-white/15'}`}>{icon}</span>}
      {label}
    </button>
  );

  return (
    <div data-testid="admin-wallet" className="mx-auto max-w-xl space-y-4">
      {error && <p data-testid="wallet-error" className="text-sm text-amber-400">{t('error', { msg: error })}</p>}
      <div className="flex gap-1 rounded-lg border border-white/10 p-1">
        {(['cash', 'identity'] as const).map((id) => (
          <button key={id} type="button" data-tab={id} aria-pressed={tab === id} onClick={() => setTab(id)} className={`flex-1 rounded-md px-3 py-1.5 text-sm ${tab === id ? 'bg-white/15' : 'text-white/50'}`}>
            {t(id)}
          </button>
        ))}
      </div>

      {tab === 'identity' ? (
        <IdentityPanel />
      ) : action === 'offline' ? (
        <>
          <button type="button" data-action="back" onClick={() => setAction('send')} className="text-sm text-white/60">
            ← {t('backToWallet')}
          </button>
          <OfflinePaymentSim />
        </>
      ) : (
        <>
          <SelfCustodySetup provisioned={wallet?.self_custody_provisioned ?? false} />
          <div className="rounded-xl border border-white/10 bg-white/[0.03] p-5">
            <p className="text-[10px] uppercase tracking-widest text-white/40">{t('availableBalance')}</p>
            <p data-testid="wallet-balance" className="mt-1 text-3xl font-light">
              {money(wallet?.display ?? 0)}
            </p>
          </div>
          <div className="flex justify-around">{WALLET_ACTIONS.map((a) => actionButton(a.id, t(a.key), a.icon))}</div>
          <div className="flex justify-center gap-6">
            {actionButton('disburse', t('disburseAdmin'))}
            {actionButton('offline', t('offlineDemo'))}
          </div>
          {action === 'send' && <SendForm {...formProps} />}
          {action === 'receive' && <ReceiveCard wallet={wallet} />}
          {action === 'deposit' && <DepositForm {...formProps} />}
          {action === 'cashout' && <CashOutForm {...formProps} />}
          {action === 'disburse' && <DisburseForm {...formProps} />}
          <div>
            <h3 className="mb-2 text-sm font-medium">{t('recentActivity')}</h3>
            {txs.length === 0 ? (
              <p className="text-xs text-white/40">{t('noTransactions')}</p>
            ) : (
              <ul data-testid="wallet-activity" className="space-y-1">
                {txs.map((tx) => {
                  const incoming = tx.direction === 'in';
                  const when = new Date(tx.created_at);
                  return (
                    <li key={tx.id} data-tx={tx.id} className="flex items-center gap-3 rounded-lg border border-white/5 px-3 py-2 text-sm">
                      <span className={`flex h-7 w-7 items-center justify-center rounded-full ${incoming ? 'bg-emerald-500/15 text-emerald-400' : 'bg-white/10'}`}>{incoming ? '↓' : '↑'}</span>
                      <span className="min-w-0 flex-1">
                        <span className="block wrap-anywhere">{kindLabel(String(tx.kind ?? ''))}</span>
                        <span className="block truncate text-[11px] text-white/40">
                          {tx.memo || (Number.isNaN(when.getTime()) ? '' : when.toLocaleString(t.locale))}
                        </span>
                      </span>
                      <span data-amount className={incoming ? 'text-emerald-400' : ''}>
                        {incoming ? '+' : '−'}
                        {money(Number(tx.display) || 0)}
                      </span>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        </>
      )}
    </div>
  );
}
