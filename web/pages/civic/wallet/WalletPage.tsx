// The wallet page at "/wallet": a Cash / Identity switch. Only the selected panel exists, so
// each switch starts it afresh.

import { useState } from 'react';
import { useTranslator } from '../../../shell/i18n';
import { CashWallet } from './CashWallet';
import { IdentityPanel } from './IdentityPanel';

export const pageColumn = 'mx-auto w-full max-w-[28rem] px-4 pt-4 pb-24 text-white';

export default function WalletPage() {
  const t = useTranslator('wallet');
  const [tab, setTab] = useState<'cash' | 'identity'>('cash');
  const button = (selected: boolean) =>
    `flex-1 rounded-full px-4 py-1.5 text-sm ${selected ? 'bg-white font-medium text-black' : 'text-zinc-300'}`;
  return (
    <div className={pageColumn} data-testid="wallet-page">
      <title>{t('pageTitle')}</title>
      <h1 className="text-2xl font-light">{t('heading')}</h1>
      <div className="mt-4 flex gap-1 rounded-full border border-white/10 p-1" role="tablist">
        <button type="button" role="tab" aria-selected={tab === 'cash'} className={button(tab === 'cash')} onClick={() => setTab('cash')}>
          {t('tabCash')}
        </button>
        <button type="button" role="tab" aria-selected={tab === 'identity'} className={button(tab === 'identity')} onClick={() => setTab('identity')}>
          {t('tabIdentity')}
        </button>
      </div>
      <div className="mt-6">{tab === 'cash' ? <CashWallet /> : <IdentityPanel />}</div>
    </div>
  );
}
