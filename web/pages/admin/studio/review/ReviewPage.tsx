// The Review tab: every rendered variant with its video, tags, copy issues and numbers; staff
// approve, reject, delete, or publish it to all three platforms at once.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslator } from '../../../../shell/i18n';
import { deleteVariant, isPublicUrl, setApproval, variantVideoUrl } from '../api';
import { useAdStudioRoot, useAdStudioStore } from '../store';
import type { AdVariant, Decision, VariantStatsEntry } from '../types';
import { compactNumber, distinctSorted, FilterSelect, Pager, usePaged } from '../widgets';
import { lintVariant } from './lint';
import { platformsToPost, publishToAll } from './publish';

type PublishState = 'publishing' | 'published' | 'error';
type Override = Decision | 'cleared';
type Status = '' | 'pending' | 'approved' | 'rejected' | 'published';

const SHORT_PLATFORM: Record<string, string> = { tiktok: 'TT', instagram: 'IG', facebook: 'FB' };

export function VariantStats({ stats }: { stats: VariantStatsEntry }) {
  const t = useTranslator('reviewPanel');
  const rows = (stats.organic?.perPlatform ?? []).filter((p) => p.views || p.reach || p.likes);
  const paid = stats.paid;
  return (
    <div data-testid="variant-stats" className="mt-2 space-y-1 text-[11px] text-white/60">
      {rows.length === 0 && <div className="text-white/30">{t('noOrganic')}</div>}
      {rows.map((p) => (
        <div key={p.platform} data-stats-row={p.platform} className="flex gap-2">
          <span className="w-6 text-white/40">{SHORT_PLATFORM[p.platform] ?? p.platform}</span>
          <span title={t('views')}>{`▶ ${compactNumber(p.views)}`}</span>
          <span title={t('reach')} className={p.reach === 0 ? 'text-amber-300' : undefined}>{`${t('reach')} ${compactNumber(p.reach)}`}</span>
          <span title={t('likes')}>{`♥ ${compactNumber(p.likes)}`}</span>
          {(p.comments ?? 0) > 0 && <span title={t('comments')}>{`💬 ${compactNumber(p.comments ?? 0)}`}</span>}
        </div>
      ))}
      {(paid?.ads ?? 0) > 0 && (
        <div data-stats-row="paid" className="flex gap-2 text-sky-300">
          <span className="w-6">AD</span>
          <span title={t('spend')}>{`$${(paid?.spend ?? 0).toFixed(2)}`}</span>
          <span title={t('impressions')}>{`▣ ${compactNumber(paid?.impressions ?? 0)}`}</span>
          <span title={t('clicks')}>{`↗ ${compactNumber(paid?.clicks ?? 0)} ${t('clicks')}`}</span>
        </div>
      )}
    </div>
  );
}

