// The skill dialog: pick a skill from the taxonomy (or name a custom one), then its proficiency
// and years. Its step, mode and category outlive a close, so that a suggestion reopens it in the
// step it was last left at.

import { useState } from 'react';
import { authFetch } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { getMeta, setMeta } from '../../../memory/store';
import { SelectField, TextField } from '../shared/Field';
import { SKILL_TAXONOMY } from '../skills';
import { newLocalId, PROFICIENCIES, PROFICIENCY_LABEL_KEYS, titleCase, type SkillEntry } from './model';
import { PRIMARY_BUTTON, ProfileModal } from './ui';

type SkillForm = { name: string; proficiency: string; years: string; category?: string };
const EMPTY_SKILL: SkillForm = { name: '', proficiency: 'intermediate', years: '' };
const FIRST_CATEGORY = SKILL_TAXONOMY[0]?.name ?? '';

export function useSkillDialog() {
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<SkillForm>(EMPTY_SKILL);
  const [editing, setEditing] = useState<string | null>(null);
  const [step, setStep] = useState<'search' | 'proficiency'>('search');
  const [mode, setMode] = useState<'list' | 'custom'>('list');
  const [category, setCategory] = useState(FIRST_CATEGORY);
  const [customText, setCustomText] = useState('');
  const reset = () => {
    setStep('search');
    setCategory(FIRST_CATEGORY);
    setMode('list');
    setForm(EMPTY_SKILL);
    setEditing(null);
    setCustomText('');
  };
  return {
    open,
    form,
    editing,
    step,
    mode,
    category,
    customText,
    setForm,
    setStep,
    setMode,
    setCategory,
    setCustomText,
    /** "+ Add": the dialog from its first step. */
    add: () => {
      reset();
      setOpen(true);
    },
    /** An entry's "Edit": straight to its proficiency. */
    edit: (entry: SkillEntry) => {
      const { id, ...rest } = entry;
      setForm(rest);
      setEditing(id);
      setStep('proficiency');
      setOpen(true);
    },
    /** A skill of the wheel not yet owned: straight to its proficiency. */
    addKnown: (name: string, category: string) => {
      setForm({ name, proficiency: 'intermediate', years: '', category });
      setEditing(null);
      setStep('proficiency');
      setOpen(true);
    },
    /** A suggested name, in the step the dialog was last left at. */
    suggest: (name: string) => {
      setForm((f) => ({ ...f, name }));
      setOpen(true);
    },
    close: () => {
      setOpen(false);
      reset();
    },
    /** After a save: the form cleared, the step and mode kept. */
    finish: () => {
      setForm(EMPTY_SKILL);
      setEditing(null);
      setOpen(false);
    },
  };
}

export type SkillDialogState = ReturnType<typeof useSkillDialog>;

async function reportCustomSkill(name: string) {
  try {
    const raw = await getMeta('custom_skills_submitted');
    const parsed: unknown = raw ? JSON.parse(raw) : [];
    // A list that cannot be read is left as it is rather than replaced by this one name.
    if (Array.isArray(parsed) && !parsed.includes(name)) {
      await setMeta('custom_skills_submitted', JSON.stringify([...parsed, name]));
    }
  } catch {
    // the report below still goes
  }
  void authFetch('/api/skills/suggest', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name }),
  }).catch(() => undefined);
}

const linkButton = 'mb-4 text-xs text-zinc-400 hover:text-white';

