// The documents list (route "documents"): the device's documents at once, then the same list
// after a sync with the backend; type tabs, a title search and the new-document form.

import { useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router';
import { getAccessToken, useHasAuthToken } from '../../../shell/api';
import { useCurrentLocale, useTranslator } from '../../../shell/i18n';
import { listDocuments } from '../../../memory/documents';
import { conversationApi } from '../../../memory/sync';
import { EmptyState } from '../../account/shared/EmptyState';
import { PageTabs } from '../../account/shared/PageTabs';
import { NewDocumentModal } from './NewDocumentModal';
import { listLabel, relativeAge, toListItem, type DocumentListItem } from './records';

const ALL = 'all';

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function DocumentsPage() {
  const t = useTranslator('documents');
  const locale = useCurrentLocale();
  const signedIn = useHasAuthToken();
  const [rows, setRows] = useState<DocumentListItem[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [active, setActive] = useState(ALL);
  const [search, setSearch] = useState('');
  const [formOpen, setFormOpen] = useState(false);
  const [reloads, setReloads] = useState(0);

  useEffect(() => {
    if (!signedIn) return;
    let current = true;
    const token = getAccessToken();
    void (async () => {
      try {
        const docs = await listDocuments();
        if (!current) return;
        setRows(docs.map(toListItem));
        setLoadError(null);
      } catch (error) {
        if (!current) return;
        setLoadError(errorText(error));
        setLoaded(true);
        return;
      }
      setLoaded(true);
      if (!token) return;
      try {
        await conversationApi.syncDocuments(token);
        const docs = await listDocuments();
        if (current) setRows(docs.map(toListItem));
      } catch {
        // the first list stays
      }
    })();
    return () => {
      current = false;
    };
  }, [signedIn, locale]);

  // After the form created a document: read the local list again.
  useEffect(() => {
    if (reloads === 0 || !signedIn) return;
    let current = true;
    listDocuments().then(
      (docs) => {
        if (current) setRows(docs.map(toListItem));
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [reloads, signedIn]);

  const types = useMemo(() => [...new Set(rows.map((r) => r.doc_type))].sort(), [rows]);
  const tabs = useMemo(
    () => [{ id: ALL, label: t('all') }, ...types.map((type) => ({ id: type, label: listLabel(type, t) }))],
    [types, t],
  );
  const visible = useMemo(() => {
    const needle = search.trim().toLowerCase();
    return rows.filter(
      (row) => (active === ALL || row.doc_type === active) && (!needle || row.title.toLowerCase().includes(needle)),
    );
  }, [rows, active, search]);

  if (!signedIn) {
    return (
      <main data-page="documents" className="min-h-full bg-black px-6 pb-24 pt-4 text-white">
        <p className="text-sm text-zinc-500">{t('notSignedIn')}</p>
      </main>
    );
  }

  const onCreated = (row: DocumentListItem) => {
    setRows((list) => [row, ...list.filter((r) => r.id !== row.id)]);
    setReloads((n) => n + 1);
  };

  return (
    <main data-page="documents" className="min-h-full bg-black px-6 pb-24 pt-4 text-white">
      <div className="mx-auto max-w-3xl">
        {!loaded ? (
          <div data-testid="documents-loading" className="space-y-3">
            {[0, 1, 2].map((i) => (
              <div key={i} className="h-14 animate-pulse rounded-xl bg-white/[0.04]" />
            ))}
          </div>
        ) : (
          <>
            <header className="mb-8 flex items-end justify-between gap-4">
              <div>
                <h1 className="text-2xl font-light">{t('heading')}</h1>
                {loadError === null && (
                  <p data-testid="documents-count" className="mt-1 text-xs text-zinc-500">
                    {t('count', { count: rows.length })}
                  </p>
                )}
              </div>
              {loadError === null && (
                <button
                  type="button"
                  data-testid="new-document"
                  onClick={() => setFormOpen(true)}
                  className="rounded-full bg-white px-4 py-2 text-xs font-medium text-black hover:bg-zinc-100"
                >
                  {t('newDocument')}
                </button>
              )}
            </header>
            {loadError !== null ? (
              <p data-testid="documents-error" className="text-sm text-red-400">
                {t('loadError')} ({loadError})
              </p>
            ) : (
              <>
                <input
                  type="search"
                  data-testid="documents-search"
                  value={search}
                  onChange={(e) => setSearch(e.target.value)}
                  placeholder={t('searchPlaceholder')}
                  className="mb-6 w-full rounded-xl border border-white/[0.08] bg-zinc-950 px-4 py-2.5 text-sm text-white placeholder:text-zinc-600 focus:border-white/20 focus:outline-none"
                />
                {rows.length > 0 && <PageTabs tabs={tabs} active={active} onChange={setActive} />}
                {visible.length === 0 ? (
                  rows.length === 0 ? (
                    <EmptyState
                      title={t('emptyTitle')}
                      description={t('emptyDesc')}
                      action={{ label: t('newDocument'), onClick: () => setFormOpen(true) }}
                    />
                  ) : (
                    <EmptyState
                      title={t('emptyTypeTitle', { type: listLabel(active, t).toLowerCase() })}
                      description={t('emptyTypeDesc')}
                    />
                  )
                ) : (
                  <ul data-testid="documents-list" className="divide-y divide-white/[0.05]">
                    {visible.map((row) => (
                      <li key={row.id}>
                        <Link
                          to={`/documents/${encodeURIComponent(row.id)}`}
                          data-doc-id={row.id}
                          className="flex items-center justify-between gap-4 py-4 hover:bg-white/[0.02]"
                        >
                          <div className="min-w-0">
                            <p className="truncate text-sm text-white" dir="auto">{row.title}</p>
                            <p className="mt-0.5 text-xs text-zinc-500">{listLabel(row.doc_type, t)}</p>
                          </div>
                          <span className="shrink-0 text-xs text-zinc-600">{relativeAge(row.created_at)}</span>
                        </Link>
                      </li>
                    ))}
                  </ul>
                )}
              </>
            )}
          </>
        )}
      </div>
      {formOpen && <NewDocumentModal onClose={() => setFormOpen(false)} onCreated={onCreated} />}
    </main>
  );
}

export default DocumentsPage;
