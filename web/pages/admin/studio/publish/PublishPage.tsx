// The Publish tab: approved variants posted to each platform on its own, each with its own
// caption; re-posts, unpublishing, post links and the Facebook destination link.

import { useEffect, useMemo, useState } from 'react';
import { useTranslator } from '../../../../shell/i18n';
import { fetchPostStatus, forgetPost, publishVariant, saveSetting, unpublishPost, variantVideoUrl } from '../api';
import { lintVariant } from '../review/lint';
import { useAdStudioRoot } from '../store';
import type { AdVariant, PublishedEntry } from '../types';
import { distinctSorted, FilterSelect, Pager, usePaged } from '../widgets';
import {
  ayrshareIds,
  captionFor,
  confirmKind,
  destinationLinkToSave,
  foldHint,
  isHttpUrl,
  isLive,
  PLATFORM_LABELS,
  PLATFORMS,
  postOrRepost,
  postUrlFrom,
  rowKey,
  type Platform,
} from './publishLogic';

/** The public site's address, the destination link's example. */
const SITE_ADDRESS = 'https://vora.app';

export function PublishPanel() {
  const t = useTranslator('publishPanel');
  const { root, revalidate } = useAdStudioRoot();
  const { variants, approvals, published, settings } = root;
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [statuses, setStatuses] = useState<Record<string, string>>({});
  const [links, setLinks] = useState<Record<string, string>>({});
  const [fbLink, setFbLink] = useState(settings.fb_link ?? '');
  const [fbLinkInvalid, setFbLinkInvalid] = useState(false);
  const [emotion, setEmotion] = useState('');
  const [hook, setHook] = useState('');

  const approved = useMemo(() => variants.filter((v) => approvals[v.id] === 'approved'), [variants, approvals]);
  const passing = approved.filter((v) => (!emotion || v.emotion === emotion) && (!hook || v.hookType === hook));
  const paged = usePaged(passing, `${emotion}|${hook}`);

  const rememberLinks = (variantId: string, ids: Array<{ platform?: string; postUrl?: string }>) => {
    const found: Record<string, string> = {};
    for (const e of ids) if (e.platform && isHttpUrl(e.postUrl)) found[rowKey(variantId, e.platform)] = e.postUrl;
    if (Object.keys(found).length) setLinks((l) => ({ ...l, ...found }));
  };

  const refreshLinks = async (variantId: string, entry: PublishedEntry | undefined, alive: () => boolean) => {
    for (const id of ayrshareIds(entry)) {
      if (!alive()) return;
      const answer = await fetchPostStatus(id);
      if (alive() && Array.isArray(answer?.postIds)) rememberLinks(variantId, answer.postIds);
    }
  };

  // The links of the posts already live, looked up once per visit of the tab.
  useEffect(() => {
    let alive = true;
    void (async () => {
      for (const v of approved) {
        const entry = published[v.id];
        if (entry?.platforms?.length) await refreshLinks(v.id, entry, () => alive);
      }
    })();
    return () => {
      alive = false;
    };
  }, []);

  const post = async (v: AdVariant, platform: Platform) => {
    const mediaUrl = variantVideoUrl(v);
    if (!mediaUrl) return;
    if (!isHttpUrl(mediaUrl)) {
      window.alert(t('localOnlyVideo'));
      return;
    }
    const entry = published[v.id];
    const issues = lintVariant(v);
    if (issues.length > 0 && !window.confirm(t('confirmLintOverride', { count: issues.length, issues: issues.join('\n') }))) return;
    if (!window.confirm(t(confirmKind(entry, platform), { name: v.title || v.id, platform }))) return;
    const key = rowKey(v.id, platform);
    setStatuses((s) => ({ ...s, [key]: t('posting') }));
    const result = await postOrRepost(entry, platform, {
      publish: () => publishVariant({ variantId: v.id, caption: captionFor(v, platform, edits), platforms: [platform], mediaUrl }),
      forget: async (oldIds) => {
        if (oldIds.length === 0) await forgetPost(v.id, platform);
        for (const id of oldIds) await forgetPost(v.id, platform, id);
      },
    });
    const url = postUrlFrom(result.data, platform);
    if (url) setLinks((l) => ({ ...l, [key]: url }));
    setStatuses((s) => ({ ...s, [key]: result.ok ? t('live') : t('errorStatus', { status: result.status }) }));
    void revalidate();
  };

  const unpublish = async (v: AdVariant) => {
    const ids = ayrshareIds(published[v.id]);
    if (ids.length === 0) return;
    if (!window.confirm(t('confirmUnpublish', { name: v.id }))) return;
    const results = await Promise.all(ids.map((id) => unpublishPost(id)));
    await revalidate();
    if (!results.some((r) => r.ok)) window.alert(t('unpublishFailed'));
  };

  const saveFbLink = () => {
    const checked = destinationLinkToSave(fbLink);
    setFbLinkInvalid(!checked.ok);
    if (!checked.ok) return;
    setFbLink(checked.value);
    void saveSetting('fb_link', checked.value).then(() => revalidate());
  };

  if (approved.length === 0) {
    return (
      <div data-testid="publish-panel">
        <h1 className="text-lg text-white">{t('heading')}</h1>
        <p data-empty className="mt-2 text-sm text-white/50">{t('emptyState')}</p>
      </div>
    );
  }

  const link = fbLink.trim();
  return (
    <div data-testid="publish-panel">
      <h1 className="text-lg text-white">{t('heading')}</h1>
      <p className="mt-1 text-sm text-white/50">{t('intro', { count: approved.length })}</p>

      <label className="mt-4 block text-xs text-white/60">
        {t('fbLinkLabel')}
        <input
          data-fb-link
          type="url"
          value={fbLink}
          placeholder={SITE_ADDRESS}
          onChange={(e) => setFbLink(e.target.value)}
          onBlur={saveFbLink}
          className="mt-1 block w-full rounded border border-white/15 bg-black px-2 py-1 text-sm text-white"
        />
      </label>
      <p data-fb-link-hint className={`mt-1 text-xs ${fbLinkInvalid ? 'text-red-400' : 'text-white/40'}`}>
        {fbLinkInvalid ? t('fbLinkInvalid') : link ? t('fbLinkSet') : t('fbLinkUnset')}
      </p>

      <div className="mt-4 flex flex-wrap items-center gap-2 text-xs text-white/60">
        <span>{t('filter')}</span>
        <FilterSelect name="emotion" value={emotion} onChange={setEmotion} allLabel={t('allEmotions')}
          options={distinctSorted(approved, (v) => v.emotion).map((x) => ({ value: x, label: x }))} />
        <FilterSelect name="hook" value={hook} onChange={setHook} allLabel={t('allHooks')}
          options={distinctSorted(approved, (v) => v.hookType).map((x) => ({ value: x, label: x }))} />
        {(emotion || hook) && (
          <button type="button" onClick={() => (setEmotion(''), setHook(''))} className="text-white/70 underline">
            {t('clear')}
          </button>
        )}
        <span data-match-count className="ms-auto">{t('matchCount', { count: passing.length })}</span>
      </div>

      <div className="mt-4 flex flex-col gap-3">
        {paged.pageItems.map((v) => {
          const entry = published[v.id];
          const liveAnywhere = (entry?.platforms?.length ?? 0) > 0;
          return (
            <section key={v.id} data-variant={v.id}
              className={`rounded-xl border p-4 ${liveAnywhere ? 'border-emerald-500/30 bg-emerald-500/5' : 'border-white/10 bg-white/[0.03]'}`}>
              <div className="flex items-start gap-2">
                <div className="min-w-0 flex-1">
                  <h2 dir="auto" className="truncate text-sm text-white">{v.title || v.id}</h2>
                  <p className="truncate text-[10px] uppercase tracking-widest text-white/35">{v.id}</p>
                </div>
                {liveAnywhere && (
                  <>
                    <button type="button" data-refresh onClick={() => void refreshLinks(v.id, entry, () => true)} className="text-xs text-white/60">
                      {t('refresh')}
                    </button>
                    <button type="button" data-unpublish onClick={() => void unpublish(v)} className="text-xs text-red-300">
                      {t('unpublish')}
                    </button>
                  </>
                )}
              </div>
              {PLATFORMS.map((platform) => {
                const key = rowKey(v.id, platform);
                const live = isLive(entry, platform);
                const status = statuses[key];
                const caption = captionFor(v, platform, edits);
                const hint = platform === 'facebook' ? foldHint(caption, fbLink) : null;
                return (
                  <div key={platform} data-platform={platform} className="mt-3">
                    <div className="flex items-center gap-2 text-xs">
                      <span className="text-white/70">{PLATFORM_LABELS[platform]}</span>
                      <span className="ms-auto" />
                      {status && <span data-status className="min-w-0 wrap-anywhere text-white/60">{status}</span>}
                      {links[key] && (
                        <a data-view href={links[key]} target="_blank" rel="noopener noreferrer" className="text-sky-300">
                          {t('view')}
                        </a>
                      )}
                      {live && !status && <span data-live className="text-emerald-300">{t('live')}</span>}
                      <button type="button" data-post onClick={() => void post(v, platform)}
                        className="rounded border border-white/20 px-2 py-0.5 text-white/80 hover:border-white/50">
                        {live ? t('republish') : t('postTo', { platform })}
                      </button>
                    </div>
                    <textarea
                      data-caption
                      rows={2}
                      value={caption}
                      onChange={(e) => setEdits((m) => ({ ...m, [key]: e.target.value }))}
                      className="mt-1 block w-full resize-y rounded border border-white/10 bg-black px-2 py-1 text-xs text-white/80"
                    />
                    {platform === 'facebook' && (
                      <p data-fold-hint className={`mt-1 wrap-anywhere text-[11px] ${hint?.tight ? 'text-amber-300' : 'text-white/40'}`}>
                        {hint
                          ? `↗ ${link} ${t('appendedChars', { count: hint.total })}${hint.tight ? t('foldTight') : t('foldFits')}`
                          : t('noDestinationLink')}
                      </p>
                    )}
                  </div>
                );
              })}
            </section>
          );
        })}
        {paged.pageItems.length === 0 && <p data-no-match className="text-sm text-white/50">{t('noMatch')}</p>}
      </div>
      <Pager page={paged.page} pageCount={paged.pageCount} total={paged.total} onPage={paged.setPage} unit="approved" />
    </div>
  );
}

export function PublishPage() {
  return <PublishPanel />;
}

export default PublishPage;
