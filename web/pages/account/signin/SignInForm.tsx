// The sign-in page of "/signin" and "/auth/callback": a code by SMS, a link by e-mail or a
// passkey, then the add-phone and name steps a link sign-in may need. Every sign-in ends with a
// full load of the redirect target.

import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { Link, useLocation, useNavigate, useSearchParams } from 'react-router';
import { ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, authFetch, getAccessToken, storeTokens, subscribeLocalStorage } from '../../../shell/api';
import { isShell } from '../../../shell/bridge';
import { useCurrentLocale, useTranslator } from '../../../shell/i18n';
import { getSessionId, track } from '../../../shell/platform';
import { deriveAtRestKey } from '../../../memory/crypto';
import { getDeviceId } from '../../../memory/device';
import { setUserName } from '../../../memory/store';
import { errorText, loadPage, setAccessCookie } from '../shared/navigation';
import { getAssertion, isPasskeyCancel, usePasskeySupport, type PasskeyRequestOptions } from '../shared/passkeys';
import { readPhoneNumber } from '../shared/phoneNumber';
import { CONSENT_COUNTRIES, PHONE_COUNTRIES, type PhoneCountry } from './phoneCountries';
import { beginSignInRequest, takeSignInState } from './signInState';
import {
  REFERRAL_CODE_KEY,
  defaultPhoneCountry,
  failureText,
  filterCodeInput,
  filterPhoneInput,
  mapEmailError,
  mapPhoneError,
  redirectTarget,
  regionDisplayName,
} from './signinLogic';

// A field's look without its width: the phone row gives its two fields widths of their own.
const field = 'rounded-xl border border-white/15 bg-white/5 px-4 py-3 text-white placeholder-white/30 outline-none focus:border-white/40';
const input = `w-full ${field}`;
const primary =
  'w-full rounded-full bg-white px-4 py-3 text-sm font-medium text-black transition disabled:cursor-not-allowed disabled:opacity-40';
const link = 'underline underline-offset-2 hover:text-white';

class Failure extends Error {}

function readReferral(): string | null {
  try {
    return localStorage.getItem(REFERRAL_CODE_KEY);
  } catch {
    return null;
  }
}

