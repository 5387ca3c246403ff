// The documents store (module "db").
export {
  deleteDocument,
  documentApiPath,
  getDocument,
  listDocuments,
  markDocumentSynced,
  openDocumentsDb,
  saveDocument,
  unsyncedDocuments,
  type DocumentInput,
  type DocumentRecord,
} from './db';
