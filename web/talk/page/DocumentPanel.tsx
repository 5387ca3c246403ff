// The generated document: its Markdown, a copy button and, once saved, the link to it.

import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { useTranslator } from '../../shell/i18n';
import { useModalLayer } from '../../shell/page/modalLayer';
import { CrossIcon } from './icons';

const MarkdownContent = lazy(() => import('../../pages/tools/MarkdownContent'));

export const DOCUMENT_COPIED_MS = 2000;

export interface DocumentPanelProps {
  title: string;
  content: string;
  savedId: string | null;
  onClose(): void;
  writeClipboard(text: string): Promise<void>;
}

export function DocumentPanel({ title, content, savedId, onClose, writeClipboard }: DocumentPanelProps) {
  const t = useTranslator('talk');
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer);

  const copy = () => {
    writeClipboard(content).then(
      () => {
        setCopied(true);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), DOCUMENT_COPIED_MS);
      },
      () => {},
    );
  };

  return (
    <div ref={layer} data-testid="document-panel" data-talk-control className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4 backdrop-blur-sm" onClick={onClose}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="flex w-full max-w-2xl outline-none flex-col rounded-2xl border border-black/10 bg-white text-neutral-900 shadow-2xl dark:border-white/10 dark:bg-neutral-900 dark:text-white"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="flex items-center justify-between border-b border-current/10 px-5 py-3">
          <span dir="auto" className="truncate text-xs font-semibold uppercase tracking-wider opacity-70">{title}</span>
          <button type="button" aria-label={t('close')} onClick={onClose} className="rounded-full p-1 opacity-60 hover:opacity-100">
            <CrossIcon size={16} />
          </button>
        </div>
        <div className="overflow-y-auto px-5 py-4" style={{ maxHeight: '80vh' }}>
          <Suspense fallback={null}>
            <MarkdownContent content={content} />
          </Suspense>
        </div>
        <div className="flex items-center justify-between border-t border-current/10 px-5 py-3 text-sm">
          <button type="button" onClick={copy} className="rounded-full border border-current/20 px-3 py-1 text-xs">
            {copied ? t('copied') : t('copy')}
          </button>
          {savedId !== null ? (
            <Link to={`/documents/${encodeURIComponent(savedId)}`} onClick={onClose} className="text-xs underline">
              {t('viewInDocuments')}
            </Link>
          ) : (
            <span className="text-xs opacity-50">{t('savingDots')}</span>
          )}
        </div>
      </div>
    </div>
  );
}
