// The operator wallet's action forms. Amounts are typed in the display currency, kept as typed,
// read in the language's own marks (a text that is not one amount is refused with the reason)
// and posted as micro-USDC; card and bank details stay on the page except the cash-out's bank
// and account.
// A form's busy flag is also kept in a ref, so two presses in the same frame post once.

import { useRef, useState, type ReactNode } from 'react';
import { ApiError, apiGet, apiPost } from '../../../shell/api';
import { useTranslator, type Translator } from '../../../shell/i18n';
import { formatDecimal, microsToDecimal, readAmount } from '../../civic/wallet/amount';
import { AmountNote } from '../../civic/wallet/AmountNote';
import { QrScanner } from '../../civic/wallet/WalletExtras';
import { atRate, bankForAccount, banksFor, cardBrand, digitsOf, formatCardNumber, userIdFromQr, type DemoBank } from './walletMath';

export interface FormProps {
  onDone: () => void;
  rate: number;
  symbol: string;
  currency: string;
}

const input = 'w-full rounded-lg border border-white/10 bg-black/30 px-3 py-2 text-sm outline-none focus:border-white/30';
const primary = 'rounded-lg bg-white px-4 py-2 text-sm font-medium text-black disabled:opacity-50';

function useBusy() {
  const ref = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<void>) => {
    if (ref.current) return;
    ref.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      ref.current = false;
      setBusy(false);
    }
  };
  return { busy, run };
}

/** The message of a failed post; only transfers and cash-outs read an "insufficient" answer. */
function failureText(t: Translator, err: unknown, insufficient: boolean): string {
  if (err instanceof ApiError) {
    if (insufficient && /insufficient/i.test(err.body)) return t('insufficientBalance');
    return t('failedStatus', { status: err.status });
  }
  return t('failed');
}

interface Lookup {
  found?: unknown;
  user_id?: unknown;
  name?: unknown;
}

/** The phone's user, or the message to show. */
async function lookUp(t: Translator, phone: string): Promise<{ id: string; name: string } | { message: string }> {
  try {
    const r = await apiGet<Lookup>(`/wallet/lookup?phone=${encodeURIComponent(phone)}`);
    if (r?.found === true && typeof r.user_id === 'string' && r.user_id) return { id: r.user_id, name: typeof r.name === 'string' ? r.name : '' };
    return { message: t('noUserPhone') };
  } catch (err) {
    return { message: err instanceof ApiError ? t('lookupFailedStatus', { status: err.status }) : t('lookupFailedNetwork') };
  }
}

/** A form's amount field: the text as typed, what it reads as, and the line shown under it. */
function useAmountField(rate: number, symbol: string) {
  const t = useTranslator('walletAmount');
  const [text, setText] = useState('');
  const { reading, micros } = atRate(readAmount(text, t.locale), rate);
  const shown = (amount: string) => `${symbol}${formatDecimal(amount, t.locale)}`;
  const note = (
    <AmountNote reading={reading} preview={(amount) => t('converted', { amount: shown(amount), usdc: formatDecimal(microsToDecimal(BigInt(micros ?? 0)), t.locale) })} />
  );
  return { text, setText, micros, shown: reading.state === 'ok' ? shown(reading.amount) : '', note };
}

function Panel({ title, hint, children }: { title: string; hint?: string; children: ReactNode }) {
  return (
    <div className="space-y-3 rounded-xl border border-white/10 bg-white/[0.03] p-4">
      <h3 className="text-sm font-medium">{title}</h3>
      {hint && <p className="text-xs text-white/45">{hint}</p>}
      {children}
    </div>
  );
}

const Message = ({ text }: { text: string }) => (text ? <p data-message className="wrap-anywhere text-xs text-white/70">{text}</p> : null);

