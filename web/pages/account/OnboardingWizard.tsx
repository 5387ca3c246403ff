// The first-run wizard over the application: welcome, name (left out when the name is known),
// microphone, location, done. Each answer is stored at its own step; finishing or skipping
// marks onboarding done in both stores.

import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { useNavigate } from 'react-router';
import { Country, State } from 'country-state-city';
import { announceStorage, getAccessToken, ONBOARDING_DONE_KEY } from '../../shell/api';
import { isShell } from '../../shell/bridge';
import { useTranslator } from '../../shell/i18n';
import { getMeta, getUserName, setMeta, setUserName } from '../../memory/store';
import { isMissingMicrophone, noteNoMicrophoneAtSetup } from '../../talk/listening/microphoneErrors';
import { useModalLayer } from '../../shell/page/modalLayer';
import { useCitiesOfState } from './shared/useCitiesOfState';

export interface CivicLocation {
  country: string;
  state?: string;
  city?: string;
}

type Step = 1 | 2 | 3 | 4 | 5;

const FADE_MS = 200;
/** Each step's heading, which names the dialog. */
const TITLE_ID = 'onboarding-title';
const NAME_FOCUS_MS = 220;

const title: CSSProperties = { fontSize: 28, fontWeight: 300, lineHeight: 1.2, letterSpacing: '-0.02em' };
const body: CSSProperties = { fontSize: 15, color: '#a1a1aa' };
const button: CSSProperties = { padding: '14px 0', fontSize: 15 };
const buttonClass = 'w-full rounded-full bg-white text-black disabled:opacity-40';

/** Marks onboarding done: the local flag (announced), the metadata flag (not awaited). */
export function finishOnboarding(onClose: () => void): void {
  try {
    localStorage.setItem(ONBOARDING_DONE_KEY, '1');
  } catch {
    // the metadata flag and the account record still carry it
  }
  setMeta('onboarding_done', '1').catch(() => undefined);
  announceStorage();
  onClose();
}

export function WelcomeStep({ onStart }: { onStart: () => void }) {
  const t = useTranslator('onboarding');
  return (
    <div className="flex flex-col items-center text-center gap-6">
      <img src="/vora-logo.svg" alt={t('logoAlt')} width={48} height={48} style={{ opacity: 0.9 }} />
      <h1 id={TITLE_ID} style={title}>{t('welcomeTitle')}</h1>
      <p style={body}>{t('welcomeBody')}</p>
      <button type="button" className={buttonClass} style={button} onClick={onStart}>
        {t('getStarted')}
      </button>
    </div>
  );
}

export function NameStep({
  name,
  nameRef,
  onChange,
  onContinue,
}: {
  name: string;
  nameRef: RefObject<HTMLInputElement | null>;
  onChange: (name: string) => void;
  onContinue: () => void;
}) {
  const t = useTranslator('onboarding');
  const ready = name.trim() !== '';
  return (
    <div className="flex flex-col gap-6">
      <h1 id={TITLE_ID} style={title}>{t('nameTitle')}</h1>
      <input
        ref={nameRef}
        value={name}
        autoComplete="off"
        placeholder={t('namePlaceholder')}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && ready) onContinue();
        }}
        className="w-full bg-transparent border-b border-zinc-700 py-3 text-white outline-none"
        style={{ fontSize: 18 }}
      />
      <button type="button" className={buttonClass} style={button} disabled={!ready} onClick={onContinue}>
        {t('continue')}
      </button>
    </div>
  );
}

