import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useTranslator } from '../i18n';
import { topModalLayer, useModalLayer } from '../page/modalLayer';
import { KEYBOARD_SHORTCUTS, shortcutLabel, shortcutTarget } from './menu';

// The sheet's label of each shortcut, in the reader's language.
const ROW_LABEL_KEYS: Readonly<Record<string, string>> = {
  'navigate:/talk': 'goToTalk',
  'navigate:/explore': 'goToExplore',
  'navigate:/documents': 'goToDocuments',
  'navigate:/profile': 'goToProfile',
  'toggle:shortcuts': 'showShortcuts',
};

/** Key presses typed into a field belong to the field. */
function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

/** Global keys for four pages, and the sheet that lists them ("?" toggles it). */
export function KeyboardShortcutsSheet() {
  const t = useTranslator('keyboardShortcuts');
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, open);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isEditableTarget(event.target)) return;
      // Another dialog over the page (the setup wizard, a form) takes the keys.
      const top = topModalLayer();
      if (top && top !== layerRef.current) return;
      if (event.key === '?') {
        event.preventDefault();
        setOpen((value) => !value);
        return;
      }
      if (event.key === 'Escape') {
        setOpen(false);
        return;
      }
      const path = shortcutTarget(event);
      if (path) {
        event.preventDefault();
        void navigate(path);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [navigate]);

  if (!open) return null;
  return (
    <div
      ref={layerRef}
      data-testid="shortcuts-backdrop"
      className="fixed inset-0 z-[90] flex items-center justify-center bg-black/80 px-4"
      onClick={() => setOpen(false)}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={t('ariaLabel')}
        onClick={(event) => event.stopPropagation()}
        className="w-full max-w-sm rounded-2xl border border-white/10 bg-neutral-950 p-6 text-white shadow-2xl"
      >
        <div className="mb-5 flex items-center justify-between">
          <h2 className="text-sm font-medium uppercase tracking-widest text-white/80">{t('heading')}</h2>
          <button
            data-autofocus
            type="button"
            aria-label={t('close')}
            onClick={() => setOpen(false)}
            className="rounded p-1 text-white/50 hover:text-white focus:outline-none focus-visible:ring-1 focus-visible:ring-white/40"
          >
            <svg viewBox="0 0 14 14" width="14" height="14" aria-hidden="true">
              <path d="M2 2l10 10M12 2L2 12" stroke="currentColor" strokeWidth="1.5" />
            </svg>
          </button>
        </div>
        <ul className="space-y-3">
          {KEYBOARD_SHORTCUTS.map((row) => (
            <li key={row.action} className="flex items-center justify-between text-sm">
              <span className="text-white/70">
                {ROW_LABEL_KEYS[row.action] ? t(ROW_LABEL_KEYS[row.action]!) : row.description}
              </span>
              <kbd dir="ltr" className="rounded border border-white/15 bg-white/5 px-2 py-0.5 font-mono text-xs text-white/80">
                {shortcutLabel(row)}
              </kbd>
            </li>
          ))}
        </ul>
        <p className="mt-5 text-center text-xs text-white/40">{t('dismissHint')}</p>
      </div>
    </div>
  );
}
