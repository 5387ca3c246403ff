// The account page: invite link, phone number, e-mail, passkeys, notification preferences,
// devices, the data export and account deletion.

import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { apiDelete, apiPatch, apiPost, authFetch, getAccessToken, useHasAuthToken, useLocalStorageValue } from '../../shell/api';
import { DEVICE_FINGERPRINT_KEY } from '../../memory/device';
import { useCurrentLocale, useTranslator } from '../../shell/i18n';
import { exportFileName, mapVerifyError, maskPhone, readPrefs, type NotificationPrefs } from './accountLogic';
import type { DeviceRecord } from './devices';
import { loadPage } from './shared/navigation';
import { createAttestation, isPasskeyCancel, usePasskeySupport, type PasskeyCreationOptions } from './shared/passkeys';
import { readPhoneNumber, regionOfNumber } from './shared/phoneNumber';
import { defaultPhoneCountry, filterCodeInput, regionDisplayName } from './signin/signinLogic';
import { AccountPreferences } from './preferences/AccountPreferences';
import { Toggle } from './Toggle';
import { wipeLocalData } from './wipe';

interface PasskeyRecord {
  credential_id: string;
  name?: string;
  created_at: string;
}

const input =
  'w-full rounded-xl border border-white/15 bg-white/5 px-4 py-2.5 text-sm text-white placeholder-white/30 outline-none focus:border-white/40';
const pill = 'rounded-full border border-white/20 px-4 py-1.5 text-sm text-white transition hover:border-white/50 disabled:opacity-40';
const solidPill = 'rounded-full bg-white px-4 py-1.5 text-sm font-medium text-black transition disabled:opacity-40';
const textButton = 'text-sm text-white/60 underline underline-offset-2 hover:text-white';

/** A message shown for `ms` after each call of `show`; its timer goes with the page. */
function useFlash(ms: number): [boolean, () => void, () => void] {
  const [visible, setVisible] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hide = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    setVisible(false);
  }, []);
  const show = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    setVisible(true);
    timer.current = setTimeout(() => setVisible(false), ms);
  }, [ms]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return [visible, show, hide];
}

function Section({ title, children, aside, testId }: { title: string; children: ReactNode; aside?: ReactNode; testId?: string }) {
  return (
    <section data-testid={testId} className="flex flex-col gap-3 border-t border-white/10 pt-6">
      <div className="flex items-center gap-3">
        <h2 className="text-xs font-medium uppercase tracking-[0.2em] text-white/50">{title}</h2>
        {aside}
      </div>
      {children}
    </section>
  );
}