export function SendForm({ onDone, rate, symbol }: FormProps) {
  const t = useTranslator('adminWallet');
  const [scanning, setScanning] = useState(false);
  const [phone, setPhone] = useState('');
  const [to, setTo] = useState('');
  const [label, setLabel] = useState('');
  const amount = useAmountField(rate, symbol);
  const [message, setMessage] = useState('');
  const { busy, run } = useBusy();

  const scanned = (text: string) => {
    setScanning(false);
    const id = userIdFromQr(text);
    if (id) {
      setTo(id);
      setLabel(t('scanned'));
      setMessage('');
    } else setMessage(t('notVoraQr'));
  };
  const look = async () => {
    setMessage('');
    setLabel('');
    const p = phone.trim();
    if (!p) return;
    const r = await lookUp(t, p);
    if ('message' in r) setMessage(r.message);
    else {
      setTo(r.id);
      setLabel(r.name || t('noName'));
    }
  };
  const send = () =>
    run(async () => {
      setMessage('');
      const id = to.trim();
      const micros = amount.micros;
      if (!id || micros === null) {
        setMessage(t('enterRecipientAmount'));
        return;
      }
      try {
        await apiPost('/wallet/transfer', { to_user_id: id, amount_usdc: micros, memo: null });
        setMessage(t('sent'));
        amount.setText('');
        setPhone('');
        setTo('');
        setLabel('');
        onDone();
      } catch (err) {
        setMessage(failureText(t, err, true));
      }
    });

  return (
    <Panel title={t('send')}>
      <div data-form="send" className="space-y-3">
        <button type="button" data-action="scan" onClick={() => setScanning(true)} className="w-full rounded-lg border border-white/15 px-3 py-2 text-sm">
          {t('scanQrCode')}
        </button>
        {scanning && <QrScanner onResult={scanned} onClose={() => setScanning(false)} />}
        <p className="text-center text-[11px] text-white/35">{t('orEnterManually')}</p>
        <div className="flex gap-2">
          <input name="phone" className={input} type="tel" placeholder={t('recipientPhone')} value={phone} onChange={(e) => setPhone(e.target.value)} />
          <button type="button" data-action="lookup" onClick={() => void look()} className="rounded-lg border border-white/15 px-3 text-sm">
            {t('lookUp')}
          </button>
        </div>
        <input
          name="recipient"
          className={input}
          placeholder={t('pasteRecipientId')}
          value={to}
          onChange={(e) => {
            setTo(e.target.value);
            setLabel('');
          }}
        />
        {label && <p data-recipient-label className="wrap-anywhere text-xs text-emerald-400">→ {label}</p>}
        <div className="flex gap-2">
          <input name="amount" className={input} inputMode="decimal" placeholder={t('amountPlaceholder', { symbol })} value={amount.text} onChange={(e) => amount.setText(e.target.value)} />
          <button type="button" data-action="submit" disabled={busy} onClick={() => void send()} className={primary}>
            {busy ? t('sending') : t('send')}
          </button>
        </div>
        {amount.note}
        <Message text={message} />
      </div>
    </Panel>
  );
}

