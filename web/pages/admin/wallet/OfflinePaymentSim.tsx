// The offline payment simulator: everything lives in this component's memory and ends with it.
// Actions run one at a time, each on the state the previous one left, and the buttons are off
// while one runs, so two fast clicks can never sign two notes with the same counter.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslator } from '../../../shell/i18n';
import {
  canLoadPurse,
  canPay,
  doubleSpend,
  loadPurse,
  NOTE_AMOUNT,
  othersOf,
  pay,
  provisionSim,
  PURSE_LOAD,
  reconcile,
  toggleOnline,
  type SimLogEntry,
  type SimState,
} from './offlineSim';

type Action = (state: SimState) => SimState | Promise<SimState>;

function useSerialSim() {
  const [state, setState] = useState<SimState | null>(null);
  const [busy, setBusy] = useState(false);
  const current = useRef<SimState | null>(null);
  const running = useRef(false);

  useEffect(() => {
    let alive = true;
    void provisionSim().then((s) => {
      if (!alive) return;
      current.current = s;
      setState(s);
    });
    return () => {
      alive = false;
    };
  }, []);

  const run = useCallback((action: Action) => {
    const start = current.current;
    if (!start || running.current) return;
    running.current = true;
    setBusy(true);
    void Promise.resolve()
      .then(() => action(start))
      .then((next) => {
        current.current = next;
        setState(next);
      })
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  }, []);

  return { state, busy, run };
}

export function OfflinePaymentSim() {
  const t = useTranslator('walletOfflineSim');
  const { state, busy, run } = useSerialSim();
  const [selected, setSelected] = useState(0);
  const money = (n: number) => `$${n.toLocaleString(t.locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;

  if (!state) return <p className="text-sm text-white/50">{t('provisioning')}</p>;

  const person = state.people[selected]!;
  const others = othersOf(state, selected);
  const lineOf = (e: SimLogEntry): string => {
    switch (e.key) {
      case 'wentOnline':
      case 'wentOffline':
      case 'mustBeOnline':
        return t(e.key, { name: e.name });
      case 'loadedPurse':
      case 'amountExceeds':
        return t(e.key, { name: e.name, amount: money(e.amount) });
      case 'signedOffline':
        return t('signedOffline', {
          from: e.from,
          to: e.to,
          amount: money(e.amount),
          counter: e.counter,
          reused: e.reused ? t('reusedSuffix') : '',
          sig: t(e.valid ? 'sigValid' : 'sigInvalid'),
        });
      case 'rejectedBadSig':
        return t('rejectedBadSig', { from: e.from, amount: money(e.amount) });
      case 'rejectedDoubleSpend':
      case 'settled':
        return t(e.key, { from: e.from, amount: money(e.amount), counter: e.counter });
    }
  };
  const button = 'rounded-lg border px-3 py-2 text-xs disabled:cursor-not-allowed disabled:opacity-40';

  return (
    <div data-testid="offline-sim" aria-busy={busy} className="space-y-4">
      <div className="rounded-xl border border-white/10 bg-white/[0.03] p-4 text-xs text-white/60">
        <p className="text-sm font-medium text-white">{t('simTitle')}</p>
        <p className="mt-1">{t('simBlurb')}</p>
      </div>

      <div role="tablist" className="flex gap-2">
        {state.people.map((p, i) => (
          <button
            key={p.name}
            role="tab"
            type="button"
            data-person={p.name}
            aria-selected={i === selected}
            onClick={() => setSelected(i)}
            className={`flex-1 rounded-lg border px-3 py-2 text-sm ${i === selected ? 'border-white/40 bg-white/10' : 'border-white/10'}`}
          >
            <span className="block">{p.name}</span>
            <span className={`block text-[10px] ${p.online ? 'text-emerald-400' : 'text-amber-400'}`}>{t(p.online ? 'online' : 'offline')}</span>
          </button>
        ))}
      </div>

      <div data-testid="sim-card" className="flex items-start justify-between rounded-xl border border-white/10 p-4">
        <div>
          <div data-balance className="text-3xl font-light">{money(person.balance)}</div>
          <div data-purse className="mt-1 text-xs text-white/50">
            {t('offlinePurse')}: {money(person.earmarked)}
            {person.earmarked > 0 ? ` ${t('locked')}` : ''}
          </div>
        </div>
        <button
          type="button"
          data-action="toggle"
          disabled={busy}
          onClick={() => run((s) => toggleOnline(s, selected))}
          className={`rounded-full px-3 py-1 text-xs ${person.online ? 'bg-emerald-500/15 text-emerald-300' : 'bg-amber-500/15 text-amber-300'}`}
        >
          {t(person.online ? 'tapGoOffline' : 'tapGoOnline')}
        </button>
      </div>

      <div className="flex flex-wrap gap-2">
        <button type="button" data-action="load" disabled={busy || !canLoadPurse(person)} onClick={() => run((s) => loadPurse(s, selected))} className={`${button} border-white/15`}>
          {t('loadPurseBtn', { amount: `$${PURSE_LOAD}` })}
        </button>
        {person.online && person.held.length > 0 && (
          <button type="button" data-action="reconcile" disabled={busy} onClick={() => run((s) => reconcile(s, selected))} className={`${button} border-emerald-400/50 bg-emerald-500/15 text-emerald-200`}>
            {t('reconcileBtn', { count: person.held.length })}
          </button>
        )}
      </div>

      <div>
        <p className="text-[10px] uppercase tracking-widest text-white/40">{t('payOfflineLabel', { unit: '$' })}</p>
        <div className="mt-2 flex flex-wrap gap-2">
          {others.map((i) => (
            <button key={i} type="button" data-action={`pay-${state.people[i]!.name}`} disabled={busy || !canPay(person)} onClick={() => run((s) => pay(s, selected, i))} className={`${button} border-white/15`}>
              {t('payFriendBtn', { name: state.people[i]!.name, amount: `$${NOTE_AMOUNT}` })}
            </button>
          ))}
          {others.length >= 2 && (
            <button type="button" data-action="double-spend" disabled={busy || !canPay(person)} onClick={() => run((s) => doubleSpend(s, selected))} className={`${button} border-red-500/40 bg-red-500/10 text-red-300`}>
              {t('doubleSpendBtn')}
            </button>
          )}
        </div>
      </div>

      {person.held.length > 0 && (
        <div data-testid="held">
          <p className="text-[10px] uppercase tracking-widest text-white/40">{t('heldLocked')}</p>
          <ul className="mt-2 space-y-1">
            {person.held.map((n) => (
              <li key={`${n.from}-${n.counter}-${n.nonce}`} data-note data-counter={n.counter} className="flex justify-between rounded border border-white/10 px-3 py-2 text-xs">
                <span>
                  {money(n.amount)} {t('fromName', { from: n.from })}
                </span>
                <span className="text-white/50">
                  {t('counterLabel')} {n.counter} · {t(n.verified ? 'sigOk' : 'sigBad')} · {t('pending')}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}

      <div>
        <p className="text-[10px] uppercase tracking-widest text-white/40">{t('eventLog')}</p>
        {state.log.length === 0 ? (
          <p className="mt-2 text-xs text-white/40">{t('logEmpty')}</p>
        ) : (
          <ol data-testid="sim-log" className="mt-2 space-y-1 font-mono text-[11px] text-white/70">
            {state.log.map((e, i) => (
              <li key={state.log.length - i + ':' + i}>{lineOf(e)}</li>
            ))}
          </ol>
        )}
      </div>
    </div>
  );
}