async function jsonOrAbsent(res: Response): Promise<unknown> {
  if (!res.ok) return undefined;
  return res.json();
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

function formatDate(text: string, locale: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  try {
    return date.toLocaleDateString(locale, { month: 'short', day: 'numeric', year: 'numeric' });
  } catch {
    return date.toLocaleDateString('en', { month: 'short', day: 'numeric', year: 'numeric' });
  }
}

export function AccountSettings() {
  const t = useTranslator('account');
  const ts = useTranslator('signin');
  const signedIn = useHasAuthToken();
  const fingerprint = useLocalStorageValue(DEVICE_FINGERPRINT_KEY);
  const passkeySupported = usePasskeySupport();
  const locale = t.locale;

  const [loading, setLoading] = useState(() => !!getAccessToken());
  const [phoneNumber, setPhoneNumber] = useState('');
  const [email, setEmail] = useState('');
  const [prefs, setPrefs] = useState<NotificationPrefs>({ sms_enabled: false, email_enabled: true });
  const [devices, setDevices] = useState<DeviceRecord[] | null>(null);
  const [passkeys, setPasskeys] = useState<PasskeyRecord[] | null>(null);
  const [referral, setReferral] = useState<{ state: 'loading' | 'failed' | 'ready'; url: string }>({ state: 'loading', url: '' });

  // Opening: the four account requests together, and the referral link on its own.
  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    setLoading(true);
    void Promise.all(
      ['/api/user/me', '/api/user/prefs', '/api/auth/devices', '/api/auth/passkey/list'].map((path) =>
        authFetch(path).then(jsonOrAbsent),
      ),
    ).then(
      ([me, prefsAnswer, devicesAnswer, passkeysAnswer]) => {
        if (!live) return;
        const facts = (me ?? {}) as { phone_number?: unknown; email?: unknown };
        if (typeof facts.phone_number === 'string' && facts.phone_number) setPhoneNumber(facts.phone_number);
        if (typeof facts.email === 'string' && facts.email) setEmail(facts.email);
        if (prefsAnswer !== undefined) setPrefs(readPrefs(prefsAnswer));
        const list = (devicesAnswer as { devices?: unknown } | undefined)?.devices;
        setDevices(Array.isArray(list) ? (list as DeviceRecord[]) : []);
        const keys = (passkeysAnswer as { passkeys?: unknown } | undefined)?.passkeys;
        setPasskeys(Array.isArray(keys) ? (keys as PasskeyRecord[]) : []);
        setLoading(false);
      },
      () => live && setLoading(false),
    );
    setReferral({ state: 'loading', url: '' });
    void authFetch('/api/referral')
      .then(async (res) => {
        const body = res.ok ? ((await res.json()) as { url?: unknown }) : {};
        if (live) setReferral(typeof body.url === 'string' && body.url ? { state: 'ready', url: body.url } : { state: 'failed', url: '' });
      })
      .catch(() => live && setReferral({ state: 'failed', url: '' }));
    return () => {
      live = false;
    };
  }, [signedIn]);

  if (loading) {
    return (
      <main data-page="account" className="flex min-h-full items-center justify-center bg-black text-sm text-white/50">
        {t('loading')}
      </main>
    );
  }

  return (
    <main data-page="account" className="min-h-full bg-black px-6 pb-24 pt-4 text-white">
      <div className="mx-auto flex w-full max-w-[42rem] flex-col gap-6">
        <h1 className="text-3xl font-light">{t('heading')}</h1>
        <InviteSection referral={referral} />
        <PhoneSection phoneNumber={phoneNumber} onChanged={setPhoneNumber} />
        <EmailSection email={email} onChanged={setEmail} />
        {passkeySupported && <PasskeySection passkeys={passkeys} setPasskeys={setPasskeys} locale={locale} ts={ts} />}
        <NotificationSection prefs={prefs} setPrefs={setPrefs} hasEmail={!!email} />
        {devices && <DeviceSection devices={devices} setDevices={setDevices} fingerprint={fingerprint} locale={locale} />}
        <ExportSection />
        <AccountPreferences />
        <DangerSection />
      </div>
    </main>
  );
}

function InviteSection({ referral }: { referral: { state: 'loading' | 'failed' | 'ready'; url: string } }) {
  const t = useTranslator('account');
  const [copied, showCopied] = useFlash(2000);
  if (referral.state === 'failed') return null;
  return (
    <Section title={t('invite')} testId="invite">
      {referral.state === 'loading' ? (
        <div className="h-10 animate-pulse rounded-xl bg-white/10" />
      ) : (
        <div className="flex gap-2">
          <input readOnly dir="ltr" aria-label={t('referralLinkLabel')} value={referral.url} onFocus={(e) => e.target.select()} className={`${input} min-w-0`} />
          <button
            type="button"
            className={`${pill} shrink-0 whitespace-nowrap`}
            onClick={() => void navigator.clipboard.writeText(referral.url).then(showCopied, () => undefined)}
          >
            {copied ? t('copied') : t('copyLink')}
          </button>
        </div>
      )}
      <p className="text-sm text-white/50">{t('referralDesc')}</p>
    </Section>
  );
}

