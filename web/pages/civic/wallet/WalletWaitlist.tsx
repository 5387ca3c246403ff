// The early-access page at "/wallet/early-access": puts an e-mail address and a country on the
// cash wallet's waitlist. For a signed-in user the address and country it knows are filled in.

import { Country } from 'country-state-city';
import { useEffect, useState, type FormEvent } from 'react';
import { getMeta } from '../../../memory/store/metadata';
import { apiGet, apiPost } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { pageColumn } from './WalletPage';

export interface WaitlistCountry {
  code: string;
  name: string;
  flag: string;
}

export const WAITLIST_COUNTRIES: readonly WaitlistCountry[] = Country.getAllCountries().map((c) => ({
  code: c.isoCode,
  name: c.name,
  flag: c.flag,
}));

/** The country code a prefill candidate selects, or "" when it matches none. */
export function countryForCandidate(candidate: unknown): string {
  if (typeof candidate !== 'string' || candidate === '') return '';
  const code = candidate.toUpperCase();
  return WAITLIST_COUNTRIES.find((c) => c.code === code)?.code ?? '';
}

/** The `country` of the stored civic location, or "" when it is unreadable. */
export function civicLocationCountry(stored: string): string {
  try {
    const value: unknown = JSON.parse(stored);
    const country = value && typeof value === 'object' ? (value as { country?: unknown }).country : undefined;
    return typeof country === 'string' ? country : '';
  } catch {
    return '';
  }
}

export default function WalletWaitlist() {
  const t = useTranslator('walletWaitlist');
  const [email, setEmail] = useState('');
  const [country, setCountry] = useState('');
  const [status, setStatus] = useState<'idle' | 'loading' | 'done'>('idle');
  const [error, setError] = useState('');

  useEffect(() => {
    let live = true;
    void (async () => {
      let record: { email?: unknown; user_region?: unknown };
      try {
        record = (await apiGet<{ email?: unknown; user_region?: unknown }>('/api/user/me')) ?? {};
      } catch {
        return;
      }
      if (!live) return;
      if (typeof record.email === 'string' && record.email !== '') setEmail(record.email);
      const stored = await getMeta('civic_location').then(civicLocationCountry, () => '');
      const candidate = stored || record.user_region;
      const code = countryForCandidate(candidate);
      if (live && code) setCountry(code);
    })();
    return () => {
      live = false;
    };
  }, []);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!email.includes('@')) {
      setError(t('errInvalidEmail'));
      return;
    }
    if (!country) {
      setError(t('errSelectCountry'));
      return;
    }
    setStatus('loading');
    setError('');
    const region = WAITLIST_COUNTRIES.find((c) => c.code === country)?.name || country;
    try {
      await apiPost('/api/wallet/waitlist', { email: email.trim(), region });
      setStatus('done');
    } catch {
      setStatus('idle');
      setError(t('errGeneric'));
    }
  };

  const field = 'w-full rounded-xl border border-white/10 bg-black/40 px-4 py-3 text-sm';
  return (
    <div className={pageColumn} data-testid="wallet-waitlist">
      <title>{t('pageTitle')}</title>
      <h1 className="text-2xl font-light">{t('heading')}</h1>
      <p className="mt-3 text-sm text-zinc-400">{t('intro')}</p>
      {status === 'done' ? (
        <div className="mt-6 rounded-2xl border border-green-500/20 bg-green-500/10 p-4 text-sm text-green-300" data-testid="waitlist-done">
          {t('doneMessage')}
        </div>
      ) : (
        <form className="mt-6 space-y-3" onSubmit={(e) => void submit(e)} data-testid="waitlist-form">
          <input
            type="email"
            required
            autoComplete="email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            placeholder={t('emailPlaceholder')}
            className={field}
            data-testid="waitlist-email"
          />
          <select
            required
            value={country}
            onChange={(e) => setCountry(e.target.value)}
            className={`${field} ${country ? 'text-white' : 'text-zinc-500'}`}
            data-testid="waitlist-country"
          >
            <option value="" disabled>
              {t('selectCountry')}
            </option>
            {WAITLIST_COUNTRIES.map((c) => (
              <option key={c.code} value={c.code} className="text-black">
                {`${c.flag} ${c.name}`}
              </option>
            ))}
          </select>
          {error ? (
            <p className="text-sm text-red-400" data-testid="waitlist-error">
              {error}
            </p>
          ) : null}
          <button
            type="submit"
            disabled={status === 'loading'}
            className="w-full rounded-full bg-white py-3 text-sm font-medium text-black disabled:opacity-60"
            data-testid="waitlist-submit"
          >
            {status === 'loading' ? t('joining') : t('submit')}
          </button>
        </form>
      )}
      <p className="mt-6 text-xs text-zinc-500">{t('footerNote')}</p>
    </div>
  );
}
