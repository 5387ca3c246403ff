// A list section of the profile page (education, health goals, career): its header with
// "+ Add", one row per entry, and the dialog that adds an entry or edits one.

import type { ReactNode } from 'react';
import { useTranslator } from '../../../shell/i18n';
import { newLocalId } from './model';
import { EntryRow, PRIMARY_BUTTON, ProfileModal, ReadFailed, SectionHeader } from './ui';
import type { EntryDialog } from './useEntryDialog';

export interface EntrySectionProps<E extends { id: string }, F> {
  title: string;
  emptyText: string;
  /** The rows' `data-row` name. */
  rowName: string;
  dialogTitles: { add: string; edit: string };
  entries: E[];
  /** Whether the list is read and readable (otherwise it offers no edits). */
  canEdit: boolean;
  unreadable: boolean;
  dialog: EntryDialog<F>;
  /** The form of an entry being edited. */
  toForm: (entry: E) => F;
  /** The form's required text: the dialog's button does nothing while it is blank. */
  required: (form: F) => string;
  /** The entry a form makes: a new one, or the edited one (`old`) replaced. */
  toEntry: (form: F, id: string, old?: E) => E;
  renderEntry: (entry: E) => ReactNode;
  renderFields: (form: F, update: (patch: Partial<F>) => void) => ReactNode;
  /** Saves the list changed by the dialog or by a row's "Remove". */
  onSave: (entries: E[]) => void;
}

export function EntrySection<E extends { id: string }, F>(props: EntrySectionProps<E, F>) {
  const t = useTranslator('profile');
  const { entries, dialog, canEdit } = props;
  const submit = () => {
    if (!props.required(dialog.form).trim()) return;
    const editing = dialog.editing;
    const next = editing ? entries.map((e) => (e.id === editing ? props.toEntry(dialog.form, editing, e) : e)) : [...entries, props.toEntry(dialog.form, newLocalId())];
    dialog.close();
    props.onSave(next);
  };
  return (
    <>
      <section className="mb-10" aria-label={props.title}>
        <SectionHeader title={props.title} onAdd={canEdit ? dialog.add : undefined} />
        <ReadFailed shown={props.unreadable} />
        {entries.length === 0 && canEdit && <p className="text-xs text-zinc-600">{props.emptyText}</p>}
        {entries.map((e) => (
          <EntryRow key={e.id} name={props.rowName} onEdit={() => dialog.edit(e.id, props.toForm(e))} onRemove={() => props.onSave(entries.filter((x) => x.id !== e.id))}>
            <div className="min-w-0 wrap-anywhere">{props.renderEntry(e)}</div>
          </EntryRow>
        ))}
      </section>
      {dialog.open && (
        <ProfileModal title={dialog.editing ? props.dialogTitles.edit : props.dialogTitles.add} onClose={dialog.close}>
          {props.renderFields(dialog.form, (patch) => dialog.setForm((f) => ({ ...f, ...patch })))}
          <button type="button" className={PRIMARY_BUTTON} onClick={submit}>
            {dialog.editing ? t('save') : t('addButton')}
          </button>
        </ProfileModal>
      )}
    </>
  );
}