/** `error`: the request failed ("missing": there is no microphone to capture from). */
export function MicStep({
  loading,
  error,
  onAllow,
  onWithout,
}: {
  loading: boolean;
  error: boolean | 'missing';
  onAllow: () => void;
  onWithout?: () => void;
}) {
  const t = useTranslator('onboarding');
  return (
    <div className="flex flex-col items-center text-center gap-6">
      <svg width="40" height="40" viewBox="0 0 24 24" fill="none" stroke="#fff" strokeWidth="1.5" aria-hidden="true">
        <rect x="9" y="3" width="6" height="11" rx="3" />
        <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
      </svg>
      <h1 id={TITLE_ID} style={title}>{t('micTitle')}</h1>
      <p style={body}>{t('micBody')}</p>
      {error && (
        <p role="alert" style={{ fontSize: 13, color: '#f87171' }}>
          {error === 'missing' ? t('micNotFound') : t('micError')}
        </p>
      )}
      <button type="button" className={buttonClass} style={button} disabled={loading} onClick={onAllow}>
        {loading ? t('requesting') : t('continue')}
      </button>
      {error === 'missing' && onWithout && (
        <button type="button" className="text-sm text-white/60 underline underline-offset-2 hover:text-white" onClick={onWithout}>
          {t('continueWithoutMic')}
        </button>
      )}
    </div>
  );
}

function Chevron() {
  return (
    <svg className="pointer-events-none absolute right-3 top-1/2 -translate-y-1/2" width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
      <path d="M3 4.5 6 7.5 9 4.5" stroke="#71717a" fill="none" strokeWidth="1.5" />
    </svg>
  );
}

function Select({
  label,
  value,
  onChange,
  children,
  tinted,
  busy = false,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  children: ReactNode;
  tinted: boolean;
  busy?: boolean;
}) {
  return (
    <div className="relative">
      <select
        aria-label={label}
        aria-busy={busy || undefined}
        disabled={busy}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className="w-full appearance-none rounded-xl bg-zinc-900 px-4 py-3 pr-8 outline-none"
        style={{ color: tinted ? (value ? '#fff' : '#71717a') : '#fff', fontSize: 15 }}
      >
        {children}
      </select>
      <Chevron />
    </div>
  );
}

export function LocationStep({
  country,
  stateCode,
  city,
  onCountryChange,
  onStateChange,
  onCityChange,
  onContinue,
  onSkip,
}: {
  country: string;
  stateCode: string;
  city: string;
  onCountryChange: (code: string) => void;
  onStateChange: (code: string) => void;
  onCityChange: (name: string) => void;
  onContinue: () => void;
  onSkip: () => void;
}) {
  const t = useTranslator('onboarding');
  const [countries] = useState(() => Country.getAllCountries());
  const states = country ? State.getStatesOfCountry(country) : [];
  // null while the country's city lists load
  const cities = useCitiesOfState(country, stateCode);
  return (
    <div className="flex flex-col gap-5">
      <h1 id={TITLE_ID} style={title}>{t('locationTitle')}</h1>
      <p style={{ ...body, fontSize: 14 }}>{t('locationBody')}</p>
      <Select label={t('country')} value={country} onChange={onCountryChange} tinted={false}>
        <option value="">{t('country')}</option>
        {countries.map((c) => (
          <option key={c.isoCode} value={c.isoCode}>
            {c.name}
          </option>
        ))}
      </Select>
      {states.length > 0 && (
        <Select label={t('stateRegion')} value={stateCode} onChange={onStateChange} tinted>
          <option value="">{t('stateRegion')}</option>
          {states.map((s) => (
            <option key={s.isoCode} value={s.isoCode}>
              {s.name}
            </option>
          ))}
        </Select>
      )}
      {stateCode && cities === null && (
        <Select label={t('city')} value="" onChange={onCityChange} tinted busy>
          <option value="">{t('loadingCities')}</option>
        </Select>
      )}
      {stateCode && cities !== null && cities.length > 0 && (
        <Select label={t('city')} value={city} onChange={onCityChange} tinted>
          <option value="">{t('city')}</option>
          {cities.map((name, i) => (
            <option key={`${name}-${i}`} value={name}>
              {name}
            </option>
          ))}
        </Select>
      )}
      <button type="button" className={buttonClass} style={button} onClick={onContinue}>
        {t('continue')}
      </button>
      <button type="button" className="text-sm text-zinc-500 hover:text-zinc-300" onClick={onSkip}>
        {t('skipForNow')}
      </button>
    </div>
  );
}

