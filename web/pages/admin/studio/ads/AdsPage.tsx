// The Ads tab: every posted variant with its paid Meta ads; posting to Facebook, boosting a
// Facebook post into a new ad, and activating or pausing ads.

import { useEffect, useRef, useState } from 'react';
import { useTranslator } from '../../../../shell/i18n';
import { createBoost, publishVariant, saveSetting, searchInterests, updateAdStatus } from '../api';
import { useAdStudioRoot, useAdStudioStore } from '../store';
import type { BoostAd } from '../types';
import { distinctSorted, FilterSelect, Pager, usePaged } from '../widgets';
import {
  AD_GOALS,
  addInterest,
  audienceRange,
  AUDIENCE_GENDERS,
  boostFailureReason,
  boostProblems,
  boostRequest,
  facebookCaption,
  facebookPostProblem,
  facebookVideo,
  initialBoostForm,
  isActiveAd,
  MAX_AGE,
  MIN_AGE,
  MIN_DAILY_BUDGET,
  MAX_DAILY_BUDGET,
  postPasses,
  postsFrom,
  TARGET_COUNTRIES,
  toggleCountry,
  type AdGoal,
  type AdsPost,
  type BoostForm,
  type InterestOption,
} from './adsLogic';

const SEARCH_DELAY_MS = 300;