export function DepositForm({ onDone, rate, symbol, currency }: FormProps) {
  const t = useTranslator('adminWallet');
  const [method, setMethod] = useState<'card' | 'bank'>('card');
  const [card, setCard] = useState('');
  const [expiry, setExpiry] = useState('');
  const [cvc, setCvc] = useState('');
  const [account, setAccount] = useState('');
  const amount = useAmountField(rate, symbol);
  const [message, setMessage] = useState('');
  const { busy, run } = useBusy();
  const brand = cardBrand(card);
  const bank = bankForAccount(account, currency);

  const submit = () =>
    run(async () => {
      setMessage('');
      const { micros, shown } = amount;
      if (micros === null) return setMessage(t('enterAmount'));
      if (method === 'card' && digitsOf(card).length < 12) return setMessage(t('enterValidCard'));
      if (method === 'bank' && digitsOf(account).length < 4) return setMessage(t('enterAccountNumber'));
      try {
        await apiPost('/wallet/deposit', { amount_usdc: micros, source: method });
        const source = method === 'card' ? (brand ?? t('card')) : (bank?.name ?? '');
        setMessage(t('addedVia', { amount: shown, source }));
        setCard('');
        setExpiry('');
        setCvc('');
        setAccount('');
        amount.setText('');
        onDone();
      } catch (err) {
        setMessage(failureText(t, err, false));
      }
    });

  const tab = (m: 'card' | 'bank', text: string) => (
    <button type="button" data-method={m} aria-pressed={method === m} onClick={() => setMethod(m)} className={`flex-1 rounded-md px-3 py-1.5 text-xs ${method === m ? 'bg-white/15' : 'text-white/50'}`}>
      {text}
    </button>
  );
  return (
    <Panel title={t('addMoney')}>
      <div data-form="deposit" className="space-y-3">
        <div className="flex gap-1 rounded-lg border border-white/10 p-1">
          {tab('card', t('card'))}
          {tab('bank', t('bankAccount'))}
        </div>
        {method === 'card' ? (
          <>
            <div className="relative">
              <input name="card" className={input} inputMode="numeric" placeholder={t('cardNumber')} value={formatCardNumber(card)} onChange={(e) => setCard(e.target.value)} />
              {brand && <span data-brand className="absolute end-3 top-2 text-xs text-white/60">{brand}</span>}
            </div>
            <div className="flex gap-2">
              <input name="expiry" className={input} inputMode="numeric" placeholder={t('expiry')} value={expiry} onChange={(e) => setExpiry(e.target.value)} />
              <input name="cvc" className={input} inputMode="numeric" placeholder={t('cvc')} value={cvc} onChange={(e) => setCvc(e.target.value)} />
            </div>
          </>
        ) : (
          <>
            <input name="account" className={input} inputMode="numeric" placeholder={t('bankAccountNumber')} value={account} onChange={(e) => setAccount(e.target.value)} />
            {bank && (
              <p data-bank className="text-xs text-white/60">
                → {bank.name} · {t('routingLabel')} {bank.routing}
              </p>
            )}
          </>
        )}
        <div className="flex gap-2">
          <input name="amount" className={input} inputMode="decimal" placeholder={t('amountPlaceholder', { symbol })} value={amount.text} onChange={(e) => amount.setText(e.target.value)} />
          <button type="button" data-action="submit" disabled={busy} onClick={() => void submit()} className={primary}>
            {busy ? '…' : t('add')}
          </button>
        </div>
        {amount.note}
        <Message text={message} />
      </div>
    </Panel>
  );
}

