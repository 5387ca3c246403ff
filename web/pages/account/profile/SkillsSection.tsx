// The skills section: the skill wheel, one row per skill, the card of the skill chosen on the
// wheel, and the skill dialog.

import { useMemo, useState } from 'react';
import { useTranslator } from '../../../shell/i18n';
import { SKILL_DESCRIPTIONS, SKILL_TAXONOMY, SkillWheel } from '../skills';
import { PROFICIENCY_LABEL_KEYS, skillContextLines, yearsText, type CareerGoal, type EducationEntry, type LearnedFacts, type SkillEntry } from './model';
import { SkillDialog, type SkillDialogState } from './SkillDialog';
import { CloseIcon, EntryRow, ReadFailed, SectionHeader } from './ui';

type ChosenSkill = { name: string; category: string };

interface CardProps {
  card: ChosenSkill;
  entry: SkillEntry | undefined;
  lines: ReturnType<typeof skillContextLines>;
  canEdit: boolean;
  onClose: () => void;
  onEdit: (entry: SkillEntry) => void;
  onRemove: (entry: SkillEntry) => void;
  onAdd: () => void;
}

function SkillCard({ card, entry, lines, canEdit, onClose, onEdit, onRemove, onAdd }: CardProps) {
  const t = useTranslator('profile');
  const category = SKILL_TAXONOMY.find((c) => c.name === card.category);
  return (
    <div role="dialog" aria-label={card.name} className="fixed bottom-6 left-1/2 z-40 w-[calc(100%-2rem)] max-w-sm -translate-x-1/2 rounded-2xl bg-black/70 backdrop-blur-xl border border-white/[0.08] p-5">
      <div className="mb-2 flex items-start justify-between gap-3">
        <div className="min-w-0 wrap-anywhere">
          <div className="flex items-center gap-2 text-xs uppercase" style={{ color: category ? category.color : 'rgba(255,255,255,0.4)' }}>
            {category && <span className="inline-block h-2 w-2 rounded-full" style={{ background: category.color }} />}
            {card.category}
          </div>
          <p className="mt-1 text-base text-white" dir="auto">{card.name}</p>
        </div>
        <button type="button" aria-label={t('close')} onClick={onClose} className="text-zinc-500 hover:text-white">
          <CloseIcon />
        </button>
      </div>
      {SKILL_DESCRIPTIONS[card.name] && <p className="mb-2 text-xs text-zinc-400">{SKILL_DESCRIPTIONS[card.name]}</p>}
      {lines.map((line) => (
        <p key={line.key} className="text-xs text-zinc-500">
          · {t(line.key, line.vars)}
        </p>
      ))}
      {canEdit && (
        <div className="mt-4 flex gap-2">
          {entry ? (
            <>
              <button type="button" className="rounded-full bg-white px-4 py-2 text-xs text-black" onClick={() => onEdit(entry)}>
                {t('editProficiency')}
              </button>
              <button type="button" className="rounded-full border border-white/20 px-4 py-2 text-xs text-zinc-300" onClick={() => onRemove(entry)}>
                {t('remove')}
              </button>
            </>
          ) : (
            <button type="button" className="rounded-full bg-white px-4 py-2 text-xs text-black" onClick={onAdd}>
              {t('addToProfile')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

interface SkillsSectionProps {
  entries: SkillEntry[];
  /** What the card's lines draw on. */
  career: CareerGoal[];
  education: EducationEntry[];
  facts: LearnedFacts;
  canEdit: boolean;
  unreadable: boolean;
  dialog: SkillDialogState;
  onSave: (skills: SkillEntry[]) => void;
}

export function SkillsSection({ entries: skills, career, education, facts, canEdit, unreadable, dialog, onSave }: SkillsSectionProps) {
  const t = useTranslator('profile');
  const [card, setCard] = useState<ChosenSkill | null>(null);
  const owned = useMemo(() => new Set(skills.map((s) => s.name.toLowerCase())), [skills]);
  const profLabel = (p: string) => (PROFICIENCY_LABEL_KEYS as Record<string, string>)[p] ? t((PROFICIENCY_LABEL_KEYS as Record<string, string>)[p] as string) : p;
  const remove = (id: string) => onSave(skills.filter((s) => s.id !== id));
  return (
    <>
      <section className="mb-10" aria-label={t('sectionSkills')}>
        <SectionHeader title={t('sectionSkills')} onAdd={canEdit ? dialog.add : undefined} />
        <ReadFailed shown={unreadable} />
        <SkillWheel userSkillNames={owned} selectedSkill={card?.name ?? null} onSkillClick={(name, category) => setCard({ name, category })} maxWidth="100%" />
        {skills.map((s) => (
          <EntryRow key={s.id} name="skill" align="center" onEdit={() => dialog.edit(s)} onRemove={() => remove(s.id)}>
            <div className="flex min-w-0 flex-wrap items-baseline gap-x-2 wrap-anywhere">
              <p className="min-w-0 text-sm" dir="auto">{s.name}</p>
              {s.category && <span className="text-[10px] text-zinc-600">{s.category}</span>}
              <span className="text-xs text-zinc-400">{profLabel(s.proficiency)}</span>
              {s.years && <span className="text-xs text-zinc-500">{yearsText(s.years, t('yrSuffix'), t('yrsSuffix'))}</span>}
            </div>
          </EntryRow>
        ))}
      </section>
      {card && (
        <SkillCard
          card={card}
          entry={skills.find((s) => s.name.toLowerCase() === card.name.toLowerCase())}
          lines={skillContextLines({ skill: card.name, category: card.category, career, education, skills, facts })}
          canEdit={canEdit}
          onClose={() => setCard(null)}
          onEdit={(entry) => {
            setCard(null);
            dialog.edit(entry);
          }}
          onRemove={(entry) => {
            setCard(null);
            remove(entry.id);
          }}
          onAdd={() => {
            dialog.addKnown(card.name, card.category);
            setCard(null);
          }}
        />
      )}
      <SkillDialog dialog={dialog} skills={skills} onSave={onSave} />
    </>
  );
}