export function DoneStep({ onFinish }: { onFinish: () => void }) {
  const t = useTranslator('onboarding');
  const features: Array<[string, string]> = [
    ['🎙️', t('feature1')],
    ['🧠', t('feature2')],
    ['🛠️', t('feature3')],
  ];
  return (
    <div className="flex flex-col gap-6">
      <div className="flex h-12 w-12 items-center justify-center rounded-full" style={{ background: '#22c55e' }}>
        <svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="#000" strokeWidth="2.5" aria-hidden="true">
          <path d="M5 12.5 10 17.5 19 7" />
        </svg>
      </div>
      <h1 id={TITLE_ID} style={title}>{t('doneTitle')}</h1>
      <ul className="flex flex-col gap-4">
        {features.map(([icon, text]) => (
          <li key={icon} className="flex gap-3" style={body}>
            <span aria-hidden="true">{icon}</span>
            <span>{text}</span>
          </li>
        ))}
      </ul>
      <button type="button" className={buttonClass} style={button} onClick={onFinish}>
        {t('doneCta')}
      </button>
    </div>
  );
}

function readLocation(text: string): CivicLocation | null {
  try {
    const parsed: unknown = JSON.parse(text);
    if (!parsed || typeof parsed !== 'object') return null;
    const record = parsed as Record<string, unknown>;
    const field = (name: string) => (typeof record[name] === 'string' ? (record[name] as string) : '');
    return { country: field('country'), state: field('state'), city: field('city') };
  } catch {
    return null;
  }
}

