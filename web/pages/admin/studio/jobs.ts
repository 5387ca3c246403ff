// What one poll of the render jobs changes: the poll counter, and whether the store reloads.

import type { GenerationJob } from './types';

export interface PollOutcome {
  counter: number;
  revalidate: boolean;
}

/**
 * While a render runs the store reloads on every second poll that sees a running job. A job
 * seen finished (done or error) for the first time reloads it once more: one that was running
 * at the previous poll, and one that started and ended between two polls (or before the first)
 * and is seen already finished. So the last variants are in the store when the banner says
 * they are in Review.
 */
export function pollOutcome(previous: readonly GenerationJob[], next: readonly GenerationJob[], counter: number): PollOutcome {
  const wasFinished = new Set(previous.filter((j) => j.status === 'done' || j.status === 'error').map((j) => j.id));
  const finished = next.some((j) => (j.status === 'done' || j.status === 'error') && !wasFinished.has(j.id));
  const running = next.some((j) => j.status === 'running');
  const nextCounter = running ? counter + 1 : counter;
  return { counter: nextCounter, revalidate: (running && nextCounter % 2 === 0) || finished };
}

/** The progress bar's width in per cent of the card (never under 6 so it stays visible). */
export function jobBarWidth(job: GenerationJob): number {
  const total = job.total ?? 0;
  const completed = job.completed ?? 0;
  const percent = job.status === 'done' ? 100 : Math.min(100, Math.round((completed / Math.max(total, completed, 1)) * 100));
  return Math.max(6, percent);
}