export function CashOutForm({ onDone, rate, symbol, currency }: FormProps) {
  const t = useTranslator('adminWallet');
  const [account, setAccount] = useState('');
  const [picked, setPicked] = useState<DemoBank | null>(null);
  const [choosing, setChoosing] = useState(false);
  const amount = useAmountField(rate, symbol);
  const [message, setMessage] = useState('');
  const { busy, run } = useBusy();
  const banks = banksFor(currency);
  const bank = picked ?? bankForAccount(account, currency);

  const submit = () =>
    run(async () => {
      setMessage('');
      if (digitsOf(account).length < 4) return setMessage(t('enterBankAccount'));
      const { micros, shown } = amount;
      if (micros === null) return setMessage(t('enterAmount'));
      const body: Record<string, unknown> = { amount_usdc: micros };
      if (bank) body.bank_name = bank.name;
      body.bank_account = account;
      try {
        const r = await apiPost<{ rail?: unknown; eta?: unknown }>('/wallet/withdraw', body);
        setMessage(
          t('cashOutMsg', {
            amount: shown,
            dest: bank?.name ?? t('yourBank'),
            rail: typeof r?.rail === 'string' && r.rail ? r.rail : t('theBankRail'),
            eta: typeof r?.eta === 'string' && r.eta ? r.eta : '~T+1',
          }),
        );
        amount.setText('');
        setAccount('');
        setPicked(null);
        onDone();
      } catch (err) {
        setMessage(failureText(t, err, true));
      }
    });

  return (
    <Panel title={t('cashOutToBank')} hint={t('cashOutHint')}>
      <div data-form="cashout" className="space-y-3">
        <input
          name="account"
          className={input}
          inputMode="numeric"
          placeholder={t('bankAccountNumber')}
          value={account}
          onChange={(e) => {
            setAccount(e.target.value);
            setPicked(null);
          }}
        />
        {bank && (
          <p data-bank className="flex flex-wrap items-center gap-1 text-xs text-white/60">
            <span>
              → {bank.name}
              {bank.routing ? ` · ${t('routingLabel')} ${bank.routing}` : ''}
            </span>
            <button type="button" data-action="pick-bank" onClick={() => setChoosing((c) => !c)} className="text-[11px] text-white/40 underline">
              {t('notYourBank')}
            </button>
          </p>
        )}
        {bank && choosing && (
          <select
            name="bank"
            className={input}
            value={bank.name}
            onChange={(e) => {
              setPicked(banks.find((b) => b.name === e.target.value) ?? null);
              setChoosing(false);
            }}
          >
            {banks.map((b) => (
              <option key={b.name} value={b.name}>
                {b.name}
              </option>
            ))}
          </select>
        )}
        <div className="flex gap-2">
          <input name="amount" className={input} inputMode="decimal" placeholder={t('amountPlaceholder', { symbol })} value={amount.text} onChange={(e) => amount.setText(e.target.value)} />
          <button type="button" data-action="submit" disabled={busy} onClick={() => void submit()} className={primary}>
            {busy ? '…' : t('cashOut')}
          </button>
        </div>
        {amount.note}
        <Message text={message} />
      </div>
    </Panel>
  );
}

export function DisburseForm({ onDone, rate, symbol }: FormProps) {
  const t = useTranslator('adminWallet');
  const [phone, setPhone] = useState('');
  const [userId, setUserId] = useState('');
  const amount = useAmountField(rate, symbol);
  const [message, setMessage] = useState('');
  const { busy, run } = useBusy();

  // Busy covers the lookup too, so two quick presses cannot look up and mint twice.
  const submit = () =>
    run(async () => {
      setMessage('');
      let to = userId.trim();
      if (!to && phone.trim()) {
        const r = await lookUp(t, phone.trim());
        if ('message' in r) return setMessage(r.message);
        to = r.id;
      }
      const micros = amount.micros;
      if (!to || micros === null) return setMessage(t('enterRecipientAmount'));
      try {
        await apiPost('/wallet/disburse', { to_user_id: to, amount_usdc: micros, memo: 'Government disbursement' });
        setMessage(t('disbursed'));
        amount.setText('');
        setPhone('');
        setUserId('');
        onDone();
      } catch (err) {
        setMessage(failureText(t, err, false));
      }
    });

  return (
    <Panel title={t('disburseAdmin')} hint={t('disburseHint')}>
      <div data-form="disburse" className="space-y-3">
        <div className="flex gap-2">
          <input name="phone" className={input} type="tel" placeholder={t('recipientPhone')} value={phone} onChange={(e) => setPhone(e.target.value)} />
          <input name="amount" className={`${input} w-24`} inputMode="decimal" placeholder={symbol} value={amount.text} onChange={(e) => amount.setText(e.target.value)} />
        </div>
        {amount.note}
        <input name="recipient" className={input} placeholder={t('pasteUserId')} value={userId} onChange={(e) => setUserId(e.target.value)} />
        <button type="button" data-action="submit" disabled={busy} onClick={() => void submit()} className={`${primary} w-full`}>
          {busy ? t('disbursing') : t('disburse')}
        </button>
        <Message text={message} />
      </div>
    </Panel>
  );
}