function PhoneSection({ phoneNumber, onChanged }: { phoneNumber: string; onChanged: (phone: string) => void }) {
  const t = useTranslator('account');
  const ts = useTranslator('signin');
  const [step, setStep] = useState<'idle' | 'number' | 'code'>('idle');
  const [number, setNumber] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [updated, showUpdated, hideUpdated] = useFlash(4000);
  const locale = useCurrentLocale();
  const shown = (key: string) => (key.startsWith('errors.') ? ts(key) : key);
  // A number typed without its country code is read in the region of the account's current
  // number, else in the region of the browser's language (the sign-in page's preset row).
  const home = useMemo(() => regionOfNumber(phoneNumber) || defaultPhoneCountry().code, [phoneNumber]);
  const [checked, setChecked] = useState(false);
  const reading = readPhoneNumber(number, home);
  const notValid = checked && number.trim() !== '' && !reading.valid;

  async function sendCode(e: FormEvent) {
    e.preventDefault();
    if (!number.trim() || busy) return;
    setChecked(true);
    if (!reading.valid) return;
    setBusy(true);
    setError('');
    try {
      const res = await authFetch('/api/auth/phone/start', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ phone: reading.e164 }),
      });
      if (res.ok) setStep('code');
      else {
        const body = (await res.json().catch(() => ({}))) as { error?: unknown };
        setError(shown(typeof body.error === 'string' && body.error ? mapVerifyError(body.error) : 'errors.couldNotSendCode'));
      }
    } catch (err) {
      setError(err instanceof TypeError ? ts('errors.network') : shown(mapVerifyError(errorMessage(err))));
    } finally {
      setBusy(false);
    }
  }

  async function confirm(e: FormEvent) {
    e.preventDefault();
    if (!code.trim() || busy) return;
    setBusy(true);
    setError('');
    try {
      if (!getAccessToken()) {
        loadPage('/signin?redirect=/account');
        return;
      }
      const answer = await apiPost<{ phone_number?: unknown }>('/api/auth/phone/link', { phone: reading.e164, code: code.trim() });
      if (typeof answer.phone_number === 'string' && answer.phone_number) onChanged(answer.phone_number);
      setStep('idle');
      setNumber('');
      setChecked(false);
      setCode('');
      showUpdated();
    } catch (err) {
      setError(err instanceof TypeError ? ts('errors.network') : shown(mapVerifyError(errorMessage(err))));
    } finally {
      setBusy(false);
    }
  }

  function cancel() {
    setStep('idle');
    setNumber('');
    setChecked(false);
    setCode('');
    setError('');
  }

  const errorLine = error ? (
    <p role="alert" className="wrap-anywhere text-sm text-red-400">
      {error}
    </p>
  ) : null;

  return (
    <Section title={t('phoneNumber')} testId="phone">
      {step === 'idle' ? (
        <>
          <div className="flex items-center justify-between">
            {phoneNumber ? (
              <span dir="ltr" className="text-sm">
                {maskPhone(phoneNumber)}
              </span>
            ) : (
              <span className="text-sm">{t('notSet')}</span>
            )}
            <button
              type="button"
              className={pill}
              onClick={() => {
                setStep('number');
                hideUpdated();
              }}
            >
              {t('change')}
            </button>
          </div>
          {updated && <p className="text-sm text-emerald-400">{t('phoneUpdated')}</p>}
        </>
      ) : step === 'number' ? (
        <form onSubmit={(e) => void sendCode(e)} className="flex flex-col gap-2">
          <p className="text-sm text-white/60">{t('enterNewPhone')}</p>
          <input
            autoFocus
            type="tel"
            inputMode="tel"
            className={input}
            value={number}
            placeholder={t('phonePlaceholder')}
            aria-invalid={notValid || undefined}
            onChange={(e) => setNumber(e.target.value)}
            onBlur={() => setChecked(number.trim() !== '')}
          />
          {notValid && (
            <p role="alert" data-testid="phone-invalid" className="wrap-anywhere text-sm text-red-400">
              {reading.region ? ts('errors.phoneNotValidIn', { country: regionDisplayName(reading.region, locale) }) : ts('errors.phoneNotValid')}
            </p>
          )}
          {errorLine}
          <div className="flex gap-2">
            <button type="submit" className={solidPill} disabled={busy || !number.trim()}>
              {busy ? t('sending') : t('sendCode')}
            </button>
            <button type="button" className={pill} onClick={cancel}>
              {t('cancel')}
            </button>
          </div>
        </form>
      ) : (
        <form onSubmit={(e) => void confirm(e)} className="flex flex-col gap-2">
          <p className="text-sm text-white/60">
            {t.rich('codeSentTo', { phone: <bdi dir="ltr">{number}</bdi> })}{' '}
            <button
              type="button"
              className={textButton}
              onClick={() => {
                setStep('number');
                setCode('');
                setError('');
              }}
            >
              {t('change')}
            </button>
          </p>
          <input
            autoFocus
            inputMode="numeric"
            autoComplete="one-time-code"
            className={`${input} tracking-[0.5em]`}
            value={code}
            placeholder={t('otpPlaceholder')}
            onChange={(e) => setCode(filterCodeInput(e.target.value))}
          />
          {errorLine}
          <div className="flex gap-2">
            <button type="submit" className={solidPill} disabled={busy || code.length < 4}>
              {busy ? t('verifying') : t('confirm')}
            </button>
            <button type="button" className={pill} onClick={cancel}>
              {t('cancel')}
            </button>
          </div>
        </form>
      )}
    </Section>
  );
}

