// Synchronisation with the backend: the context (automatic, whole), the conversation history
// ("Sync Now" only, behind cursors) and documents (when the documents page opens).
export {
  CONTEXT_EMBEDDINGS,
  CONTEXT_KEYS,
  CONTEXT_TEXT_KEYS,
  PROFILE_PAGE_KEYS,
  pullSyncContext,
  pushSyncContext,
  type ContextEntry,
} from './context';
export {
  FOREIGN_PREFIX,
  MAX_PULL_PAGES,
  PULL_CURSOR_KEY,
  PULL_PAGE_SIZE,
  PULL_SEQ_KEY,
  PUSH_BATCH_SIZE,
  PUSH_SEQ_KEY,
  PUSH_SET_ASIDE_KEY,
  downloadConversations,
  pullConversations,
  pushConversations,
  unreadableSetAside,
  uploadConversations,
  readSyncTurn,
  type SyncTurn,
  type UploadOutcome,
} from './conversations';
export { ConversationApi, conversationApi, readDocumentId } from './documents';
export { FORGOTTEN_META_KEY } from './forgotten';
export { memoryBelongsTo, memoryVisible } from './owner';
export { bearerHeader } from './requests';
export { CONTEXT_PUSH_DEBOUNCE_MS, scheduleSyncContextPush } from './schedule';
export {
  CONTEXT_SYNC_INTERVAL_MS,
  SYNC_CONVERSATIONS_KEY,
  SYNC_MEMORY_KEY,
  refreshContext,
  syncNow,
  type SyncNowResult,
} from './triggers';