export function OnboardingWizard({ onClose }: { onClose: () => void }) {
  const t = useTranslator('onboarding');
  const navigate = useNavigate();
  const [step, setStep] = useState<Step>(1);
  const [visible, setVisible] = useState(true);
  const [layerShown, setLayerShown] = useState(false);
  const [name, setName] = useState('');
  const [nameKnown, setNameKnown] = useState(false);
  const [micLoading, setMicLoading] = useState(false);
  const [micError, setMicError] = useState<boolean | 'missing'>(false);
  const [country, setCountry] = useState('US');
  const [stateCode, setStateCode] = useState('');
  const [city, setCity] = useState('');
  const nameRef = useRef<HTMLInputElement | null>(null);
  const layerRef = useRef<HTMLDivElement | null>(null);
  useModalLayer(layerRef);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  const later = useCallback((ms: number, run: () => void) => {
    timers.current.push(setTimeout(run, ms));
  }, []);

  useEffect(() => {
    const pending = timers.current;
    let live = true;
    later(20, () => setLayerShown(true));
    void (async () => {
      try {
        const stored = await getUserName(getAccessToken());
        if (live && stored) {
          setName(stored);
          setNameKnown(true);
        }
      } catch {
        // the name step stays
      }
      try {
        const location = readLocation(await getMeta('civic_location'));
        if (live && location) {
          if (location.country) setCountry(location.country);
          // The state is stored by name; it is chosen again when the country still lists it.
          const known = location.state ? State.getStatesOfCountry(location.country).find((s) => s.name === location.state) : undefined;
          if (location.state) setStateCode(known ? known.isoCode : location.state);
          if (location.city) setCity(location.city);
        }
      } catch {
        // the preset choice stays
      }
    })();
    return () => {
      live = false;
      pending.forEach(clearTimeout);
    };
  }, [later]);

  const goTo = (next: Step) => {
    setVisible(false);
    later(FADE_MS, () => {
      setStep(next);
      setVisible(true);
      if (next === 2) later(NAME_FOCUS_MS, () => nameRef.current?.focus());
    });
  };

  const sequence: Step[] = nameKnown ? [1, 3, 4, 5] : [1, 2, 3, 4, 5];
  const back: Partial<Record<Step, Step>> = { 2: 1, 3: nameKnown ? 1 : 2, 4: 3, 5: 4 };
  const finish = () => finishOnboarding(onClose);

  const saveName = async () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    await setUserName(trimmed, getAccessToken()).catch(() => undefined);
    goTo(3);
  };

  // The desktop program answers for the microphone itself, when the talk page asks it: a request
  // of ours before that answer would be refused, and the refusal would hold for the page. There
  // the step only moves on; in a browser a refusal shows the note and stays, and a missing
  // microphone says so with a way on without one.
  const allowMic = async () => {
    if (isShell()) {
      goTo(4);
      return;
    }
    setMicError(false);
    setMicLoading(true);
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      stream.getTracks().forEach((track) => track.stop());
      setMicLoading(false);
      noteNoMicrophoneAtSetup(false);
      goTo(4);
    } catch (err) {
      setMicLoading(false);
      setMicError(isMissingMicrophone(err) ? 'missing' : true);
    }
  };

  const continueWithoutMic = () => {
    noteNoMicrophoneAtSetup(true);
    goTo(4);
  };

  const saveLocation = async () => {
    const chosen = country ? State.getStatesOfCountry(country).find((s) => s.isoCode === stateCode) : undefined;
    const location: CivicLocation = { country, state: chosen ? chosen.name : stateCode, city };
    await setMeta('civic_location', JSON.stringify(location)).catch(() => undefined);
    goTo(5);
  };

  const backTo = back[step];
  return (
    <div
      ref={layerRef}
      role="dialog"
      aria-modal="true"
      aria-labelledby={TITLE_ID}
      className="fixed inset-0 z-[100] bg-black text-white outline-none"
      style={{ opacity: layerShown ? 1 : 0, transition: `opacity ${FADE_MS}ms` }}
      data-testid="onboarding-wizard"
    >
      {backTo !== undefined && (
        <button
          type="button"
          className="absolute text-sm text-zinc-500 hover:text-zinc-300"
          style={{ left: 24, top: 'max(20px, env(safe-area-inset-top))' }}
          onClick={() => goTo(backTo)}
        >
          {t('back')}
        </button>
      )}
      <button
        type="button"
        aria-label={t('skipSetupAria')}
        className="absolute text-sm text-zinc-500 hover:text-zinc-300"
        style={{ right: 24, top: 'max(20px, env(safe-area-inset-top))' }}
        onClick={finish}
      >
        {t('skip')}
      </button>
      <div className="flex h-full items-center justify-center">
        <div
          className="w-full"
          style={{ maxWidth: 360, padding: '0 32px', opacity: visible ? 1 : 0, transition: `opacity ${FADE_MS}ms` }}
          data-step={step}
        >
          {step === 1 && <WelcomeStep onStart={() => goTo(nameKnown ? 3 : 2)} />}
          {step === 2 && <NameStep name={name} nameRef={nameRef} onChange={setName} onContinue={() => void saveName()} />}
          {step === 3 && <MicStep loading={micLoading} error={micError} onAllow={() => void allowMic()} onWithout={continueWithoutMic} />}
          {step === 4 && (
            <LocationStep
              country={country}
              stateCode={stateCode}
              city={city}
              onCountryChange={(code) => {
                setCountry(code);
                setStateCode('');
                setCity('');
              }}
              onStateChange={(code) => {
                setStateCode(code);
                setCity('');
              }}
              onCityChange={setCity}
              onContinue={() => void saveLocation()}
              onSkip={() => goTo(5)}
            />
          )}
          {step === 5 && (
            <DoneStep
              onFinish={() => {
                finish();
                void navigate('/talk');
              }}
            />
          )}
        </div>
      </div>
      <div className="absolute left-0 right-0 flex justify-center gap-2" style={{ bottom: 'max(40px, env(safe-area-inset-bottom))' }} data-testid="onboarding-dots">
        {sequence.map((s) => (
          <span
            key={s}
            className="rounded-full"
            style={{ width: 6, height: 6, background: s === step ? '#fff' : '#3f3f46', transition: 'background-color 200ms' }}
          />
        ))}
      </div>
    </div>
  );
}

export default OnboardingWizard;
