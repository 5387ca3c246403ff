// The talk page's start-up and background tasks.
export {
  CONTEXT_SYNC_INTERVAL_MS,
  SEEDED_EXCHANGES,
  applicationServerKey,
  runStartupLoad,
  seedFromExchanges,
  startPeriodicSync,
  subscribeToPush,
  watchVisibility,
  type PushDeps,
  type StartupDeps,
} from './startup';
export { documentTitles, type DocumentTitles } from './titles';