function EmailSection({ email, onChanged }: { email: string; onChanged: (email: string) => void }) {
  const t = useTranslator('account');
  const ts = useTranslator('signin');
  const [open, setOpen] = useState(false);
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [updated, showUpdated] = useFlash(4000);
  const formOpen = open || !email;

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (!value.trim() || busy) return;
    setBusy(true);
    setError('');
    try {
      const answer = await apiPost<{ email?: unknown }>('/api/auth/update-email', { email: value.trim() });
      onChanged(typeof answer.email === 'string' && answer.email ? answer.email : value.trim());
      setValue('');
      setOpen(false);
      showUpdated();
    } catch (err) {
      setError(err instanceof TypeError ? ts('errors.network') : errorMessage(err) || t('somethingWrong'));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Section title={t('emailSection')} testId="email">
      {!formOpen ? (
        <div className="flex items-center justify-between gap-3">
          <span dir="ltr" className="min-w-0 wrap-anywhere text-sm">
            {email}
          </span>
          <button
            type="button"
            className={pill}
            onClick={() => {
              setOpen(true);
              setValue('');
              setError('');
            }}
          >
            {t('change')}
          </button>
        </div>
      ) : (
        <form onSubmit={(e) => void submit(e)} className="flex flex-col gap-2">
          {!email && <p className="text-sm text-white/60">{t('addEmailDesc')}</p>}
          <input autoFocus type="email" className={input} value={value} placeholder={t('emailPlaceholder')} onChange={(e) => setValue(e.target.value)} />
          {error && (
            <p role="alert" className="wrap-anywhere text-sm text-red-400">
              {error}
            </p>
          )}
          <div className="flex gap-2">
            <button type="submit" className={solidPill} disabled={busy || !value.trim()}>
              {busy ? t('saving') : email ? t('updateEmail') : t('addEmail')}
            </button>
            {email && (
              <button
                type="button"
                className={pill}
                onClick={() => {
                  setOpen(false);
                  setValue('');
                  setError('');
                }}
              >
                {t('cancel')}
              </button>
            )}
          </div>
        </form>
      )}
      {updated && <p className="text-sm text-emerald-400">{t('emailUpdated')}</p>}
    </Section>
  );
}

function PasskeySection({
  passkeys,
  setPasskeys,
  locale,
  ts,
}: {
  passkeys: PasskeyRecord[] | null;
  setPasskeys: (list: PasskeyRecord[] | ((list: PasskeyRecord[] | null) => PasskeyRecord[] | null)) => void;
  locale: string;
  ts: ReturnType<typeof useTranslator>;
}) {
  const t = useTranslator('account');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [removing, setRemoving] = useState<string | null>(null);
  const [removeError, setRemoveError] = useState('');
  const [registered, showRegistered, hideRegistered] = useFlash(4000);

  async function register() {
    if (!getAccessToken()) {
      loadPage('/signin?redirect=/account');
      return;
    }
    setBusy(true);
    setError('');
    hideRegistered();
    try {
      const options = await apiPost<PasskeyCreationOptions>('/api/auth/passkey/register');
      const attestation = await createAttestation(options);
      if (!attestation) throw new Error(ts('passkey.noCredential'));
      await apiPost('/api/auth/passkey/register/verify', attestation);
      showRegistered();
      void authFetch('/api/auth/passkey/list')
        .then((res) => (res.ok ? (res.json() as Promise<{ passkeys?: unknown }>) : null))
        .then((body) => {
          if (body && Array.isArray(body.passkeys)) setPasskeys(body.passkeys as PasskeyRecord[]);
        })
        .catch(() => undefined);
    } catch (err) {
      if (isPasskeyCancel(err)) setError(t('passkeyCancelled'));
      else if (err instanceof TypeError) setError(ts('errors.network'));
      else setError(errorMessage(err) || ts('passkey.registrationFailed'));
    } finally {
      setBusy(false);
    }
  }

  async function remove(id: string) {
    setRemoving(id);
    setRemoveError('');
    try {
      await apiDelete('/api/auth/passkey/delete', { credential_id: id });
      setPasskeys((list) => (list ? list.filter((p) => p.credential_id !== id) : list));
    } catch (err) {
      setRemoveError(err instanceof TypeError ? ts('errors.network') : errorMessage(err) || t('passkeyDeleteError'));
    } finally {
      setRemoving(null);
    }
  }

  return (
    <Section title={ts('passkey.manage')} testId="passkeys">
      <p className="text-sm text-white/50">{ts('passkey.registerDesc')}</p>
      {passkeys &&
        (passkeys.length === 0 ? (
          <p className="text-sm text-white/50">{t('passkeyNone')}</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {passkeys.map((p) => (
              <li key={p.credential_id} data-testid="passkey-row" className="flex items-center justify-between gap-3 rounded-xl border border-white/10 px-4 py-2.5">
                <div className="flex min-w-0 flex-col wrap-anywhere">
                  <span className="text-sm">{p.name || t('passkeyDefaultName')}</span>
                  <span className="text-xs text-white/40">{t('passkeyAddedOn', { date: formatDate(p.created_at, locale) })}</span>
                </div>
                <button type="button" className={pill} disabled={removing !== null} onClick={() => void remove(p.credential_id)}>
                  {removing === p.credential_id ? t('passkeyDeleting') : t('passkeyDelete')}
                </button>
              </li>
            ))}
          </ul>
        ))}
      {removeError && (
        <p role="alert" className="wrap-anywhere text-sm text-red-400">
          {removeError}
        </p>
      )}
      {error && (
        <p role="alert" data-testid="passkey-register-error" className="wrap-anywhere text-sm text-red-400">
          {error}
        </p>
      )}
      {registered && <p className="text-sm text-emerald-400">{ts('passkey.registered')}</p>}
      <button type="button" className={`${solidPill} self-start`} disabled={busy} onClick={() => void register()}>
        {busy ? ts('passkey.registering') : ts('passkey.register')}
      </button>
    </Section>
  );
}