function SkillSearch({ dialog }: { dialog: SkillDialogState }) {
  const t = useTranslator('profile');
  const { form, setForm, category, setCategory } = dialog;
  const chosenCategory = SKILL_TAXONOMY.find((c) => c.name === category);
  const categorySelect = (apply: (f: SkillForm, category: string) => SkillForm) => (
    <SelectField
      label={t('labelCategory')}
      id="skill-category"
      value={category}
      onChange={(v) => {
        setCategory(v);
        setForm((f) => apply(f, v));
      }}
      options={SKILL_TAXONOMY.map((c) => ({ value: c.name, label: c.name }))}
    />
  );
  return (
    <>
      {dialog.mode === 'list' ? (
        <>
          {/* A new category empties the name chosen from the old one's list. */}
          {categorySelect((f, v) => ({ ...f, name: '', category: v }))}
          <SelectField
            label={t('labelSkill')}
            id="skill-name"
            value={form.name}
            onChange={(v) => setForm((f) => ({ ...f, name: v, category }))}
            options={[{ value: '', label: t('selectSkill') }, ...(chosenCategory?.children ?? []).map((n) => ({ value: n, label: n }))]}
          />
          <button
            type="button"
            className={linkButton}
            onClick={() => {
              dialog.setMode('custom');
              dialog.setCustomText('');
              setForm((f) => ({ ...f, name: '', category }));
            }}
          >
            {t('addCustomSkill')}
          </button>
        </>
      ) : (
        <>
          <TextField
            label={t('labelCustomSkill')}
            id="skill-custom"
            autoFocus
            value={dialog.customText}
            placeholder={t('placeholderCustomSkill')}
            onChange={(v) => {
              dialog.setCustomText(v);
              setForm((f) => ({ ...f, name: titleCase(v), category }));
            }}
          />
          {categorySelect((f, v) => ({ ...f, category: v }))}
          <button
            type="button"
            className={linkButton}
            onClick={() => {
              dialog.setMode('list');
              setForm((f) => ({ ...f, name: '' }));
            }}
          >
            {t('backToSkillList')}
          </button>
        </>
      )}
      <button
        type="button"
        className={PRIMARY_BUTTON}
        disabled={!form.name.trim()}
        onClick={() => {
          if (dialog.mode === 'custom') void reportCustomSkill(form.name);
          dialog.setStep('proficiency');
        }}
      >
        {t('next')}
      </button>
    </>
  );
}

function SkillProficiency({ dialog, onSave }: { dialog: SkillDialogState; onSave: () => void }) {
  const t = useTranslator('profile');
  const { form, setForm } = dialog;
  return (
    <>
      {!dialog.editing && (
        <button
          type="button"
          className="mb-3 text-xs text-zinc-400 hover:text-white"
          onClick={() => {
            dialog.setStep('search');
            dialog.setMode('list');
            setForm((f) => ({ ...f, name: '' }));
          }}
        >
          {t('changeSkill')}
        </button>
      )}
      <p className="wrap-anywhere text-sm text-white" dir="auto">{form.name}</p>
      {form.category && <p dir="auto" className="mb-3 wrap-anywhere text-xs text-zinc-500">{form.category}</p>}
      <p className="mb-2 mt-3 text-xs text-zinc-500">{t('proficiency')}</p>
      <div className="mb-4 grid grid-cols-2 gap-2">
        {PROFICIENCIES.map((p) => (
          <button
            key={p}
            type="button"
            aria-pressed={form.proficiency === p}
            onClick={() => setForm((f) => ({ ...f, proficiency: p }))}
            className={`rounded-lg px-3 py-2 text-xs ${form.proficiency === p ? 'bg-white text-black' : 'bg-zinc-900 text-zinc-300'}`}
          >
            {t(PROFICIENCY_LABEL_KEYS[p])}
          </button>
        ))}
      </div>
      <TextField label={t('labelYears')} id="skill-years" placeholder={t('placeholderYears')} value={form.years} onChange={(v) => setForm((f) => ({ ...f, years: v }))} />
      <button type="button" className={PRIMARY_BUTTON} onClick={onSave}>
        {dialog.editing ? t('save') : t('addToProfile')}
      </button>
    </>
  );
}

/** The dialog, while open; a save hands the changed skill list to `onSave`. */
export function SkillDialog({ dialog, skills, onSave }: { dialog: SkillDialogState; skills: SkillEntry[]; onSave: (skills: SkillEntry[]) => void }) {
  const t = useTranslator('profile');
  if (!dialog.open) return null;
  const { form, editing } = dialog;
  const save = () => {
    if (!form.name.trim()) return;
    const entry: Omit<SkillEntry, 'id'> = {
      name: form.name,
      proficiency: form.proficiency,
      years: form.years,
      ...(form.category !== undefined ? { category: form.category } : {}),
    };
    const next = editing ? skills.map((s) => (s.id === editing ? { ...entry, id: editing } : s)) : [...skills, { ...entry, id: newLocalId() }];
    dialog.finish();
    onSave(next);
  };
  const title = editing ? t('editSkillTitle', { name: form.name }) : dialog.step === 'proficiency' && form.name.trim() ? form.name : t('addSkill');
  return (
    <ProfileModal title={title} onClose={dialog.close}>
      {dialog.step === 'search' && !editing ? <SkillSearch dialog={dialog} /> : <SkillProficiency dialog={dialog} onSave={save} />}
    </ProfileModal>
  );
}
