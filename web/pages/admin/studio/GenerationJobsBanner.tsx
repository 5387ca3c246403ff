// The render jobs banner: polls the backend's jobs while the studio is open and keeps the
// store fresh while a render runs.

import { useEffect, useRef, useState } from 'react';
import { useTranslator } from '../../../shell/i18n';
import { fetchJobs } from './api';
import { jobBarWidth, pollOutcome } from './jobs';
import { useAdStudioRoot } from './store';
import type { GenerationJob } from './types';

export const JOBS_POLL_MS = 3000;

export function GenerationJobsBanner() {
  const t = useTranslator('admin');
  const { revalidate } = useAdStudioRoot();
  const [jobs, setJobs] = useState<GenerationJob[]>([]);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  const revalidateRef = useRef(revalidate);
  revalidateRef.current = revalidate;

  useEffect(() => {
    let gone = false;
    let issued = 0;
    let applied = 0;
    let counter = 0;
    let last: GenerationJob[] = [];
    const poll = async () => {
      const seq = ++issued;
      const list = await fetchJobs();
      // polls overlap when the backend is slow: an answer older than one already shown is dropped
      if (gone || list === undefined || seq < applied) return;
      applied = seq;
      const outcome = pollOutcome(last, list, counter);
      counter = outcome.counter;
      last = list;
      setJobs(list);
      if (outcome.revalidate) void revalidateRef.current();
    };
    void poll();
    const timer = setInterval(() => void poll(), JOBS_POLL_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, []);

  const visible = jobs.filter((j) => !hidden.has(j.id));
  if (visible.length === 0) return null;
  return (
    <div data-testid="jobs-banner" className="mb-4 space-y-2">
      {visible.map((job) => {
        const error = job.status === 'error';
        const done = job.status === 'done';
        const total = job.total ?? 0;
        const completed = job.completed ?? 0;
        const title = error
          ? t('ads.genFailed')
          : done
            ? `${t('ads.genDone', { count: completed })} ✓`
            : t('ads.genRunning', { count: total > 0 ? total : '…' });
        const sub = error
          ? job.error || t('ads.genErrorFallback')
          : done
            ? t('ads.genDoneSub')
            : t('ads.genProgress', { completed, total: total > 0 ? total : '?', message: (job.message || t('ads.starting')).trim() });
        return (
          <div
            key={job.id}
            data-job={job.id}
            data-status={error ? 'error' : done ? 'done' : 'running'}
            className={`relative overflow-hidden rounded-lg border px-4 py-3 text-sm ${error ? 'border-red-500/40 bg-red-500/10' : 'border-white/10 bg-white/[0.03]'}`}
          >
            <div className="flex items-start gap-3">
              {!error && !done && <div data-spinner className="mt-0.5 h-4 w-4 shrink-0 animate-spin rounded-full border border-white/20 border-t-white/70" />}
              <div className="min-w-0 flex-1">
                <div dir="auto" data-line="title" className={`wrap-anywhere ${error ? 'text-red-300' : 'text-white'}`}>{title}</div>
                <div data-line="sub" className="truncate text-xs text-white/50">{sub}</div>
              </div>
              <button
                type="button"
                title={t('ads.hide')}
                aria-label={t('ads.hide')}
                onClick={() => setHidden((h) => new Set(h).add(job.id))}
                className="text-white/40 hover:text-white"
              >
                ×
              </button>
            </div>
            {!error && (
              <div className="mt-2 h-0.5 w-full rounded bg-white/5">
                <div data-bar className="h-0.5 rounded bg-emerald-400 transition-[width] duration-500" style={{ width: `${jobBarWidth(job)}%` }} />
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