export function VariantCard({ variant, decision, published, stats, publishState, onDecide, onPublish, onDelete }: {
  variant: AdVariant;
  decision: Decision | undefined;
  published: boolean;
  stats: VariantStatsEntry | undefined;
  publishState: PublishState | undefined;
  onDecide: (decision: Decision) => void;
  onPublish: () => void;
  onDelete: () => void;
}) {
  const t = useTranslator('reviewPanel');
  const issues = useMemo(() => lintVariant(variant), [variant]);
  const url = variantVideoUrl(variant);
  // after a partly failed publish the card stays open for a retry of the failed platforms
  const live = publishState === 'published' || (published && publishState !== 'error');
  const frame = decision === 'approved' ? 'border-emerald-500/60' : decision === 'rejected' ? 'border-red-500/60 opacity-50' : 'border-white/10';
  const decideButton = (which: Decision, label: string, on: string) => (
    <button
      type="button"
      data-decide={which}
      aria-pressed={decision === which}
      disabled={which === 'approved' && issues.length > 0}
      title={which === 'approved' && issues.length > 0 ? t('resolveIssues') : undefined}
      onClick={() => onDecide(which)}
      className={`flex-1 rounded border px-2 py-1 text-xs disabled:opacity-30 ${decision === which ? on : 'border-white/15 text-white/70 hover:border-white/40'}`}
    >
      {label}
    </button>
  );
  return (
    <div data-variant={variant.id} data-decision={decision ?? 'pending'} className={`flex flex-col rounded-xl border bg-white/[0.02] p-3 ${frame}`}>
      {url ? (
        <video src={`${url}#t=2`} controls loop preload="metadata" className="h-[350px] w-full rounded bg-black object-contain" />
      ) : (
        <div className="flex h-[350px] items-center justify-center rounded bg-white/5 text-xs text-white/30">{t('noPreview')}</div>
      )}
      <div className="mt-2 flex items-center gap-1.5 text-[10px] uppercase tracking-wider">
        {variant.hookType && <span className="min-w-0 wrap-anywhere rounded bg-white/10 px-1.5 py-0.5 text-white/70">{variant.hookType}</span>}
        {variant.emotion && <span className="min-w-0 wrap-anywhere rounded bg-white/5 px-1.5 py-0.5 text-white/40">{variant.emotion}</span>}
        {variant.animation && <span className="min-w-0 wrap-anywhere rounded bg-white/5 px-1.5 py-0.5 text-white/40">{variant.animation}</span>}
        <button type="button" data-action="delete" title={t('deleteTitle')} onClick={onDelete} className="ms-auto normal-case tracking-normal text-white/30 hover:text-red-300">
          {t('delete')}
        </button>
      </div>
      {variant.title && <div className="mt-2 wrap-anywhere text-sm text-white" dir="auto">{variant.title}</div>}
      <p dir="auto" className="mt-1 wrap-anywhere text-xs text-white/60">{variant.script}</p>
      {issues.map((issue) => (
        <div key={issue} data-issue className="mt-1 wrap-anywhere text-[11px] text-amber-300">{`⚠ ${issue}`}</div>
      ))}
      <div className="mt-3 flex gap-2">
        {decideButton('approved', t('approve'), 'border-emerald-500 bg-emerald-500/20 text-emerald-200')}
        {decideButton('rejected', t('reject'), 'border-red-500 bg-red-500/20 text-red-200')}
      </div>
      {(live || published) && stats && <VariantStats stats={stats} />}
      <button
        type="button"
        data-action="publish"
        disabled={publishState === 'publishing' || live}
        onClick={onPublish}
        className="mt-3 w-full rounded border border-white/20 py-1.5 text-xs text-white hover:border-white/50 disabled:opacity-40"
      >
        {live ? t('publishedDone') : publishState === 'publishing' ? t('publishing') : publishState === 'error' ? t('publishFailed') : t('publish')}
      </button>
    </div>
  );
}

