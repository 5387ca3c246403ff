// One document (route "documents/:id"): from the device when it holds it, else from the
// backend; Markdown, or the meeting layout; "Copy notes".

import { useEffect, useRef, useState } from 'react';
import { Link, useParams } from 'react-router';
import { ApiError, apiGet, useHasAuthToken } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { documentApiPath, getDocument } from '../../../memory/documents';
import { stripControlTags } from '../../../talk/tags/grammar';
import MarkdownContent from '../MarkdownContent';
import { MeetingDocumentBody } from './MeetingDocumentBody';
import { isMeetingType, notesOf, singularLabel, type BackendDocument } from './records';

/** How long the copy button reads "Copied". */
export const COPIED_HOLD_MS = 2000;

type Loaded = { doc: BackendDocument } | { error: 'docNotFound' | 'notFound' };

async function readLocal(id: string): Promise<BackendDocument | null> {
  try {
    const local = await getDocument(id);
    if (!local) return null;
    return { id: local.id, title: local.title, doc_type: local.docType ?? 'document', content: stripControlTags(local.content) };
  } catch {
    return null;
  }
}

function fromBackend(answer: unknown, id: string): BackendDocument {
  const record = (answer ?? {}) as Partial<BackendDocument>;
  return {
    ...record,
    id: typeof record.id === 'string' ? record.id : id,
    title: typeof record.title === 'string' ? record.title : '',
    doc_type: typeof record.doc_type === 'string' ? record.doc_type : 'document',
    content: stripControlTags(typeof record.content === 'string' ? record.content : ''),
    metadata: typeof record.metadata === 'object' && record.metadata !== null ? record.metadata : undefined,
  };
}

async function load(id: string): Promise<Loaded> {
  const local = await readLocal(id);
  if (local) return { doc: local };
  try {
    // The id from the address is one encoded path segment, never a path of its own.
    const answer = await apiGet(documentApiPath(id));
    return { doc: fromBackend(answer, id) };
  } catch (error) {
    return { error: error instanceof ApiError && error.status === 404 ? 'docNotFound' : 'notFound' };
  }
}

export function DocumentDetail() {
  const { id = '' } = useParams();
  const t = useTranslator('documents');
  const signedIn = useHasAuthToken();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef<number | undefined>(undefined);

  useEffect(() => {
    if (!signedIn) return;
    let current = true;
    setLoaded(null);
    void load(id).then((result) => {
      if (current) setLoaded(result);
    });
    return () => {
      current = false;
    };
  }, [id, signedIn]);

  useEffect(() => () => window.clearTimeout(copyTimer.current), []);

  const frame = 'min-h-full bg-black px-6 pb-24 pt-4 text-white';
  if (!signedIn) {
    return (
      <main data-page="document" className={frame}>
        <p className="text-sm text-zinc-500">{t('notSignedIn')}</p>
      </main>
    );
  }
  if (loaded === null) {
    return (
      <main data-page="document" className={frame}>
        <div data-testid="document-loading" className="mx-auto max-w-3xl space-y-4">
          <div className="h-7 w-1/2 animate-pulse rounded bg-white/[0.05]" />
          <div className="h-48 animate-pulse rounded-xl bg-white/[0.04]" />
        </div>
      </main>
    );
  }
  if ('error' in loaded) {
    return (
      <main data-page="document" className={frame}>
        <div className="mx-auto max-w-3xl">
          <p data-testid="document-error" className="mb-4 text-sm text-zinc-400">
            {t(loaded.error)}
          </p>
          <Link to="/documents" className="text-xs text-zinc-500 hover:text-white">
            {t('backToDocuments')}
          </Link>
        </div>
      </main>
    );
  }

  const { doc } = loaded;
  const copy = () => {
    navigator.clipboard.writeText(notesOf(doc)).then(
      () => {
        setCopied(true);
        window.clearTimeout(copyTimer.current);
        copyTimer.current = window.setTimeout(() => setCopied(false), COPIED_HOLD_MS);
      },
      () => undefined,
    );
  };

  return (
    <main data-page="document" className={frame}>
      <article className="mx-auto max-w-3xl" data-testid="document" data-doc-id={doc.id}>
        <Link to="/documents" className="text-[10px] uppercase tracking-[0.14em] text-zinc-600 hover:text-zinc-300">
          {t('documentsLabel')}
        </Link>
        <div className="mb-8 mt-3 flex items-start justify-between gap-4">
          <div className="min-w-0">
            <h1 dir="auto" data-testid="document-title" className="wrap-anywhere text-2xl font-light">
              {doc.title}
            </h1>
            <p data-testid="document-type" className="mt-1 text-xs text-zinc-500">
              {singularLabel(doc.doc_type, t)}
            </p>
          </div>
          <button
            type="button"
            data-testid="copy-notes"
            onClick={copy}
            className="shrink-0 rounded-full border border-white/[0.1] px-3 py-1.5 text-xs text-zinc-300 hover:text-white"
          >
            {copied ? t('copied') : t('copyNotes')}
          </button>
        </div>
        {isMeetingType(doc.doc_type) ? (
          <MeetingDocumentBody doc={doc} t={t} />
        ) : (
          <MarkdownContent content={doc.content} />
        )}
        <Link to="/talk" className="mt-10 inline-block text-xs text-zinc-500 hover:text-white">
          {t('continueInChat')}
        </Link>
      </article>
    </main>
  );
}

export default DocumentDetail;