export function InterestPicker({ value, onChange }: { value: InterestOption[]; onChange: (next: InterestOption[]) => void }) {
  const t = useTranslator('adsPanel');
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<InterestOption[]>([]);
  const [searching, setSearching] = useState(false);
  const version = useRef(0);

  useEffect(() => {
    const mine = ++version.current;
    const q = query.trim();
    if (q.length < 2) {
      setResults([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    const timer = window.setTimeout(() => {
      void searchInterests(q).then((found) => {
        if (mine !== version.current) return;
        setResults(found);
        setSearching(false);
      });
    }, SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [query]);

  const choose = (option: InterestOption) => {
    onChange(addInterest(value, option));
    setQuery('');
    setResults([]);
  };

  return (
    <div data-interest-picker>
      {value.length > 0 && (
        <div className="mb-1 flex flex-wrap gap-1">
          {value.map((i) => (
            <span key={i.id} data-interest-chip={i.id} className="min-w-0 wrap-anywhere rounded bg-sky-500/20 px-2 py-0.5 text-xs text-sky-200">
              {i.name}
              <button type="button" aria-label="×" onClick={() => onChange(value.filter((x) => x.id !== i.id))} className="ms-1">
                ×
              </button>
            </span>
          ))}
        </div>
      )}
      <input
        data-interest-search
        value={query}
        placeholder={t('searchInterests')}
        onChange={(e) => setQuery(e.target.value)}
        className="w-full rounded border border-white/15 bg-black px-2 py-1 text-xs text-white"
      />
      {(searching || results.length > 0) && (
        <ul data-interest-results className="mt-1 rounded border border-white/10 bg-black text-xs">
          {searching && <li className="px-2 py-1 text-white/40">{t('searching')}</li>}
          {results.map((r) => {
            const range = audienceRange(r);
            return (
              <li key={r.id}>
                <button type="button" data-interest={r.id} onClick={() => choose(r)} className="w-full wrap-anywhere px-2 py-1 text-start text-white/80 hover:bg-white/10">
                  {r.name}
                  {r.topic ? ` · ${r.topic}` : ''}
                  {range ? ` · ${range}` : ''}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

function BoostFormView({ form, setForm, onCancel, onCreate }: {
  form: BoostForm;
  setForm: (f: BoostForm) => void;
  onCancel: () => void;
  onCreate: () => void;
}) {
  const t = useTranslator('adsPanel');
  const problems = boostProblems(form);
  const field = 'rounded border border-white/15 bg-black px-2 py-1 text-xs text-white';
  return (
    <div data-boost-form className="mt-3 flex flex-col gap-3 rounded border border-white/10 p-3 text-xs text-white/70">
      <div className="flex flex-wrap gap-3">
        <label className="flex flex-col gap-1">
          {t('budgetPerDay')}
          <input data-budget type="number" min={MIN_DAILY_BUDGET} max={MAX_DAILY_BUDGET} value={form.budget}
            onChange={(e) => setForm({ ...form, budget: e.target.value })} className={`${field} w-24`} />
        </label>
        <label className="flex flex-col gap-1">
          {t('goal')}
          <select data-goal value={form.goal} onChange={(e) => setForm({ ...form, goal: e.target.value as AdGoal })} className={field}>
            {AD_GOALS.map((g) => (
              <option key={g.value} value={g.value}>{g.label}</option>
            ))}
          </select>
        </label>
        <div className="flex flex-col gap-1">
          {t('gender')}
          <div className="flex gap-1">
            {AUDIENCE_GENDERS.map((g) => (
              <button key={g.value} type="button" data-gender={g.value} aria-pressed={form.gender === g.value}
                onClick={() => setForm({ ...form, gender: g.value })}
                className={`rounded border px-2 py-1 ${form.gender === g.value ? 'border-white bg-white text-black' : 'border-white/20'}`}>
                {g.label}
              </button>
            ))}
          </div>
        </div>
      </div>
      <div>
        <div className="mb-1">{t('countriesLaunch')}</div>
        <div className="flex flex-wrap gap-1">
          {TARGET_COUNTRIES.map((c) => {
            const on = form.countries.includes(c.code);
            return (
              <button key={c.code} type="button" data-country={c.code} aria-pressed={on} title={c.name}
                onClick={() => setForm({ ...form, countries: toggleCountry(form.countries, c.code) })}
                className={`rounded border px-1.5 py-0.5 ${on ? 'border-sky-400 bg-sky-500/20 text-sky-100' : c.launch ? 'border-white/30 text-white/80' : 'border-white/10 text-white/40'}`}>
                {c.code}{c.launch ? ' ★' : ''}
              </button>
            );
          })}
        </div>
        <p data-targeting className="mt-1 text-white/40">
          {t('primaryLaunch')} · {form.countries.length === 0 ? t('selectAtLeastOne') : t('targeting', { codes: form.countries.join(', ') })}
        </p>
      </div>
      <label className="flex flex-col gap-1">
        {t('ageRange', { min: form.minAge, max: form.maxAge })}
        <span className="flex items-center gap-1">
          <input data-min-age type="number" min={MIN_AGE} max={MAX_AGE} value={form.minAge}
            onChange={(e) => setForm({ ...form, minAge: e.target.value })} className={`${field} w-16`} />
          –
          <input data-max-age type="number" min={MIN_AGE} max={MAX_AGE} value={form.maxAge}
            onChange={(e) => setForm({ ...form, maxAge: e.target.value })} className={`${field} w-16`} />
        </span>
      </label>
      {problems.includes('badBudget') && <p data-problem="budget" className="text-red-400">{t('invalidBudget', { min: MIN_DAILY_BUDGET, max: MAX_DAILY_BUDGET })}</p>}
      {problems.includes('badAges') && <p data-problem="ages" className="text-red-400">{t('invalidAges', { min: MIN_AGE, max: MAX_AGE })}</p>}
      <div>
        <div className="mb-1">{t('interestsLabel')}</div>
        <InterestPicker value={form.interests} onChange={(interests) => setForm({ ...form, interests })} />
      </div>
      <div className="flex items-center gap-3">
        <label className="flex items-center gap-1">
          <input data-start-active type="checkbox" checked={form.startActive} onChange={(e) => setForm({ ...form, startActive: e.target.checked })} />
          {t('startActive')}
        </label>
        <span className="ms-auto" />
        <button type="button" onClick={onCancel} className="text-white/50">{t('cancel')}</button>
        <button type="button" data-create disabled={problems.length > 0} onClick={onCreate}
          className="rounded bg-white px-3 py-1 text-black disabled:opacity-30">
          {form.startActive ? t('createActive', { budget: form.budget }) : t('createPaused')}
        </button>
      </div>
    </div>
  );
}

export function PostAdsCard({ post, ads, busy, hasAccount, onPostToFacebook, onBoost, onToggle }: {
  post: AdsPost;
  ads: BoostAd[];
  busy?: string;
  hasAccount: boolean;
  onPostToFacebook: () => void;
  onBoost: (form: BoostForm, existing: number) => void;
  onToggle: (ad: BoostAd) => void;
}) {
  const t = useTranslator('adsPanel');
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<BoostForm>(initialBoostForm);
  const active = ads.filter(isActiveAd).length;
  return (
    <section data-post={post.variantId} className="rounded-xl border border-white/10 bg-white/[0.03] p-4 text-xs">
      <div className="flex items-center gap-2">
        <h2 className="min-w-0 flex-1 truncate text-sm text-white" dir="auto">{post.title}</h2>
        {post.platforms.map((p) => (
          <span key={p} className="rounded bg-white/10 px-1.5 py-0.5 text-white/60">{p}</span>
        ))}
        {ads.length > 0 && (
          <span data-ad-count className="rounded bg-sky-500/20 px-1.5 py-0.5 text-sky-200">
            {t('adCount', { count: ads.length })}
            {active > 0 ? ` · ${t('activeCount', { count: active })}` : ''}
          </span>
        )}
        {busy && <span data-busy className="min-w-0 wrap-anywhere text-white/60">{busy}</span>}
      </div>
      {post.fbPostId ? (
        <>
          {ads.map((ad) => {
            const on = isActiveAd(ad);
            return (
              <div key={ad.adId} data-ad={ad.adId} className="mt-2 flex items-center gap-1">
                <span className={on ? 'text-emerald-300' : 'text-amber-300'}>{on ? t('statusActive') : t('statusPaused')}</span>
                <span> · {t('perDay', { budget: ad.dailyBudget ?? '?' })} · </span>
                <span dir="auto" className="truncate text-white/40">{ad.adName || ad.adId}</span>
                <span className="ms-auto" />
                <button type="button" data-toggle onClick={() => onToggle(ad)}
                  className={`rounded border px-2 py-0.5 ${on ? 'border-white/20' : 'border-emerald-400 text-emerald-300'}`}>
                  {on ? t('pause') : t('activate')}
                </button>
              </div>
            );
          })}
          {open ? (
            <BoostFormView form={form} setForm={setForm} onCancel={() => setOpen(false)}
              onCreate={() => {
                setOpen(false);
                onBoost(form, ads.length);
              }} />
          ) : (
            <div className="mt-3 flex items-center gap-2">
              <span className="text-white/40">{ads.length === 0 ? t('notBoostedYet') : t('addAnotherAd')}</span>
              <button type="button" data-open-boost disabled={!hasAccount} title={hasAccount ? undefined : t('selectAccountFirst')}
                onClick={() => setOpen(true)} className="ms-auto rounded border border-white/20 px-2 py-0.5 disabled:opacity-30">
                {ads.length === 0 ? t('boost') : t('boostAgain')}
              </button>
            </div>
          )}
        </>
      ) : (
        <div className="mt-3 flex items-center gap-2">
          <span className="text-white/40">{t('notOnFacebook')}</span>
          <button type="button" data-post-facebook onClick={onPostToFacebook} className="ms-auto rounded border border-white/20 px-2 py-0.5">
            {t('postToFacebook')}
          </button>
        </div>
      )}
    </section>
  );
}

export function AdsPanel() {
  const t = useTranslator('adsPanel');
  const { root, revalidate } = useAdStudioRoot();
  const { ads: slice, loadAds } = useAdStudioStore();
  const accounts = slice?.accounts ?? [];
  const boosts = slice?.boosts ?? [];
  const [account, setAccount] = useState(slice?.savedAccountId ?? '');
  const [busy, setBusy] = useState<Record<string, string>>({});
  const [platform, setPlatform] = useState('');
  const [emotion, setEmotion] = useState('');
  const [boostFilter, setBoostFilter] = useState('');

  useEffect(() => {
    void loadAds();
  }, []);
  const saved = slice?.savedAccountId ?? '';
  useEffect(() => {
    if (saved && !account) setAccount(saved);
  }, [saved]);

  const setBusyText = (id: string, text: string | undefined) =>
    setBusy((b) => {
      const next = { ...b };
      if (text === undefined) delete next[id];
      else next[id] = text;
      return next;
    });

  const posts = postsFrom(root.variants, root.published);
  const adsOf = (p: AdsPost) => boosts.filter((b) => b.variantId === p.variantId);
  const filters = { platform, emotion, boost: boostFilter };
  const passing = posts.filter((p) => postPasses(p, adsOf(p), filters));
  const paged = usePaged(passing, `${platform}|${emotion}|${boostFilter}`);

  const chooseAccount = (id: string) => {
    setAccount(id);
    if (id) void saveSetting('ad_account_id', id);
  };

  const postToFacebook = async (post: AdsPost) => {
    const problem = facebookPostProblem(post.variant);
    if (problem === 'notInManifest' || !post.variant) {
      window.alert(t('notInManifest'));
      return;
    }
    if (problem === 'localOnlyVideo') {
      window.alert(t('localOnlyVideo'));
      return;
    }
    if (!window.confirm(t('confirmPostFacebook', { name: post.title }))) return;
    setBusyText(post.variantId, t('postingToFacebook'));
    const result = await publishVariant({
      variantId: post.variantId,
      caption: facebookCaption(post.variant),
      platforms: ['facebook'],
      mediaUrl: facebookVideo(post.variant)!,
    });
    setBusyText(post.variantId, result.ok ? undefined : t('failedMsg', { msg: boostFailureReason(result.data) ?? t('errorStatus', { status: result.status }) }));
    void revalidate();
  };

  const boost = async (post: AdsPost, form: BoostForm, existing: number) => {
    if (!account) {
      window.alert(t('selectAccountFirst'));
      return;
    }
    if (!post.fbPostId || boostProblems(form).length > 0) return;
    const vars = { name: post.title, budget: form.budget };
    const question = (existing > 0 ? t('alreadyHasAds', { count: existing }) : '') + (form.startActive ? t('confirmActiveAd', vars) : t('confirmPausedAd', vars));
    if (!window.confirm(question)) return;
    setBusyText(post.variantId, form.startActive ? t('creatingActiveAd') : t('creatingPausedAd'));
    const result = await createBoost(boostRequest({ variantId: post.variantId, title: post.title, fbPostId: post.fbPostId }, form, account));
    setBusyText(post.variantId, result.ok ? undefined : t('failedMsg', { msg: boostFailureReason(result.data) ?? t('error') }));
    void revalidate();
  };

  const toggle = async (post: AdsPost, ad: BoostAd) => {
    const next = isActiveAd(ad) ? 'paused' : 'active';
    if (next === 'active' && !window.confirm(t('confirmActivate', { name: post.title, budget: ad.dailyBudget ?? '?' }))) return;
    setBusyText(post.variantId, next === 'active' ? t('activating') : t('pausing'));
    await updateAdStatus(ad.adId, next);
    setBusyText(post.variantId, undefined);
    void revalidate();
  };

  const anyFilter = platform || emotion || boostFilter;
  return (
    <div data-testid="ads-panel">
      <h1 className="text-lg text-white">{t('heading')}</h1>
      <p className="mt-1 text-sm text-white/50">{t('intro')}</p>

      <label className="mt-4 block text-xs text-white/60">
        {t('adAccount')}
        <select data-account value={account} onChange={(e) => chooseAccount(e.target.value)}
          className="mt-1 block max-w-full rounded border border-white/15 bg-black px-2 py-1 text-sm text-white">
          <option value="">{accounts.length === 0 ? t('noAccounts') : t('selectAccount')}</option>
          {accounts.map((a) => (
            <option key={a.accountId} value={a.accountId}>
              {`${a.name || a.accountId} ${a.fundingSource?.displayName ? `· ${a.fundingSource.displayName}` : ''}`.trim()}
            </option>
          ))}
        </select>
      </label>
      {slice?.accountsError && <p data-accounts-error className="mt-1 wrap-anywhere text-xs text-red-400">{slice.accountsError}</p>}

      <div className="mt-6 flex items-center gap-2">
        <h2 className="text-[10px] uppercase tracking-widest text-white/50">{t('postsAndAds')}</h2>
        <button type="button" data-reload onClick={() => void revalidate()} className="text-xs text-white/50 underline">{t('reload')}</button>
      </div>

      {posts.length === 0 ? (
        <p data-no-posts className="mt-2 text-sm text-white/50">{t('noPosts')}</p>
      ) : (
        <>
          <div className="mt-2 flex flex-wrap items-center gap-2 text-xs text-white/60">
            <FilterSelect name="platform" value={platform} onChange={setPlatform} allLabel={t('allPlatforms')}
              options={distinctSorted(posts.flatMap((p) => p.platforms), (x) => x).map((x) => ({ value: x, label: x }))} />
            <FilterSelect name="emotion" value={emotion} onChange={setEmotion} allLabel={t('allEmotions')}
              options={distinctSorted(posts, (p) => p.variant?.emotion).map((x) => ({ value: x, label: x }))} />
            <FilterSelect name="boost" value={boostFilter} onChange={setBoostFilter} allLabel={t('allBoostStates')}
              options={[
                { value: 'active', label: t('boostedActive') },
                { value: 'paused', label: t('boostedPaused') },
                { value: 'none', label: t('notBoosted') },
              ]} />
            {anyFilter && (
              <button type="button" onClick={() => (setPlatform(''), setEmotion(''), setBoostFilter(''))} className="underline">{t('clear')}</button>
            )}
            <span data-match-count className="ms-auto">{t('matchCount', { count: passing.length })}</span>
          </div>
          <div className="mt-3 flex flex-col gap-3">
            {paged.pageItems.length === 0 ? (
              <p data-no-match className="text-sm text-white/50">{t('noPostsMatch')}</p>
            ) : (
              paged.pageItems.map((post) => (
                <PostAdsCard key={post.variantId} post={post} ads={adsOf(post)} busy={busy[post.variantId]} hasAccount={!!account}
                  onPostToFacebook={() => void postToFacebook(post)}
                  onBoost={(form, existing) => void boost(post, form, existing)}
                  onToggle={(ad) => void toggle(post, ad)} />
              ))
            )}
          </div>
          <Pager page={paged.page} pageCount={paged.pageCount} total={paged.total} onPage={paged.setPage} unit="posts" />
        </>
      )}
    </div>
  );
}

export function AdsPage() {
  return <AdsPanel />;
}

export default AdsPage;
