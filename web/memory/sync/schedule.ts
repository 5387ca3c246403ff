// The debounced context upload: every local change of the synchronised context schedules one,
// and a burst of changes produces a single upload 5,000 ms after the last of them.

import { pushSyncContext } from './context';

export const CONTEXT_PUSH_DEBOUNCE_MS = 5_000;

let contextPushTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * (Re)starts the upload timer and resolves at once; where there are no timers it uploads now
 * and gives that upload's promise.
 */
export function scheduleSyncContextPush(): Promise<void> {
  if (typeof setTimeout !== 'function') return pushSyncContext();
  if (contextPushTimer !== null) clearTimeout(contextPushTimer);
  contextPushTimer = setTimeout(() => {
    contextPushTimer = null;
    pushSyncContext().catch(() => undefined);
  }, CONTEXT_PUSH_DEBOUNCE_MS);
  return Promise.resolve();
}

/** Drops a pending upload (an upload that runs now makes it unnecessary); true when one was pending. */
export function cancelScheduledContextPush(): boolean {
  if (contextPushTimer === null) return false;
  clearTimeout(contextPushTimer);
  contextPushTimer = null;
  return true;
}

export function contextPushPending(): boolean {
  return contextPushTimer !== null;
}