function NotificationSection({
  prefs,
  setPrefs,
  hasEmail,
}: {
  prefs: NotificationPrefs;
  setPrefs: (prefs: NotificationPrefs) => void;
  hasEmail: boolean;
}) {
  const t = useTranslator('account');
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);
  const [saved, showSaved, hideSaved] = useFlash(2500);

  // A save that fails puts the switches back where the backend still has them, and says so.
  async function change(next: NotificationPrefs) {
    const before = prefs;
    setPrefs(next);
    setSaving(true);
    setFailed(false);
    hideSaved();
    try {
      await apiPatch('/api/user/prefs', next);
      showSaved();
    } catch {
      setPrefs(before);
      setFailed(true);
    } finally {
      setSaving(false);
    }
  }

  return (
    <Section title={t('notifications')} testId="notifications" aside={saved ? <span className="text-xs text-emerald-400">{t('saved')}</span> : null}>
      <div className="flex items-start justify-between gap-4">
        <div>
          <p className="text-sm">{t('sms')}</p>
          <p className="text-xs text-white/40">{t('smsDesc')}</p>
        </div>
        <Toggle label={t('sms')} checked={prefs.sms_enabled} disabled={saving} onChange={(v) => void change({ ...prefs, sms_enabled: v })} />
      </div>
      {hasEmail && (
        <div className="flex items-start justify-between gap-4">
          <div>
            <p className="text-sm">{t('emailSection')}</p>
            <p className="text-xs text-white/40">{t('emailDesc')}</p>
          </div>
          <Toggle label={t('emailSection')} checked={prefs.email_enabled} disabled={saving} onChange={(v) => void change({ ...prefs, email_enabled: v })} />
        </div>
      )}
      {failed && (
        <p role="alert" className="wrap-anywhere text-sm text-red-400">
          {t('prefsSaveFailed')}
        </p>
      )}
    </Section>
  );
}

