// The local store: one set of operations over two back ends, SQLite through the host's SQL
// service inside the desktop shell and IndexedDB "vora_web" in a browser.
export {
  DOCUMENTS_DB_SCHEMA,
  EXCHANGE_SEQ_FLOOR_KEY,
  FOREIGN_EXCHANGE_PREFIX,
  SQL_DB_NAME,
  STORAGE_DB_SCHEMA,
  StorageError,
  freeExchangeTimeSql,
  loadSqlDatabase,
  migrateStorageDb,
  nextExchangeSeqSql,
  openStorageDb,
  runSchema,
  type ExecuteResult,
  type SqlValue,
  type StorageHandle,
} from './sqlite';
export { IDB_NAME, IDB_STORES, IDB_VERSION, idbRequest, idbTransaction, openWebDb } from './indexeddb';
export {
  CLIPBOARD_SWITCH_EVENT,
  DATA_ACCESS_KEYS,
  claimStoreOwner,
  getDataAccess,
  getMeta,
  getUserName,
  requestPersistentStorage,
  setDataAccess,
  setMeta,
  setUserName,
  storeOwnerStatus,
  syncPath,
  USER_NAME_META_KEY,
  USER_NAME_OWNER_META_KEY,
  type DataAccess,
  type DataAccessName,
  type StoreOwnerStatus,
} from './metadata';
export { STORE_OWNER_META_KEY, ownerTag, tokenSubject } from './owner';
