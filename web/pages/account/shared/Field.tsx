// A labelled form row: the label above its control. Two looks: "filled" (a grey field with its
// own bottom margin, for dialogs that stack rows) and "outlined" (a black field with a border,
// spaced by its container).

import type { KeyboardEvent, ReactNode, Ref } from 'react';

export type FieldLook = 'filled' | 'outlined';

const LOOKS: Record<FieldLook, { row?: string; control: string }> = {
  filled: { row: 'mb-3', control: 'w-full rounded-lg bg-zinc-900 border border-white/[0.06] px-3 py-2 text-sm text-white outline-none focus:border-white/30' },
  outlined: { control: 'w-full rounded-xl border border-white/10 bg-black px-4 py-2.5 text-sm text-white outline-none focus:border-white/40' },
};

export const FIELD_LABEL = 'mb-1 block text-xs text-zinc-500';

const fieldControlClass = (look: FieldLook = 'filled') => LOOKS[look].control;

const fieldId = (label: string, id?: string) => id ?? label.toLowerCase().replace(/\s+/g, '-');

export function FieldRow({ id, label, look = 'filled', children }: { id: string; label: ReactNode; look?: FieldLook; children: ReactNode }) {
  return (
    <div className={LOOKS[look].row}>
      <label htmlFor={id} className={FIELD_LABEL}>
        {label}
      </label>
      {children}
    </div>
  );
}

interface FieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  /** The control's id; without one it is made from the label. */
  id?: string;
  look?: FieldLook;
}

export function TextField({
  label,
  value,
  onChange,
  placeholder,
  id,
  look,
  type = 'text',
  inputRef,
  inputMode,
  autoFocus,
  onKeyDown,
}: FieldProps & {
  type?: string;
  inputRef?: Ref<HTMLInputElement>;
  inputMode?: 'text' | 'decimal';
  autoFocus?: boolean;
  onKeyDown?: (e: KeyboardEvent<HTMLInputElement>) => void;
}) {
  const fid = fieldId(label, id);
  return (
    <FieldRow id={fid} label={label} look={look}>
      <input
        ref={inputRef}
        id={fid}
        type={type}
        value={value}
        placeholder={placeholder}
        inputMode={inputMode}
        autoFocus={autoFocus}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
        className={fieldControlClass(look)}
      />
    </FieldRow>
  );
}

export function TextAreaField({ label, value, onChange, placeholder, id, look, rows = 3 }: FieldProps & { rows?: number }) {
  const fid = fieldId(label, id);
  return (
    <FieldRow id={fid} label={label} look={look}>
      <textarea id={fid} rows={rows} value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} className={fieldControlClass(look)} />
    </FieldRow>
  );
}

export function SelectField({ label, value, onChange, options, id, look }: Omit<FieldProps, 'placeholder'> & { options: Array<{ value: string; label: string }> }) {
  const fid = fieldId(label, id);
  return (
    <FieldRow id={fid} label={label} look={look}>
      <select id={fid} value={value} onChange={(e) => onChange(e.target.value)} className={fieldControlClass(look)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </FieldRow>
  );
}
