// The identity block: the avatar, then the name, bio and location, edited in place.

import { useRef, useState } from 'react';
import { authFetch } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { writeProfileText } from '../../../memory/profile';
import { TextAreaField, TextField } from '../shared/Field';
import { initials, type ProfileIdentity } from './model';
import { ReadFailed } from './ui';

export const EMPTY_IDENTITY: ProfileIdentity = { name: '', bio: '', location: '' };
const FOCUS_MS = 50;

/** The identity form and whether it is open, kept by the page so a suggestion can fill it. */
export function useIdentityForm() {
  const [form, setForm] = useState<ProfileIdentity>(EMPTY_IDENTITY);
  const [editing, setEditing] = useState(false);
  const [error, setError] = useState('');
  return {
    form,
    setForm,
    editing,
    setEditing,
    error,
    setError,
    /** Opens the form holding `values`. */
    open: (values: ProfileIdentity) => {
      setForm(values);
      setError('');
      setEditing(true);
    },
  };
}

export type IdentityForm = ReturnType<typeof useIdentityForm>;

interface IdentitySectionProps {
  identity: ProfileIdentity;
  loaded: boolean;
  canEdit: boolean;
  readFailed: boolean;
  editor: IdentityForm;
  saving: boolean;
  setSaving: (saving: boolean) => void;
  /** The identity was written. */
  onSaved: (identity: ProfileIdentity) => void;
}

export function IdentitySection({ identity, loaded, canEdit, readFailed, editor, saving, setSaving, onSaved }: IdentitySectionProps) {
  const t = useTranslator('profile');
  const nameRef = useRef<HTMLInputElement | null>(null);
  const { form, setForm, error } = editor;

  const save = async () => {
    editor.setError('');
    setSaving(true);
    const next: ProfileIdentity = { name: form.name.trim(), bio: form.bio.trim(), location: form.location.trim() };
    try {
      await writeProfileText('profile_identity', JSON.stringify(next));
      if (next.name) {
        void authFetch('/api/auth/name', {
          method: 'PATCH',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ name: next.name }),
        }).catch(() => undefined);
      }
      setForm(next);
      editor.setEditing(false);
      onSaved(next);
    } catch (e) {
      editor.setError(e instanceof Error && e.message ? e.message : t('somethingWrong'));
    } finally {
      setSaving(false);
    }
  };

  const startEdit = () => {
    editor.open(identity);
    setTimeout(() => nameRef.current?.focus(), FOCUS_MS);
  };

  return (
    <section className="mb-10 flex gap-5">
      <div className="flex h-16 w-16 shrink-0 items-center justify-center rounded-full bg-zinc-800 text-lg" role="img" aria-label={t('avatarLabel', { name: identity.name || t('defaultUser') })}>
        {loaded ? initials(identity.name) : <span className="h-5 w-5 animate-spin rounded-full border-2 border-zinc-600 border-t-white" />}
      </div>
      <div className="min-w-0 flex-1 wrap-anywhere">
        {!loaded ? (
          <>
            <div className="mb-2 h-4 w-40 rounded bg-zinc-800" />
            <div className="h-3 w-64 rounded bg-zinc-900" />
          </>
        ) : editor.editing ? (
          <>
            <TextField label={t('labelName')} id="identity-name" placeholder={t('placeholderName')} value={form.name} onChange={(v) => setForm((f) => ({ ...f, name: v }))} inputRef={nameRef} />
            <TextAreaField label={t('labelBio')} id="identity-bio" rows={2} placeholder={t('placeholderBio')} value={form.bio} onChange={(v) => setForm((f) => ({ ...f, bio: v }))} />
            <TextField label={t('labelLocation')} id="identity-location" placeholder={t('placeholderLocation')} value={form.location} onChange={(v) => setForm((f) => ({ ...f, location: v }))} />
            {error && (
              <p role="alert" className="mb-2 text-xs text-red-400">
                {error}
              </p>
            )}
            <div className="flex gap-3">
              <button type="button" disabled={saving} onClick={() => void save()} className="rounded-full bg-white px-5 py-2 text-xs font-medium text-black disabled:opacity-40">
                {saving ? t('saving') : t('save')}
              </button>
              <button
                type="button"
                onClick={() => {
                  setForm(identity);
                  editor.setError('');
                  editor.setEditing(false);
                }}
                className="text-xs text-zinc-500"
              >
                {t('cancel')}
              </button>
            </div>
          </>
        ) : (
          <>
            {identity.name ? <p className="text-lg" dir="auto">{identity.name}</p> : <p className="text-lg text-zinc-600">{t('noNameSet')}</p>}
            {identity.bio && <p className="text-sm text-zinc-400" dir="auto">{identity.bio}</p>}
            {identity.location && <p className="text-xs text-zinc-500" dir="auto">{identity.location}</p>}
            <ReadFailed shown={readFailed} />
            {canEdit && (
              <button type="button" onClick={startEdit} className="mt-1 text-xs text-zinc-400 hover:text-white">
                {t('edit')}
              </button>
            )}
          </>
        )}
      </div>
    </section>
  );
}
