// The civic feedback page at "/feedback": a report of one category (and subcategory) for a
// place, sent to the backend and kept in a list on this device ("My Reports").

import { Country, State } from 'country-state-city';
import { useEffect, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { getMeta, setMeta } from '../../../memory/store/metadata';
import { authFetch, useHasAuthToken } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { citiesOfState } from '../../account/shared/cities';
import { EmptyState } from '../../account/shared/EmptyState';
import { PageTabs } from '../../account/shared/PageTabs';
import {
  CIVIC_LOCATION_KEY,
  FEEDBACK_CATEGORIES,
  FEEDBACK_HISTORY_KEY,
  FEEDBACK_STATUS_STYLES,
  guessLocation,
  ISO2_TO_ISO3,
  parseHistory,
  parseLocation,
  type FeedbackCategory,
  type FeedbackHistoryEntry,
} from './feedbackData';

interface Named {
  name: string;
  isoCode: string;
}

const COUNTRIES: readonly Named[] = Country.getAllCountries().map((c) => ({ name: c.name, isoCode: c.isoCode }));
const byName = (a: { name: string }, b: { name: string }) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

function statesOf(country: string): Named[] {
  return State.getStatesOfCountry(country).map((s) => ({ name: s.name, isoCode: s.isoCode })).sort(byName);
}

/** The state's city names sorted by name; none when its country's lists cannot be loaded. */
async function citiesOf(country: string, state: string): Promise<string[]> {
  const names = await citiesOfState(country, state).catch(() => []);
  return names.map((name) => ({ name })).sort(byName).map((c) => c.name);
}

async function geoIp(): Promise<Record<string, unknown> | null> {
  const res = await authFetch('/geo/ip');
  if (!res.ok) return null;
  const body = (await res.json()) as unknown;
  return typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : null;
}

interface Hint {
  stateName?: string;
  city?: string;
}

const THANKS_MS = 4000;

export default function CivicFeedbackPage() {
  const t = useTranslator('civicFeedback');
  const signedIn = useHasAuthToken();
  return (
    <div className="mx-auto w-full max-w-2xl px-4 py-10 text-white" data-testid="civic-feedback">
      <h1 className="text-2xl font-light">{t('heading')}</h1>
      <p className="mt-1 text-sm text-zinc-400">{t('subheading')}</p>
      {signedIn ? <FeedbackTabs /> : <p className="mt-6 text-sm text-zinc-300">{t('signInPrompt')}</p>}
    </div>
  );
}

function FeedbackTabs() {
  const t = useTranslator('civicFeedback');
  const [params] = useSearchParams();
  const [initial] = useState(() => ({ category: params.get('category'), country: params.get('country') }));
  const [tab, setTab] = useState<'submit' | 'history'>('submit');
  const [category, setCategory] = useState<FeedbackCategory | null>(
    () => FEEDBACK_CATEGORIES.find((c) => c.id === initial.category) ?? null,
  );
  const [subcategory, setSubcategory] = useState('');
  const [country, setCountry] = useState('');
  const [stateCode, setStateCode] = useState('');
  const [city, setCity] = useState('');
  const [stateList, setStateList] = useState<Named[]>([]);
  const [cityList, setCityList] = useState<string[]>([]);
  const [citiesLoading, setCitiesLoading] = useState(false);
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [thanks, setThanks] = useState(false);
  const [error, setError] = useState('');
  const [history, setHistory] = useState<FeedbackHistoryEntry[]>([]);
  const hint = useRef<Hint | null>(null);
  const touched = useRef(false);
  const writes = useRef<Promise<void>>(Promise.resolve());
  const thanksTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // The stored history, and the first location guess; neither writes anything.
  useEffect(() => {
    let live = true;
    getMeta(FEEDBACK_HISTORY_KEY)
      .then((text) => {
        if (live) setHistory(parseHistory(text));
      })
      .catch(() => undefined);
    void (async () => {
      const stored = await getMeta(CIVIC_LOCATION_KEY).then(parseLocation, () => null);
      const guess = await guessLocation(initial.country, stored, geoIp);
      if (!live || guess.country === '' || touched.current) return;
      const next: Hint = {};
      if (guess.state) next.stateName = guess.state;
      if (guess.city) next.city = guess.city;
      hint.current = next;
      setCountry(guess.country);
    })();
    return () => {
      live = false;
      clearTimeout(thanksTimer.current);
    };
  }, [initial.country]);

  // The state list follows the country; a pending hint picks its state.
  useEffect(() => {
    if (!country) {
      setStateList([]);
      return;
    }
    const list = statesOf(country);
    setStateList(list);
    const wanted = hint.current?.stateName;
    if (wanted) {
      const match = list.find((s) => same(s.isoCode, wanted) || same(s.name, wanted));
      if (match) {
        setStateCode(match.isoCode);
        hint.current = hint.current?.city ? { city: hint.current.city } : {};
      } else {
        setStateCode('');
        setCityList([]);
        setCity('');
        hint.current = null;
      }
    } else {
      setStateCode('');
      setCity('');
      setCityList([]);
    }
  }, [country]);

  // The city list follows the state (loaded with its country's lists); a cleared state clears
  // the city as well. A pending hint picks its city once the list is in.
  useEffect(() => {
    setCityList([]);
    setCity('');
    if (!country || !stateCode) {
      setCitiesLoading(false);
      return;
    }
    let live = true;
    setCitiesLoading(true);
    void citiesOf(country, stateCode).then((list) => {
      if (!live) return;
      setCityList(list);
      setCitiesLoading(false);
      const wanted = hint.current?.city;
      if (hint.current) {
        if (wanted) setCity(list.find((c) => same(c, wanted)) ?? '');
        hint.current = null;
      }
    });
    return () => {
      live = false;
    };
  }, [country, stateCode]);

  // Once the user has changed the location, every change is kept, in order.
  useEffect(() => {
    if (!touched.current || !country) return;
    const stateName = stateCode ? (stateList.find((s) => s.isoCode === stateCode)?.name ?? stateCode) : '';
    const value = JSON.stringify({ country, state: stateName, city });
    writes.current = writes.current.then(() => setMeta(CIVIC_LOCATION_KEY, value)).catch(() => undefined);
  }, [country, stateCode, city, stateList]);

  const canSend = !!category && title.trim() !== '' && description.trim() !== '' && country !== '' && !submitting;

  const send = async () => {
    if (!canSend || !category) return;
    setSubmitting(true);
    setError('');
    const stateName = stateCode ? stateList.find((s) => s.isoCode === stateCode)?.name : undefined;
    const body: Record<string, string> = { country: ISO2_TO_ISO3[country] ?? country };
    if (stateName) body.state = stateName;
    if (city) body.city = city;
    body.category = category.id;
    if (subcategory) body.subcategory = subcategory;
    body.title = title.trim();
    body.description = description.trim();
    try {
      let res: Response;
      try {
        res = await authFetch('/api/civic/feedback', {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify(body),
        });
      } catch {
        setError('submitFailed');
        return;
      }
      // Only a report the server accepted is kept and thanked for.
      if (!res.ok) {
        setError(res.status === 401 ? 'signInPrompt' : 'submitFailed');
        return;
      }
      const now = new Date();
      const entry: FeedbackHistoryEntry = {
        id: String(now.getTime()),
        category: category.name,
        ...(subcategory ? { subcategory } : {}),
        title: body.title,
        description: body.description,
        submittedAt: now.toISOString(),
        status: 'submitted',
      };
      setHistory((list) => [entry, ...list]);
      try {
        const stored = parseHistory(await getMeta(FEEDBACK_HISTORY_KEY));
        await setMeta(FEEDBACK_HISTORY_KEY, JSON.stringify([entry, ...stored]));
      } catch {
        // Not kept on the device: the form stays as it is, without thanks.
        return;
      }
      setCategory(null);
      setSubcategory('');
      setTitle('');
      setDescription('');
      setThanks(true);
      clearTimeout(thanksTimer.current);
      thanksTimer.current = setTimeout(() => setThanks(false), THANKS_MS);
    } finally {
      setSubmitting(false);
    }
  };

  const touch = () => {
    touched.current = true;
    hint.current = null;
  };

  const field = 'w-full rounded-xl border border-white/10 bg-zinc-950 px-3 py-2 text-sm text-white';

  return (
    <div className="mt-6">
      <PageTabs
        tabs={[
          { id: 'submit', label: t('tabSubmit') },
          { id: 'history', label: t('tabHistory') },
        ]}
        active={tab}
        onChange={(id) => setTab(id === 'history' ? 'history' : 'submit')}
      />
      <div className={tab === 'submit' ? 'mt-6 space-y-6' : 'hidden'} data-testid="feedback-submit">
        {thanks ? (
          <p className="rounded-xl border border-emerald-400/20 bg-emerald-400/10 px-4 py-3 text-sm text-emerald-300" data-testid="feedback-thanks">
            {t('submittedThanks')}
          </p>
        ) : null}
        <section>
          <h2 className="mb-2 text-sm text-zinc-300">{t('whatTypeOfIssue')}</h2>
          <div className="grid grid-cols-2 gap-2 md:grid-cols-3">
            {FEEDBACK_CATEGORIES.map((c) => (
              <button
                key={c.id}
                type="button"
                data-category={c.id}
                aria-pressed={category?.id === c.id}
                onClick={() => {
                  setCategory(c);
                  setSubcategory('');
                }}
                className={`rounded-xl border p-3 text-left ${category?.id === c.id ? 'border-white/40 bg-white/10' : 'border-white/[0.06] bg-zinc-950/60 hover:bg-white/5'}`}
              >
                <span className="text-lg" aria-hidden="true">{c.icon}</span>
                <span className="mt-1 block text-xs font-medium text-white">{t(`cat_${c.id}_name`)}</span>
                <span className="block text-[11px] text-zinc-500">{t(`cat_${c.id}_desc`)}</span>
              </button>
            ))}
          </div>
        </section>
        {category ? (
          <section>
            <h2 className="mb-2 text-sm text-zinc-300">{t('beMoreSpecific')}</h2>
            <div className="space-y-1.5">
              {category.subcategories.map((s) => (
                <button
                  key={s}
                  type="button"
                  aria-pressed={subcategory === s}
                  onClick={() => setSubcategory((old) => (old === s ? '' : s))}
                  className={`flex w-full justify-between rounded-xl border px-3 py-2 text-left text-xs ${subcategory === s ? 'border-white/40 bg-white/10 text-white' : 'border-white/[0.06] text-zinc-300'}`}
                >
                  <span>{s}</span>
                  {subcategory === s ? <span>✓</span> : null}
                </button>
              ))}
            </div>
          </section>
        ) : null}
        <section className="space-y-2">
          <h2 className="text-sm text-zinc-300">{t('location')}</h2>
          <select
            aria-label={t('country')}
            data-testid="feedback-country"
            className={field}
            value={country}
            onChange={(e) => {
              touch();
              setCountry(e.target.value);
            }}
          >
            <option value="">{t('country')}</option>
            {COUNTRIES.map((c) => (
              <option key={c.isoCode} value={c.isoCode}>
                {c.name}
              </option>
            ))}
          </select>
          {stateList.length > 0 ? (
            <select
              aria-label={t('stateProvinceRegion')}
              data-testid="feedback-state"
              className={field}
              value={stateCode}
              onChange={(e) => {
                touch();
                setStateCode(e.target.value);
              }}
            >
              <option value="">{t('stateProvinceRegion')}</option>
              {stateList.map((s) => (
                <option key={s.isoCode} value={s.isoCode}>
                  {s.name}
                </option>
              ))}
            </select>
          ) : null}
          {stateCode && citiesLoading ? (
            <select aria-label={t('city')} aria-busy="true" disabled data-testid="feedback-city-loading" className={`${field} disabled:text-zinc-500`} value="">
              <option value="">{t('loadingCities')}</option>
            </select>
          ) : null}
          {stateCode && !citiesLoading && cityList.length > 0 ? (
            <select
              aria-label={t('city')}
              data-testid="feedback-city"
              className={field}
              value={city}
              onChange={(e) => {
                touch();
                setCity(e.target.value);
              }}
            >
              <option value="">{t('city')}</option>
              {cityList.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          ) : null}
        </section>
        <label className="block">
          <span className="mb-1 block text-sm text-zinc-300">{t('title')}</span>
          <input className={field} value={title} maxLength={200} placeholder={t('titlePlaceholder')} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label className="block">
          <span className="mb-1 block text-sm text-zinc-300">{t('description')}</span>
          <textarea
            className={field}
            rows={5}
            value={description}
            maxLength={1000}
            placeholder={t('descriptionPlaceholder')}
            onChange={(e) => setDescription(e.target.value)}
          />
          <span className="block text-right text-[11px] text-zinc-600">{description.length}/1000</span>
        </label>
        {error ? (
          <p role="alert" className="text-xs text-amber-400" data-testid="feedback-error">
            {t(error)}
          </p>
        ) : null}
        <button
          type="button"
          disabled={!canSend}
          onClick={() => void send()}
          className="w-full rounded-full bg-white py-3 text-sm font-medium text-black disabled:opacity-40"
        >
          {submitting ? t('submitting') : t('submitFeedback')}
        </button>
      </div>
      <div className={tab === 'history' ? 'mt-6' : 'hidden'} data-testid="feedback-history">
        {history.length === 0 ? (
          <EmptyState title={t('noReportsTitle')} description={t('noReportsDesc')} />
        ) : (
          <ul className="space-y-2">
            {history.map((entry) => (
              <li key={entry.id} className="flex items-start justify-between gap-3 rounded-xl border border-white/[0.06] bg-zinc-950/60 p-3" data-testid="history-entry">
                <div className="min-w-0">
                  <div className="flex gap-1.5">
                    <span dir="auto" className="min-w-0 wrap-anywhere rounded-full bg-white/5 px-2 py-0.5 text-[10px] text-zinc-300">{entry.category}</span>
                    <span className={`rounded-full border px-2 py-0.5 text-[10px] ${FEEDBACK_STATUS_STYLES[entry.status] ?? FEEDBACK_STATUS_STYLES.submitted}`}>
                      {t(`status_${entry.status}`)}
                    </span>
                  </div>
                  <p className="mt-1 truncate text-sm text-white" dir="auto">{entry.title}</p>
                  {entry.subcategory ? <p dir="auto" className="wrap-anywhere text-xs text-zinc-500">{entry.subcategory}</p> : null}
                </div>
                <span className="shrink-0 text-[11px] text-zinc-500">{new Date(entry.submittedAt).toLocaleDateString()}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
