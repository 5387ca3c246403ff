// The education, health-goal and career sections: what each row shows and what each dialog asks.

import { useTranslator } from '../../../shell/i18n';
import { SelectField, TextAreaField, TextField } from '../shared/Field';
import { EntrySection } from './EntrySection';
import { HEALTH_GOAL_CATEGORIES, type CareerGoal, type EducationEntry, type HealthGoal } from './model';
import type { EntryDialog } from './useEntryDialog';

export type EduForm = Omit<EducationEntry, 'id'>;
export const EMPTY_EDU: EduForm = { institution: '', degree: '', field: '', gpa: '', graduationYear: '' };
export type HealthForm = { category: string; description: string; target: string; timeline: string };
export const EMPTY_HEALTH: HealthForm = { category: 'fitness', description: '', target: '', timeline: '' };
export type CareerForm = Omit<CareerGoal, 'id'>;
export const EMPTY_CAREER: CareerForm = { title: '', description: '', targetRole: '', timeline: '', company: '', isCurrent: false };

interface SectionProps<E, F> {
  entries: E[];
  canEdit: boolean;
  unreadable: boolean;
  dialog: EntryDialog<F>;
  onSave: (entries: E[]) => void;
}

function withoutId<E extends { id: string }>({ id: _id, ...rest }: E): Omit<E, 'id'> {
  return rest;
}

const withId = <F,>(form: F, id: string) => ({ ...form, id });

export function EducationSection(props: SectionProps<EducationEntry, EduForm>) {
  const t = useTranslator('profile');
  return (
    <EntrySection
      {...props}
      title={t('sectionEducation')}
      emptyText={t('noEducation')}
      rowName="education"
      dialogTitles={{ add: t('addEducation'), edit: t('editEducation') }}
      toForm={withoutId}
      required={(f) => f.institution}
      toEntry={withId}
      renderEntry={(e) => (
        <>
          <p className="text-sm">{e.institution}</p>
          <p className="text-xs text-zinc-500">
            {[e.degree, e.field].filter(Boolean).join(', ')}
            {e.graduationYear ? ` · ${e.graduationYear}` : ''}
            {e.gpa ? ` · GPA ${e.gpa}` : ''}
          </p>
        </>
      )}
      renderFields={(form, update) => (
        <>
          <TextField label={t('labelInstitution')} id="edu-institution" placeholder={t('placeholderInstitution')} value={form.institution} onChange={(v) => update({ institution: v })} />
          <div className="grid grid-cols-2 gap-3">
            <TextField label={t('labelDegree')} id="edu-degree" placeholder={t('placeholderDegree')} value={form.degree} onChange={(v) => update({ degree: v })} />
            <TextField label={t('labelField')} id="edu-field" placeholder={t('placeholderField')} value={form.field} onChange={(v) => update({ field: v })} />
          </div>
          <div className="grid grid-cols-2 gap-3">
            <TextField label={t('labelGradYear')} id="edu-year" placeholder={t('placeholderGradYear')} value={form.graduationYear} onChange={(v) => update({ graduationYear: v })} />
            <TextField label={t('labelGpa')} id="edu-gpa" placeholder={t('placeholderGpa')} value={form.gpa} onChange={(v) => update({ gpa: v })} />
          </div>
        </>
      )}
    />
  );
}