function DeviceSection({
  devices,
  setDevices,
  fingerprint,
  locale,
}: {
  devices: DeviceRecord[];
  setDevices: (update: (list: DeviceRecord[] | null) => DeviceRecord[] | null) => void;
  fingerprint: string | null;
  locale: string;
}) {
  const t = useTranslator('account');
  const [removing, setRemoving] = useState<string | null>(null);

  async function remove(fp: string) {
    setRemoving(fp);
    try {
      const res = await authFetch(`/api/auth/devices/${encodeURIComponent(fp)}`, { method: 'DELETE' });
      if (res.ok) setDevices((list) => (list ? list.filter((d) => d.fingerprint !== fp) : list));
    } catch {
      // the row stays
    } finally {
      setRemoving(null);
    }
  }

  async function wipeAndSignOut() {
    const own = fingerprint;
    // Sent while the token is still stored, and kept alive through the page load below.
    if (own) void authFetch(`/api/auth/devices/${encodeURIComponent(own)}`, { method: 'DELETE', keepalive: true }).catch(() => undefined);
    await wipeLocalData();
    loadPage('/signin');
  }

  return (
    <Section title={t('devices')} testId="devices">
      {devices.length === 0 ? (
        <p className="text-sm text-white/50">{t('noDevices')}</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {devices.map((d) => {
            const mine = !!fingerprint && d.fingerprint === fingerprint;
            return (
              <li key={d.fingerprint} data-testid="device-row" className="flex items-center justify-between gap-3 rounded-xl border border-white/10 px-4 py-2.5">
                <div className="flex min-w-0 flex-col wrap-anywhere">
                  <span className="text-sm">
                    {d.name || t('unknownDevice')}
                    {mine && <span className="text-white/50"> {t('thisDevice')}</span>}
                  </span>
                  <span className="text-xs text-white/40">{t('lastSeen', { date: formatDate(d.last_seen, locale) })}</span>
                </div>
                {mine ? (
                  <button type="button" className={pill} onClick={() => void wipeAndSignOut()}>
                    {t('wipeSignOut')}
                  </button>
                ) : (
                  <button type="button" className={pill} disabled={removing !== null} onClick={() => void remove(d.fingerprint)}>
                    {removing === d.fingerprint ? t('removing') : t('remove')}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </Section>
  );
}

function ExportSection() {
  const t = useTranslator('account');
  const [busy, setBusy] = useState(false);

  async function exportData() {
    if (!getAccessToken() || busy) return;
    setBusy(true);
    try {
      const res = await authFetch('/api/user/export');
      if (!res.ok) return;
      const data: unknown = await res.json();
      const blob = new Blob([JSON.stringify(data, null, 2)], { type: 'application/json' });
      const url = URL.createObjectURL(blob);
      const a = document.createElement('a');
      a.href = url;
      a.download = exportFileName();
      document.body.append(a);
      a.click();
      a.remove();
      URL.revokeObjectURL(url);
    } catch {
      // nothing to offer
    } finally {
      setBusy(false);
    }
  }

  return (
    <Section title={t('yourData')} testId="export">
      <p className="text-sm text-white/50">{t('exportDesc')}</p>
      <button type="button" className={`${pill} self-start`} disabled={busy} onClick={() => void exportData()}>
        {busy ? t('preparingExport') : t('exportData')}
      </button>
    </Section>
  );
}

function DangerSection() {
  const t = useTranslator('account');
  const ts = useTranslator('signin');
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  async function confirmDelete() {
    if (!getAccessToken() || busy) return;
    setBusy(true);
    setError('');
    try {
      await apiPost('/api/user/delete');
      await wipeLocalData();
      loadPage('/signin?deleted=1');
    } catch (err) {
      setError(err instanceof TypeError ? ts('errors.network') : errorMessage(err) || t('somethingWrong'));
      setBusy(false);
    }
  }

  return (
    <Section title={t('dangerZone')} testId="danger">
      {!confirming ? (
        <button type="button" className="self-start rounded-full border border-red-500/50 px-4 py-1.5 text-sm text-red-400" onClick={() => setConfirming(true)}>
          {t('deleteAccount')}
        </button>
      ) : (
        <div className="flex flex-col gap-3 rounded-xl border border-red-500/40 p-4">
          <p className="text-sm font-medium">{t('areYouSure')}</p>
          <p className="text-sm text-white/60">{t('deleteWarning')}</p>
          {error && (
            <p role="alert" className="wrap-anywhere text-sm text-red-400">
              {error}
            </p>
          )}
          <div className="flex gap-2">
            <button type="button" className="rounded-full bg-red-600 px-4 py-1.5 text-sm text-white disabled:opacity-40" disabled={busy} onClick={() => void confirmDelete()}>
              {busy ? t('deleting') : t('confirmDelete')}
            </button>
            <button
              type="button"
              className={pill}
              disabled={busy}
              onClick={() => {
                setConfirming(false);
                setError('');
              }}
            >
              {t('cancel')}
            </button>
          </div>
        </div>
      )}
    </Section>
  );
}

export default AccountSettings;
