import { inject } from 'vitest';

// Runs before each browser test file: `inject('standinUrl')` names the stand-in of the worker
// the file runs in (tests/browser/global-setup.ts starts one per worker), so files that run at
// the same time never see each other's records or scripted answers.

const urls = inject('standinUrls');
const url = urls[Number(process.env.VITEST_POOL_ID) - 1];
if (!url) throw new Error(`no stand-in for worker ${process.env.VITEST_POOL_ID} of ${urls.length}`);
// Vitest gives a worker its provided values as one object, read by `inject`; the worker's own
// stand-in takes the place of the first one there.
const state = (globalThis as { __vitest_worker__?: { providedContext?: Record<string, unknown> } }).__vitest_worker__;
if (state?.providedContext) state.providedContext.standinUrl = url;
if (inject('standinUrl') !== url) {
  throw new Error("inject('standinUrl') cannot be given the worker's own stand-in in this version of Vitest");
}
