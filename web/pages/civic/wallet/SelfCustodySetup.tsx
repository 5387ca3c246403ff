// A demonstration of taking self-custody of a wallet: a recovery phrase of 12 words, then a
// closing card. It says on every card that it is a demonstration; the "active" card shows only
// when the caller reports self-custody as really active. Nothing is stored or sent.

import { useState } from 'react';
import { useTranslator } from '../../../shell/i18n';
import { randomDisplayAddress, randomRecoveryPhrase } from './identity';

export interface SelfCustodySetupProps {
  /** Self-custody is already active for this wallet (read at mount). */
  provisioned: boolean;
}

type Step = 'active' | 'first' | 'phrase' | 'finished';

export function SelfCustodySetup({ provisioned }: SelfCustodySetupProps) {
  const t = useTranslator('walletExtras');
  const [step, setStep] = useState<Step>(() => (provisioned ? 'active' : 'first'));
  const [phrase] = useState(randomRecoveryPhrase);
  const [address] = useState(randomDisplayAddress);

  if (step === 'active') {
    return (
      <div className="rounded-2xl border border-green-500/20 bg-green-500/10 p-4" data-testid="self-custody-active">
        <div className="flex items-center gap-2 text-sm text-green-300">
          <span aria-hidden="true">🔐</span>
          {t('selfCustodyActive')}
        </div>
        <div dir="ltr" className="mt-2 truncate font-mono text-xs text-zinc-300" data-testid="self-custody-address">
          {address}
        </div>
      </div>
    );
  }

  const badge = (
    <span className="rounded-full border border-amber-400/30 px-2 py-0.5 text-[10px] uppercase tracking-wide text-amber-300">{t('demoBadge')}</span>
  );

  if (step === 'phrase') {
    return (
      <div className="rounded-2xl border border-white/10 bg-white/[0.03] p-4" data-testid="self-custody-phrase">
        <div className="flex items-center justify-between gap-2">
          <h3 className="text-sm font-medium">{t('recoveryPhrase')}</h3>
          {badge}
        </div>
        <p className="mt-2 text-xs text-zinc-400">
          {t('demoPhraseDesc')} <span className="text-zinc-500">{t('demoPhrase')}</span>
        </p>
        <ol className="mt-3 grid grid-cols-3 gap-2 text-xs">
          {phrase.map((word, i) => (
            <li key={i} className="rounded-lg bg-black/40 px-2 py-1 font-mono" data-testid="self-custody-word">
              {`${i + 1}. ${word}`}
            </li>
          ))}
        </ol>
        <button type="button" onClick={() => setStep('finished')} className="mt-3 w-full rounded-full bg-white py-2 text-sm font-medium text-black">
          {t('finishDemo')}
        </button>
      </div>
    );
  }

  if (step === 'finished') {
    return (
      <div className="rounded-2xl border border-white/10 bg-white/[0.03] p-4" data-testid="self-custody-finished">
        <div className="flex items-center justify-between gap-2">
          <p className="text-sm">{t('demoFinished')}</p>
          {badge}
        </div>
      </div>
    );
  }

  return (
    <div className="rounded-2xl border border-amber-500/20 bg-amber-500/10 p-4" data-testid="self-custody-first">
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-sm font-medium">{t('secureWallet')}</h3>
        {badge}
      </div>
      <p className="mt-2 text-xs text-zinc-300">{t('demoNotice')}</p>
      <button type="button" onClick={() => setStep('phrase')} className="mt-3 rounded-full bg-white px-4 py-1.5 text-sm font-medium text-black">
        {t('setUpSelfCustody')}
      </button>
    </div>
  );
}

export default SelfCustodySetup;