export function HealthSection(props: SectionProps<HealthGoal, HealthForm>) {
  const t = useTranslator('profile');
  const catLabel = (value: string) => {
    const found = HEALTH_GOAL_CATEGORIES.find((c) => c.value === value);
    return found ? t(found.labelKey) : value;
  };
  return (
    <EntrySection
      {...props}
      title={t('sectionHealthGoals')}
      emptyText={t('noHealthGoals')}
      rowName="health"
      dialogTitles={{ add: t('addHealthGoal'), edit: t('editHealthGoal') }}
      toForm={(g) => ({ category: g.category || 'fitness', description: g.description, target: g.target, timeline: g.timeline })}
      required={(f) => f.description}
      // An entry of the health page keeps every field of its own.
      toEntry={(form, id, old) => (old ? { ...old, ...form } : { ...form, id })}
      renderEntry={(g) => (
        <>
          <span className="mr-2 inline-block rounded-full bg-zinc-800 px-2 py-0.5 text-[10px] capitalize text-zinc-300" data-pill>
            {g.category}
          </span>
          <span className="text-sm" dir="auto">{g.description}</span>
          {(g.target || g.timeline) && (
            <p className="text-xs text-zinc-500">
              {g.target ? t('targetLabel', { target: g.target }) : ''}
              {g.target && g.timeline ? ' · ' : ''}
              {g.timeline ? t('byTimeline', { timeline: g.timeline }) : ''}
            </p>
          )}
        </>
      )}
      renderFields={(form, update) => (
        <>
          <SelectField
            label={t('labelCategory')}
            id="health-category"
            value={form.category}
            onChange={(v) => update({ category: v })}
            options={HEALTH_GOAL_CATEGORIES.map((c) => ({ value: c.value, label: catLabel(c.value) }))}
          />
          <TextField label={t('labelGoal')} id="health-goal" placeholder={t('placeholderGoal')} value={form.description} onChange={(v) => update({ description: v })} />
          <div className="grid grid-cols-2 gap-3">
            <TextField label={t('labelTarget')} id="health-target" placeholder={t('placeholderTarget')} value={form.target} onChange={(v) => update({ target: v })} />
            <TextField label={t('labelTimeline')} id="health-timeline" placeholder={t('placeholderTimeline')} value={form.timeline} onChange={(v) => update({ timeline: v })} />
          </div>
        </>
      )}
    />
  );
}

export function CareerSection(props: SectionProps<CareerGoal, CareerForm>) {
  const t = useTranslator('profile');
  return (
    <EntrySection
      {...props}
      title={t('sectionCareer')}
      emptyText={t('noCareer')}
      rowName="career"
      dialogTitles={{ add: t('addCareer'), edit: t('editCareer') }}
      toForm={withoutId}
      required={(f) => f.title}
      toEntry={withId}
      renderEntry={(c) => (
        <>
          <p className="text-sm" dir="auto">{c.title}</p>
          {(c.targetRole || c.company) && (
            <p className="text-xs text-zinc-400">
              {c.targetRole}
              {c.targetRole && c.company ? t('atJoiner') : ''}
              {c.company}
            </p>
          )}
          {c.description && <p className="text-xs text-zinc-500" dir="auto">{c.description}</p>}
          {c.timeline && <p className="text-xs text-zinc-600">{c.isCurrent ? t('sinceTimeline', { timeline: c.timeline }) : c.timeline}</p>}
        </>
      )}
      renderFields={(form, update) => (
        <>
          <TextField label={t('labelTitle')} id="career-title" placeholder={t('placeholderTitle')} value={form.title} onChange={(v) => update({ title: v })} />
          <div className="grid grid-cols-2 gap-3">
            <TextField label={t('labelRole')} id="career-role" placeholder={t('placeholderRole')} value={form.targetRole} onChange={(v) => update({ targetRole: v })} />
            <TextField label={t('labelCompany')} id="career-company" placeholder={t('placeholderCompany')} value={form.company} onChange={(v) => update({ company: v })} />
          </div>
          <TextAreaField label={t('labelDescription')} id="career-desc" placeholder={t('placeholderDescription')} value={form.description} onChange={(v) => update({ description: v })} />
          <label className="mb-3 flex items-center gap-2 text-xs text-zinc-400">
            <input type="checkbox" checked={form.isCurrent} onChange={(e) => update({ isCurrent: e.target.checked })} />
            {t('currentRole')}
          </label>
          <TextField
            label={form.isCurrent ? t('labelSince') : t('labelTimeline')}
            id="career-timeline"
            placeholder={form.isCurrent ? t('placeholderSince') : t('placeholderTimelineYear')}
            value={form.timeline}
            onChange={(v) => update({ timeline: v })}
          />
        </>
      )}
    />
  );
}
