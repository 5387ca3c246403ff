import { useState, type Dispatch, type SetStateAction } from 'react';

/** The add/edit dialog of a list section: whether it is open, its form and the entry edited. */
export interface EntryDialog<F> {
  open: boolean;
  form: F;
  /** The identifier of the entry being edited; null while adding. */
  editing: string | null;
  setForm: Dispatch<SetStateAction<F>>;
  /** "+ Add": the form at its defaults, no entry edited. */
  add: () => void;
  /** An entry's "Edit": its fields in the form, its identifier marked as edited. */
  edit: (id: string, form: F) => void;
  /** Opens the dialog with the form as it stands (a suggestion has just filled part of it). */
  show: () => void;
  /** Closes the dialog, marks no entry as edited and resets the form. */
  close: () => void;
}

export function useEntryDialog<F>(empty: F): EntryDialog<F> {
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<F>(empty);
  const [editing, setEditing] = useState<string | null>(null);
  const openWith = (next: F, id: string | null) => {
    setForm(next);
    setEditing(id);
    setOpen(true);
  };
  return {
    open,
    form,
    editing,
    setForm,
    add: () => openWith(empty, null),
    edit: (id, next) => openWith(next, id),
    show: () => setOpen(true),
    close: () => {
      setOpen(false);
      setEditing(null);
      setForm(empty);
    },
  };
}