export function ReviewPanel() {
  const t = useTranslator('reviewPanel');
  const { root, revalidate, revalState } = useAdStudioRoot();
  const { review, loadReview } = useAdStudioStore();
  const [publishStates, setPublishStates] = useState<Record<string, PublishState>>({});
  // platforms each variant was posted to during this visit, before the store has caught up
  const [postedNow, setPostedNow] = useState<Record<string, ReadonlySet<string>>>({});
  const [overrides, setOverrides] = useState<Record<string, Override>>({});
  const [status, setStatus] = useState<Status>('');
  const [emotion, setEmotion] = useState('');
  const [hook, setHook] = useState('');

  useEffect(() => {
    void loadReview();
  }, [loadReview]);

  const { variants, approvals, published } = root;
  const stats = review?.stats ?? {};
  const decisionOf = useCallback(
    (id: string): Decision | undefined => {
      const o = overrides[id];
      return o === 'cleared' ? undefined : (o ?? approvals[id]);
    },
    [overrides, approvals],
  );

  const passing = variants.filter((v) => {
    if (emotion && v.emotion !== emotion) return false;
    if (hook && v.hookType !== hook) return false;
    if (status === 'published') return Object.hasOwn(published, v.id);
    if (status === 'pending') return decisionOf(v.id) === undefined;
    if (status) return decisionOf(v.id) === status;
    return true;
  });
  const paged = usePaged(passing, [emotion, hook, status].join('|'));

  const decide = async (variant: AdVariant, clicked: Decision) => {
    const next = decisionOf(variant.id) === clicked ? null : clicked;
    setOverrides((all) => ({ ...all, [variant.id]: next ?? 'cleared' }));
    await setApproval(variant.id, next);
    await revalidate();
  };

  const publish = async (variant: AdVariant) => {
    const mediaUrl = variantVideoUrl(variant);
    if (!isPublicUrl(mediaUrl)) {
      window.alert(t('noPublicUrl'));
      return;
    }
    const name = variant.title || variant.id;
    if (!window.confirm(t('confirmPublish', { name }))) return;
    // copy that fails the house rules goes out only on an explicit second confirmation
    const issues = lintVariant(variant);
    if (issues.length > 0 && !window.confirm(t('confirmLintOverride', { count: issues.length }))) return;
    const targets = platformsToPost(published[variant.id]?.platforms ?? [], postedNow[variant.id] ?? new Set());
    setPublishStates((all) => ({ ...all, [variant.id]: 'publishing' }));
    const { ok, results } = await publishToAll(variant, mediaUrl, targets);
    const succeeded = Object.entries(results).filter(([, r]) => r?.ok).map(([p]) => p);
    setPostedNow((all) => ({ ...all, [variant.id]: new Set([...(all[variant.id] ?? []), ...succeeded]) }));
    setPublishStates((all) => ({ ...all, [variant.id]: ok ? 'published' : 'error' }));
    if (ok && decisionOf(variant.id) !== 'approved') {
      setOverrides((all) => ({ ...all, [variant.id]: 'approved' }));
      void setApproval(variant.id, 'approved');
    }
    await revalidate();
  };

  const remove = async (variant: AdVariant) => {
    if (!window.confirm(t('confirmDelete', { name: variant.title || variant.id }))) return;
    if (await deleteVariant(variant.id)) await revalidate();
    else window.alert(t('deleteFailed'));
  };

  const reloadButton = (
    <button type="button" data-action="reload" disabled={revalState !== 'idle'} onClick={() => void revalidate()} className="rounded-full border border-white/20 px-3 py-1 text-xs text-white/80 disabled:opacity-40">
      {revalState !== 'idle' ? t('reloading') : t('reload')}
    </button>
  );

  if (variants.length === 0) {
    return (
      <div data-testid="review-panel">
        <h1 className="text-xl font-light text-white">{t('heading')}</h1>
        <p data-testid="review-empty" className="mt-2 text-sm text-white/50">{t('emptyState')}</p>
        <div className="mt-4">{reloadButton}</div>
      </div>
    );
  }

  const statusOptions = [
    { value: 'pending', label: t('statusPending') },
    { value: 'approved', label: t('statusApproved') },
    { value: 'rejected', label: t('statusRejected') },
    { value: 'published', label: t('statusPublished') },
  ];
  const toOptions = (values: string[]) => values.map((value) => ({ value, label: value }));
  return (
    <div data-testid="review-panel">
      <div className="flex items-end justify-between gap-4">
        <div>
          <h1 className="text-xl font-light text-white">{t('heading')}</h1>
          <div data-testid="review-count" className="text-xs text-white/40">{t('variantCount', { count: variants.length })}</div>
        </div>
        {reloadButton}
      </div>
      <div className="mt-4 flex flex-wrap items-center gap-2 text-xs text-white/50">
        <span>{t('filter')}</span>
        <FilterSelect name="status" value={status} onChange={(v) => setStatus(v as Status)} allLabel={t('allStatuses')} options={statusOptions} />
        <FilterSelect name="emotion" value={emotion} onChange={setEmotion} allLabel={t('allEmotions')} options={toOptions(distinctSorted(variants, (v) => v.emotion))} />
        <FilterSelect name="hook" value={hook} onChange={setHook} allLabel={t('allHooks')} options={toOptions(distinctSorted(variants, (v) => v.hookType))} />
        {(status || emotion || hook) && (
          <button type="button" data-action="clear" onClick={() => { setStatus(''); setEmotion(''); setHook(''); }} className="text-white/60 underline">
            {t('clear')}
          </button>
        )}
        <span data-testid="review-matches" className="ms-auto">{t('matchCount', { count: passing.length })}</span>
      </div>
      {passing.length === 0 ? (
        <p data-testid="review-no-match" className="mt-6 text-sm text-white/40">{t('noMatch')}</p>
      ) : (
        <div className="mt-4 grid gap-4" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(220px, 1fr))' }}>
          {paged.pageItems.map((v) => (
            <VariantCard
              key={v.id}
              variant={v}
              decision={decisionOf(v.id)}
              published={Object.hasOwn(published, v.id)}
              stats={stats[v.id]}
              publishState={publishStates[v.id]}
              onDecide={(d) => void decide(v, d)}
              onPublish={() => void publish(v)}
              onDelete={() => void remove(v)}
            />
          ))}
        </div>
      )}
      <Pager page={paged.page} pageCount={paged.pageCount} total={paged.total} onPage={paged.setPage} unit="variants" />
    </div>
  );
}

export function ReviewPage() {
  return <ReviewPanel />;
}

export default ReviewPage;
