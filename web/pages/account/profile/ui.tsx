// Small building blocks of the profile page: its dialog frame, section header, entry row and
// the notice of a record that could not be read.

import { useRef, type ReactNode } from 'react';
import { useTranslator } from '../../../shell/i18n';
import { useModalLayer } from '../../../shell/page/modalLayer';

export const PRIMARY_BUTTON = 'w-full rounded-full bg-white py-2.5 text-xs font-medium text-black disabled:opacity-40';

export function CloseIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <path d="M1 1 13 13M13 1 1 13" stroke="currentColor" strokeWidth="1.5" />
    </svg>
  );
}

export function ProfileModal({ title, onClose, children }: { title: string; onClose: () => void; children: ReactNode }) {
  const t = useTranslator('profile');
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer);
  return (
    <div ref={layer} className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 backdrop-blur-sm p-4">
      <div role="dialog" aria-modal="true" aria-label={title} className="outline-none w-full max-w-sm rounded-2xl bg-black/30 backdrop-blur-xl shadow-2xl border border-white/[0.08] p-6">
        <div className="mb-5 flex items-center justify-between">
          <h2 className="text-xs uppercase tracking-widest text-zinc-300">{title}</h2>
          <button type="button" aria-label={t('close')} onClick={onClose} className="text-zinc-500 hover:text-white">
            <CloseIcon />
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}

export function SectionHeader({ title, onAdd }: { title: string; onAdd?: () => void }) {
  const t = useTranslator('profile');
  return (
    <div className="mb-3 flex items-center justify-between">
      <h2 className="text-xs uppercase tracking-widest text-zinc-500">{title}</h2>
      {onAdd && (
        <button type="button" onClick={onAdd} className="text-xs text-zinc-400 hover:text-white">
          {t('add')}
        </button>
      )}
    </div>
  );
}

/** One entry of a list section: its text at the left, "Edit" and "Remove" at the right. */
export function EntryRow({ name, align = 'start', onEdit, onRemove, children }: { name: string; align?: 'start' | 'center'; onEdit: () => void; onRemove: () => void; children: ReactNode }) {
  const t = useTranslator('profile');
  return (
    <div className={`flex ${align === 'start' ? 'items-start' : 'items-center'} justify-between gap-4 py-2`} data-row={name}>
      {children}
      <div className="flex shrink-0 gap-3 text-xs">
        <button type="button" onClick={onEdit} className="text-zinc-500 hover:text-white">
          {t('edit')}
        </button>
        <button type="button" onClick={onRemove} className="text-zinc-500 hover:text-red-400">
          {t('remove')}
        </button>
      </div>
    </div>
  );
}

/** Said in a section whose stored record could not be read (it is then left as stored). */
export function ReadFailed({ shown }: { shown: boolean }) {
  const t = useTranslator('profile');
  return shown ? (
    <p role="alert" className="mb-2 text-xs text-red-400">
      {t('readFailed')}
    </p>
  ) : null;
}