export function SignInForm() {
  const t = useTranslator('signin');
  const locale = useCurrentLocale();
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const location = useLocation();
  const passkeySupported = usePasskeySupport();
  const redirect = useRef(redirectTarget(params.get('redirect')));

  const [mode, setMode] = useState<'phone' | 'email'>('phone');
  const [phoneStep, setPhoneStep] = useState<'phone' | 'otp'>('phone');
  const [emailStep, setEmailStep] = useState<'input' | 'sent'>('input');
  const [country, setCountry] = useState<PhoneCountry>(() => defaultPhoneCountry());
  const [phone, setPhone] = useState('');
  // Set once the user leaves the number field or presses Continue: from then on a number that
  // cannot be valid says so under the field.
  const [phoneChecked, setPhoneChecked] = useState(false);
  const [consent, setConsent] = useState(false);
  const [code, setCode] = useState('');
  const [email, setEmail] = useState('');
  const [firstName, setFirstName] = useState('');
  const [lastName, setLastName] = useState('');
  const [addPhone, setAddPhone] = useState(false);
  const [nameStep, setNameStep] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [passkeyBusy, setPasskeyBusy] = useState(false);
  const [passkeyError, setPasskeyError] = useState('');
  // While a link sign-in's own steps run, stored tokens must not send the page on.
  const linkStepsActive = useRef(false);
  // The link token already handled (a token is spent by its first use, so never twice).
  const handledToken = useRef<string | null>(null);

  const show = (text: string) => (text.startsWith('errors.') ? t(text) : text);

  // Set once the page is on its way out: a later effect or storage event must not start the
  // same load again, which would cancel the one under way.
  const leaving = useRef(false);

  const leaveIfSignedIn = useCallback(() => {
    if (leaving.current) return true;
    if (linkStepsActive.current) return false;
    const token = getAccessToken();
    if (!token) return false;
    setAccessCookie(token);
    leaving.current = true;
    loadPage(redirect.current);
    return true;
  }, []);

  const verifyLink = useCallback(async (token: string, state: string) => {
    setBusy(true);
    try {
      let res: Response;
      try {
        res = await authFetch(`/api/auth/magic-link/verify?token=${encodeURIComponent(token)}&state=${encodeURIComponent(state)}`);
      } catch (e) {
        throw new Failure(failureText(e));
      }
      if (!res.ok) throw new Failure((await errorText(res)) || 'errors.linkInvalid');
      const answer = (await res.json().catch(() => ({}))) as {
        access_token?: string;
        refresh_token?: string;
        has_phone?: boolean;
        has_name?: boolean;
      };
      if (!answer.access_token) throw new Failure('errors.linkInvalid');
      linkStepsActive.current = true;
      try {
        localStorage.setItem(ACCESS_TOKEN_KEY, answer.access_token);
        localStorage.setItem(REFRESH_TOKEN_KEY, answer.refresh_token ?? '');
      } catch {
        // a page without storage keeps going on its in-memory state
      }
      void deriveAtRestKey(answer.access_token).catch(() => undefined);
      if (!answer.has_phone) {
        setAddPhone(true);
        setMode('phone');
        setPhoneStep('phone');
        return;
      }
      if (answer.has_name === false) {
        setNameStep(true);
        return;
      }
      loadPage(redirect.current);
    } catch (e) {
      linkStepsActive.current = false;
      setError(show(e instanceof Failure && e.message ? e.message : 'errors.linkInvalid'));
      setMode('email');
    } finally {
      setBusy(false);
    }
  }, [t]);

  // Opening: keep a referral code, leave when already signed in, else verify a link.
  useEffect(() => {
    const ref = params.get('ref')?.trim();
    if (ref) {
      try {
        localStorage.setItem(REFERRAL_CODE_KEY, ref);
      } catch {
        // the code then simply does not ride with the verification
      }
    }
    if (leaveIfSignedIn()) return;
    const token = params.get('token');
    if (!token || handledToken.current === token) return;
    handledToken.current = token;
    const state = params.get('state') ?? '';
    // The link's secrets leave the address bar and the history at once.
    const rest = new URLSearchParams(params);
    rest.delete('token');
    rest.delete('state');
    const query = rest.toString();
    void navigate({ pathname: location.pathname, search: query ? `?${query}` : '' }, { replace: true });
    const check = takeSignInState(state);
    if (check !== 'fresh') {
      setError(t(check === 'spent' ? 'errors.linkSpent' : 'errors.linkOtherDevice'));
      setMode('email');
      return;
    }
    void verifyLink(token, state);
  }, [params, leaveIfSignedIn, verifyLink, t, navigate, location.pathname]);

  // Another tab's sign-in (or this page's own) sends the page on.
  useEffect(() => subscribeLocalStorage(() => void leaveIfSignedIn()), [leaveIfSignedIn]);

  const consentNeeded = CONSENT_COUNTRIES.has(country.code);
  const reading = readPhoneNumber(phone, country.code, country.dial);
  const fullPhone = reading.e164;
  const phoneNotValid = phoneChecked && phone.trim() !== '' && !reading.valid;

  async function sendCode(e: FormEvent) {
    e.preventDefault();
    if (phone.trim().length < 5 || busy) return;
    setPhoneChecked(true);
    // Nothing is sent to a number that cannot exist; the line under the field says why.
    if (!reading.valid) return;
    setBusy(true);
    setError('');
    try {
      const deviceFp = getDeviceId();
      let res: Response;
      try {
        res = await authFetch('/api/auth/phone/start', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ phone: fullPhone, ...(deviceFp ? { device_fp: deviceFp } : {}) }),
        });
      } catch (err) {
        throw new Failure(failureText(err));
      }
      if (!res.ok) throw new Failure((await errorText(res)) || 'errors.couldNotSendCode');
      setPhoneStep('otp');
    } catch (err) {
      const text = err instanceof Error ? err.message : '';
      setError(show(text === 'errors.couldNotSendCode' || text === 'errors.network' ? text : mapPhoneError(text)));
    } finally {
      setBusy(false);
    }
  }

  async function verifyCode(e: FormEvent) {
    e.preventDefault();
    if (!code.trim() || busy) return;
    setBusy(true);
    setError('');
    try {
      const referral = readReferral();
      const deviceFp = getDeviceId();
      const body: Record<string, string> = {
        phone: fullPhone,
        code: code.trim(),
        session_id: getSessionId(),
        user_region: country.code,
      };
      if (consentNeeded) body.consent_at = new Date().toISOString();
      if (referral) body.referral_code = referral;
      if (deviceFp) body.device_fp = deviceFp;
      let res: Response;
      try {
        res = await authFetch('/api/auth/phone/verify', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(body),
        });
      } catch (err) {
        throw new Failure(failureText(err));
      }
      if (!res.ok) throw new Failure((await errorText(res)) || 'errors.signInFailed');
      const answer = (await res.json()) as { access_token: string; refresh_token: string };
      linkStepsActive.current = true; // this page leaves by itself below
      storeTokens(answer.access_token, answer.refresh_token);
      track('user_signed_in', { redirect: redirect.current, session_id: getSessionId() });
      loadPage(redirect.current);
    } catch (err) {
      const text = err instanceof Error ? err.message : '';
      setError(show(text === 'errors.network' ? text : mapPhoneError(text)));
    } finally {
      setBusy(false);
    }
  }

  async function sendLink(e: FormEvent) {
    e.preventDefault();
    if (!email.trim() || busy) return;
    setBusy(true);
    setError('');
    try {
      const { state, client } = await beginSignInRequest();
      let res: Response;
      try {
        res = await authFetch('/api/auth/magic-link', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ email: email.trim(), state, client }),
        });
      } catch (err) {
        throw new Failure(failureText(err));
      }
      if (!res.ok) throw new Failure((await errorText(res)) || 'errors.failedSendLink');
      setEmailStep('sent');
    } catch (err) {
      setError(show(mapEmailError(err instanceof Error ? err.message : '')));
    } finally {
      setBusy(false);
    }
  }

  async function signInWithPasskey() {
    setPasskeyBusy(true);
    setPasskeyError('');
    try {
      let res: Response;
      try {
        res = await authFetch('/api/auth/passkey/authenticate', { method: 'POST' });
      } catch (err) {
        throw new Failure(failureText(err));
      }
      if (!res.ok) throw new Failure((await errorText(res)) || 'errors.signInFailed');
      const options = (await res.json()) as PasskeyRequestOptions;
      const assertion = await getAssertion(options);
      if (!assertion) throw new Failure('errors.signInFailed');
      try {
        res = await authFetch('/api/auth/passkey/verify', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(assertion),
        });
      } catch (err) {
        throw new Failure(failureText(err));
      }
      if (!res.ok) throw new Failure((await errorText(res)) || 'errors.signInFailed');
      const answer = (await res.json()) as { access_token: string; refresh_token: string };
      linkStepsActive.current = true;
      storeTokens(answer.access_token, answer.refresh_token);
      loadPage(redirect.current);
    } catch (err) {
      if (isPasskeyCancel(err)) setPasskeyError(t('errors.passkeyDismissed'));
      else setPasskeyError(show((err instanceof Error && err.message) || 'errors.signInFailed'));
    } finally {
      setPasskeyBusy(false);
    }
  }

  async function saveName(e: FormEvent) {
    e.preventDefault();
    if (!firstName.trim() || busy) return;
    setBusy(true);
    setError('');
    try {
      let res: Response;
      try {
        res = await authFetch('/api/auth/name', {
          method: 'PATCH',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ first_name: firstName.trim(), last_name: lastName.trim() }),
        });
      } catch (err) {
        throw new Failure(failureText(err));
      }
      if (!res.ok) throw new Failure((await errorText(res)) || 'errors.failedSaveName');
      await setUserName(firstName.trim(), getAccessToken()).catch(() => undefined);
      loadPage(redirect.current);
    } catch (err) {
      setError(show((err instanceof Error && err.message) || 'errors.failedSaveName'));
    } finally {
      setBusy(false);
    }
  }

  function chooseMode(next: 'phone' | 'email') {
    setError('');
    setMode(next);
    if (next === 'phone') setEmailStep('input');
    else setPhoneStep('phone');
  }

  const otp = phoneStep === 'otp';
  const eyebrow = otp ? t('verify') : nameStep ? t('almostThere') : t('signIn');
  const heading = nameStep
    ? t('whatsYourName')
    : otp
      ? t('enterCode')
      : addPhone
        ? t('oneMoreStep')
        : mode === 'email' && emailStep === 'sent'
          ? t('checkInbox')
          : t('welcomeBack');
  const showTabs = !otp && !addPhone && !nameStep;
  const showPasskey = passkeySupported && !otp && !addPhone && !nameStep && emailStep !== 'sent';
  const errorLine = error ? (
    <p role="alert" data-testid="signin-error" className="wrap-anywhere text-sm text-red-400">
      {error}
    </p>
  ) : null;

  return (
    <main data-page="signin" className="flex min-h-full flex-col items-center justify-center bg-black px-6 py-24 text-white">
      <div className="flex w-full max-w-sm flex-col gap-6">
        <div className="flex flex-col gap-2">
          <p className="text-xs uppercase tracking-[0.2em] text-white/50">{eyebrow}</p>
          <h1 className="text-3xl font-light">{heading}</h1>
          {nameStep && <p className="text-sm text-white/60">{t('tellUsName')}</p>}
          {addPhone && !otp && !nameStep && <p className="text-sm text-white/60">{t('addPhone')}</p>}
          {otp && !nameStep && (
            <p className="text-sm text-white/60">
              {t.rich('sentTo', { phone: <bdi dir="ltr">{fullPhone}</bdi> })}{' '}
              {!addPhone && (
                <button
                  type="button"
                  className={link}
                  onClick={() => {
                    setPhoneStep('phone');
                    setCode('');
                    setError('');
                  }}
                >
                  {t('change')}
                </button>
              )}
            </p>
          )}
        </div>

        {showTabs && (
          <div className="flex gap-2" role="tablist">
            {(['phone', 'email'] as const).map((m) => (
              <button
                key={m}
                type="button"
                role="tab"
                aria-selected={mode === m}
                onClick={() => chooseMode(m)}
                className={`rounded-full px-4 py-1.5 text-sm ${mode === m ? 'bg-white text-black' : 'border border-white/20 text-white/70'}`}
              >
                {t(m)}
              </button>
            ))}
          </div>
        )}

        {nameStep ? (
          <form onSubmit={(e) => void saveName(e)} className="flex flex-col gap-3">
            <label className="flex flex-col gap-1 text-sm text-white/70">
              {t('firstName')}
              <input autoFocus className={input} value={firstName} placeholder={t('firstNamePlaceholder')} onChange={(e) => setFirstName(e.target.value)} />
            </label>
            <label className="flex flex-col gap-1 text-sm text-white/70">
              {t('lastName')}
              <input className={input} value={lastName} placeholder={t('lastNamePlaceholder')} onChange={(e) => setLastName(e.target.value)} />
            </label>
            {errorLine}
            <button type="submit" className={primary} disabled={busy || !firstName.trim()}>
              {busy ? t('saving') : t('continue')}
            </button>
          </form>
        ) : mode === 'phone' && !otp ? (
          <form onSubmit={(e) => void sendCode(e)} className="flex flex-col gap-3">
            <label htmlFor="signin-phone" className="text-sm text-white/70">
              {t('phoneNumber')}
            </label>
            <div className="flex gap-2">
              <select
                aria-label={t('countryCode')}
                className={`${field} w-32 shrink-0`}
                value={country.code}
                onChange={(e) => {
                  setCountry(PHONE_COUNTRIES.find((c) => c.code === e.target.value) ?? PHONE_COUNTRIES[0]!);
                  setConsent(false);
                }}
              >
                {PHONE_COUNTRIES.map((c) => (
                  <option key={c.code} value={c.code} title={regionDisplayName(c.code, locale)}>
                    {`${c.flag} ${c.dial}`}
                  </option>
                ))}
              </select>
              <input
                id="signin-phone"
                autoFocus
                type="tel"
                inputMode="tel"
                className={`${field} min-w-0 flex-1`}
                value={phone}
                placeholder={t('phonePlaceholder')}
                aria-invalid={phoneNotValid || undefined}
                aria-describedby={phoneNotValid ? 'signin-phone-invalid' : undefined}
                onChange={(e) => setPhone(filterPhoneInput(e.target.value))}
                onBlur={() => setPhoneChecked(phone.trim() !== '')}
              />
            </div>
            {phoneNotValid && (
              <p id="signin-phone-invalid" role="alert" data-testid="signin-phone-invalid" className="wrap-anywhere text-sm text-red-400">
                {reading.region ? t('errors.phoneNotValidIn', { country: regionDisplayName(reading.region, locale) }) : t('errors.phoneNotValid')}
              </p>
            )}
            {consentNeeded && (
              <label className="flex items-start gap-2 text-sm text-white/70">
                <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} className="mt-1" />
                <span>
                  {t('consentAgree')}{' '}
                  <Link to="/legal/privacy" className={link}>
                    {t('privacyPolicy')}
                  </Link>{' '}
                  {t('and')}{' '}
                  <Link to="/legal/terms" className={link}>
                    {t('termsOfService')}
                  </Link>
                  .
                </span>
              </label>
            )}
            {errorLine}
            <button type="submit" className={primary} disabled={busy || phone.trim().length < 5 || (consentNeeded && !consent)}>
              {busy ? t('sending') : t('continue')}
            </button>
          </form>
        ) : otp ? (
          <form onSubmit={(e) => void verifyCode(e)} className="flex flex-col gap-3">
            <label className="flex flex-col gap-1 text-sm text-white/70">
              {t('verificationCode')}
              <input
                autoFocus
                inputMode="numeric"
                autoComplete="one-time-code"
                maxLength={6}
                className={`${input} tracking-[0.5em]`}
                value={code}
                placeholder={t('otpPlaceholder')}
                onChange={(e) => setCode(filterCodeInput(e.target.value))}
              />
            </label>
            {errorLine}
            <button type="submit" className={primary} disabled={busy || code.length < 4}>
              {busy ? t('verifying') : t('signIn')}
            </button>
          </form>
        ) : emailStep === 'input' ? (
          <form onSubmit={(e) => void sendLink(e)} className="flex flex-col gap-3">
            <label className="flex flex-col gap-1 text-sm text-white/70">
              {t('emailAddress')}
              <input autoFocus type="email" className={input} value={email} placeholder={t('emailPlaceholder')} onChange={(e) => setEmail(e.target.value)} />
            </label>
            {errorLine}
            <button type="submit" className={primary} disabled={busy || !email.trim()}>
              {busy ? t('sending') : t('sendLink')}
            </button>
          </form>
        ) : (
          <div className="flex flex-col gap-3 text-sm text-white/70">
            <p>{t.rich('linkSent', { emailAddress: <bdi dir="ltr">{email}</bdi> })}</p>
            {/* In the desktop program the link opens this window, not a browser tab. */}
            <p>{t(isShell() ? 'clickLinkDesktop' : 'clickLink')}</p>
            <button
              type="button"
              className={`${link} self-start`}
              onClick={() => {
                setEmailStep('input');
                setError('');
              }}
            >
              {t('useDifferentEmail')}
            </button>
          </div>
        )}

        {showPasskey && (
          <div className="flex flex-col gap-3">
            <div className="flex items-center gap-3 text-xs text-white/40">
              <span className="h-px flex-1 bg-white/10" />
              {t('or')}
              <span className="h-px flex-1 bg-white/10" />
            </div>
            {passkeyError && (
              <p role="alert" data-testid="passkey-error" className="text-sm text-red-400">
                {passkeyError}
              </p>
            )}
            <button
              type="button"
              onClick={() => void signInWithPasskey()}
              disabled={passkeyBusy}
              className="w-full rounded-full border border-white/20 px-4 py-3 text-sm text-white disabled:opacity-40"
            >
              {passkeyBusy ? t('passkey.verifying') : t('passkey.signIn')}
            </button>
          </div>
        )}

        <p className="text-center text-xs text-white/40">
          {t('bycontinuing')}{' '}
          <Link to="/legal/terms" className={link}>
            {t('terms')}
          </Link>{' '}
          {t('and')}{' '}
          <Link to="/legal/privacy" className={link}>
            {t('privacyPolicy')}
          </Link>
          .
        </p>
      </div>
    </main>
  );
}

export default SignInForm;
