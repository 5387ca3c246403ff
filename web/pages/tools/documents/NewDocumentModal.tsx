// The new-document form over the documents list: a title, a type and an optional prompt. The
// text is written on the device when a model is already there, else by the backend; the
// document is created on the backend (or kept on the device under a local id) and stored.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { apiPost, getAccessToken } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { topModalLayer, useModalLayer } from '../../../shell/page/modalLayer';
import { markDocumentSynced, saveDocument } from '../../../memory/documents';
import { cachedLocalModels, generateLocalDocument, hasWebGpu } from '../../../talk/inference';
import { stripControlTags } from '../../../talk/tags/grammar';
import { DOC_TYPE_LABELS, DOC_TYPES, type DocumentListItem } from './records';

export interface NewDocumentModalProps {
  onClose: () => void;
  onCreated: (row: DocumentListItem) => void;
}

type Phase = 'editing' | 'generating' | 'done';

/** How long "Created" shows before the form reports the document and closes. */
export const CREATED_HOLD_MS = 800;

async function firstCachedModel(): Promise<string | null> {
  try {
    if (!(await hasWebGpu())) return null;
    return (await cachedLocalModels())[0] ?? null;
  } catch {
    return null;
  }
}

async function generateText(topic: string, type: string): Promise<string> {
  const model = await firstCachedModel();
  if (model) return generateLocalDocument(model, topic, type);
  const answer = await apiPost<{ markdown?: unknown }>('/api/generate-document', { topic, type });
  return typeof answer?.markdown === 'string' ? answer.markdown : '';
}

async function createOnBackend(title: string, docType: string, content: string): Promise<string | null> {
  try {
    const answer = await apiPost<{ id?: unknown }>('/api/documents', { title, doc_type: docType, content });
    const id = answer?.id;
    if (typeof id === 'string' && id !== '') return id;
    if (typeof id === 'number' && Number.isSafeInteger(id)) return String(id);
    return null;
  } catch {
    return null;
  }
}

export function NewDocumentModal({ onClose, onCreated }: NewDocumentModalProps) {
  const t = useTranslator('documents');
  const [title, setTitle] = useState('');
  const [docType, setDocType] = useState<string>('document');
  const [prompt, setPrompt] = useState('');
  const [phase, setPhase] = useState<Phase>('editing');
  const [error, setError] = useState<string | null>(null);
  const [signedOut, setSignedOut] = useState(false);
  const titleRef = useRef<HTMLInputElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer);
  // The latest callbacks, also after the form was closed mid-generation.
  const callbacks = useRef({ onClose, onCreated });
  callbacks.current = { onClose, onCreated };

  useEffect(() => {
    titleRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && topModalLayer() === layer.current) callbacks.current.onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const generating = phase === 'generating';
  const canGenerate = title.trim() !== '' && phase === 'editing';

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = title.trim();
    if (!trimmed || phase !== 'editing') return;
    if (!getAccessToken()) {
      setSignedOut(true);
      return;
    }
    setPhase('generating');
    setError(null);
    const topic = prompt.trim() || trimmed;
    const type = docType;
    try {
      const content = stripControlTags(await generateText(topic, type));
      const id = (await createOnBackend(trimmed, type, content)) ?? undefined;
      const savedId = await saveDocument({ id, title: trimmed, docType: type, content });
      if (!savedId.startsWith('doc-')) await markDocumentSynced(savedId);
      const row: DocumentListItem = { id: savedId, title: trimmed, doc_type: type, created_at: new Date().toISOString() };
      setPhase('done');
      window.setTimeout(() => {
        callbacks.current.onCreated(row);
        callbacks.current.onClose();
      }, CREATED_HOLD_MS);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : t('somethingWrong'));
      setPhase('editing');
    }
  };

  return (
    <div
      ref={layer}
      data-testid="new-document-modal"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 px-4"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <form
        role="dialog"
        aria-modal="true"
        aria-labelledby="new-document-heading"
        onSubmit={(e) => void submit(e)}
        className="relative w-full max-w-md rounded-2xl border border-white/[0.08] bg-zinc-950 p-6 text-white"
      >
        <div className="mb-5 flex items-center justify-between">
          <h2 id="new-document-heading" className="text-sm font-medium">
            {t('newDocument')}
          </h2>
          <button type="button" aria-label={t('modalClose')} onClick={onClose} className="text-zinc-500 hover:text-white">
            ×
          </button>
        </div>
        <label className="mb-4 block">
          <span className="mb-1.5 block text-xs text-zinc-400">{t('titleField')}</span>
          <input
            ref={titleRef}
            name="title"
            required
            disabled={generating}
            value={title}
            onChange={(e) => setTitle(e.target.value)}
            placeholder={t('titlePlaceholder')}
            className="w-full rounded-lg border border-white/[0.08] bg-black px-3 py-2 text-sm focus:border-white/20 focus:outline-none"
          />
        </label>
        <label className="mb-4 block">
          <span className="mb-1.5 block text-xs text-zinc-400">{t('typeField')}</span>
          <select
            name="type"
            disabled={generating}
            value={docType}
            onChange={(e) => setDocType(e.target.value)}
            className="w-full rounded-lg border border-white/[0.08] bg-black px-3 py-2 text-sm focus:outline-none"
          >
            {DOC_TYPES.map((type) => (
              <option key={type} value={type}>
                {DOC_TYPE_LABELS[type]}
              </option>
            ))}
          </select>
        </label>
        <label className="mb-4 block">
          <span className="mb-1.5 block text-xs text-zinc-400">
            {t('contentPrompt')} <span className="text-zinc-600">{t('optional')}</span>
          </span>
          <textarea
            name="prompt"
            rows={3}
            disabled={generating}
            value={prompt}
            onChange={(e) => setPrompt(e.target.value)}
            placeholder={t('contentPlaceholder')}
            className="w-full resize-none rounded-lg border border-white/[0.08] bg-black px-3 py-2 text-sm focus:border-white/20 focus:outline-none"
          />
        </label>
        {signedOut && <p className="mb-3 text-xs text-red-400">{t('notSignedIn')}</p>}
        {error !== null && (
          <p data-testid="new-document-error" className="mb-3 text-xs text-red-400">
            {error}
          </p>
        )}
        <div className="flex justify-end gap-3">
          <button
            type="button"
            onClick={onClose}
            disabled={generating}
            className="rounded-full px-4 py-2 text-xs text-zinc-400 hover:text-white disabled:opacity-40"
          >
            {t('cancel')}
          </button>
          <button
            type="submit"
            data-testid="generate-document"
            data-phase={phase}
            disabled={!canGenerate}
            className="flex items-center gap-2 rounded-full bg-white px-4 py-2 text-xs font-medium text-black disabled:opacity-40"
          >
            {phase === 'generating' && (
              <span className="h-3 w-3 animate-spin rounded-full border border-black/20 border-t-black" aria-hidden />
            )}
            {phase === 'done' && <span aria-hidden>✓</span>}
            {phase === 'generating' ? t('generating') : phase === 'done' ? t('created') : t('generate')}
          </button>
        </div>
      </form>
    </div>
  );
}

export default NewDocumentModal;
