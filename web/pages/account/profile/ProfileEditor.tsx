// The profile page: identity, education, skills (with the skill wheel and its card), health
// goals and career, suggestions from what the companion learned, and the share QR. Everything is
// kept in the metadata store; the context sync carries it between devices.
//
// A record that cannot be read is left as stored: its section says so and offers no edits, and
// saving the other lists never writes over it.

import { useEffect, useMemo, useRef, useState, type ReactNode, type Ref } from 'react';
import { QRCodeSVG } from 'qrcode.react';
import { authFetch, getAccessToken } from '../../../shell/api';
import { useTranslator, type Translator } from '../../../shell/i18n';
import { getProfile, readProfileText, writeProfileText } from '../../../memory/profile';
import { getMeta, setMeta } from '../../../memory/store';
import { scheduleSyncContextPush } from '../../../memory/sync';
import { SKILL_DESCRIPTIONS, SKILL_TAXONOMY, SkillWheel } from '../skills';
import {
  HEALTH_GOAL_CATEGORIES,
  LIST_KEYS,
  newLocalId,
  initials,
  PROFICIENCIES,
  PROFICIENCY_LABEL_KEYS,
  profileSuggestions,
  readCareer,
  readEducation,
  readHealthGoals,
  readIdentity,
  readSkills,
  skillContextLines,
  titleCase,
  yearsText,
  type CareerGoal,
  type EducationEntry,
  type HealthGoal,
  type LearnedFacts,
  type ListName,
  type ProfileIdentity,
  type ProfileSuggestion,
  type SkillEntry,
} from './model';

export { initials, newLocalId, titleCase } from './model';

const SAVED_MS = 2_500;
const COPIED_MS = 2_000;
const FOCUS_MS = 50;
const EMPTY_IDENTITY: ProfileIdentity = { name: '', bio: '', location: '' };
const FIRST_CATEGORY = SKILL_TAXONOMY[0]?.name ?? '';

type Lists = { education: EducationEntry[]; skills: SkillEntry[]; health: HealthGoal[]; career: CareerGoal[] };
type Unreadable = 'identity' | ListName;

const fieldId = (label: string, id?: string) => id ?? label.toLowerCase().replace(/\s+/g, '-');

// --- small building blocks ---------------------------------------------------------------

export function ProfileModal({ title, onClose, children }: { title: string; onClose: () => void; children: ReactNode }) {
  const t = useTranslator('profile');
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 backdrop-blur-sm p-4">
      <div role="dialog" aria-label={title} className="w-full max-w-sm rounded-2xl bg-black/30 backdrop-blur-xl shadow-2xl border border-white/[0.08] p-6">
        <div className="mb-5 flex items-center justify-between">
          <h2 className="text-xs uppercase tracking-widest text-zinc-300">{title}</h2>
          <button type="button" aria-label={t('close')} onClick={onClose} className="text-zinc-500 hover:text-white">
            <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
              <path d="M1 1 13 13M13 1 1 13" stroke="currentColor" strokeWidth="1.5" />
            </svg>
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

interface FieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  id?: string;
}

const inputClass = 'w-full rounded-lg bg-zinc-900 border border-white/[0.06] px-3 py-2 text-sm text-white outline-none focus:border-white/30';

export function TextField({ label, value, onChange, placeholder, type = 'text', id, inputRef }: FieldProps & { type?: string; inputRef?: Ref<HTMLInputElement> }) {
  const fid = fieldId(label, id);
  return (
    <div className="mb-3">
      <label htmlFor={fid} className="mb-1 block text-xs text-zinc-500">
        {label}
      </label>
      <input ref={inputRef} id={fid} type={type} value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} className={inputClass} />
    </div>
  );
}

export function TextAreaField({ label, value, onChange, placeholder, id, rows = 3 }: FieldProps & { rows?: number }) {
  const fid = fieldId(label, id);
  return (
    <div className="mb-3">
      <label htmlFor={fid} className="mb-1 block text-xs text-zinc-500">
        {label}
      </label>
      <textarea id={fid} rows={rows} value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} className={inputClass} />
    </div>
  );
}

export function SelectField({ label, value, onChange, options, id }: Omit<FieldProps, 'placeholder'> & { options: Array<{ value: string; label: string }> }) {
  const fid = fieldId(label, id);
  return (
    <div className="mb-3">
      <label htmlFor={fid} className="mb-1 block text-xs text-zinc-500">
        {label}
      </label>
      <select id={fid} value={value} onChange={(e) => onChange(e.target.value)} className={inputClass}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </div>
  );
}

/** The referral link as a QR code, drawn here: the link is never sent to an outside service. */
export function ProfileQrModal({ shareUrl, onClose }: { shareUrl: string; onClose: () => void }) {
  const t = useTranslator('profileQr');
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(shareUrl);
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      // nothing changes
    }
  };
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/80 p-4" onClick={(e) => e.target === e.currentTarget && onClose()} data-testid="qr-layer">
      <div role="dialog" aria-label={t('title')} className="flex w-full max-w-xs flex-col items-center gap-4 rounded-2xl bg-zinc-950 p-6">
        <h2 className="text-sm text-white">{t('title')}</h2>
        <QRCodeSVG value={shareUrl} size={240} fgColor="#ffffff" bgColor="#000000" title={t('qrAlt')} role="img" aria-label={t('qrAlt')} className="rounded-xl" />
        <p className="w-full truncate text-center text-xs text-zinc-500">{shareUrl}</p>
        <button type="button" onClick={() => void copy()} className="rounded-full bg-white px-5 py-2 text-xs font-medium text-black">
          {copied ? t('copied') : t('copyLink')}
        </button>
        <button type="button" onClick={onClose} className="text-xs text-zinc-500 hover:text-white">
          {t('close')}
        </button>
      </div>
    </div>
  );
}

function RowLinks({ t, onEdit, onRemove }: { t: Translator; onEdit: () => void; onRemove: () => void }) {
  return (
    <div className="flex shrink-0 gap-3 text-xs">
      <button type="button" onClick={onEdit} className="text-zinc-500 hover:text-white">
        {t('edit')}
      </button>
      <button type="button" onClick={onRemove} className="text-zinc-500 hover:text-red-400">
        {t('remove')}
      </button>
    </div>
  );
}

const primaryButton = 'w-full rounded-full bg-white py-2.5 text-xs font-medium text-black disabled:opacity-40';

// --- the page ----------------------------------------------------------------------------

type SkillForm = { name: string; proficiency: string; years: string; category?: string };
const EMPTY_SKILL: SkillForm = { name: '', proficiency: 'intermediate', years: '' };
type EduForm = Omit<EducationEntry, 'id'>;
const EMPTY_EDU: EduForm = { institution: '', degree: '', field: '', gpa: '', graduationYear: '' };
type HealthForm = { category: string; description: string; target: string; timeline: string };
const EMPTY_HEALTH: HealthForm = { category: 'fitness', description: '', target: '', timeline: '' };
type CareerForm = Omit<CareerGoal, 'id'>;
const EMPTY_CAREER: CareerForm = { title: '', description: '', targetRole: '', timeline: '', company: '', isCurrent: false };

async function readList<T>(key: string, parse: (value: unknown) => T[]): Promise<{ ok: true; list: T[] } | { ok: false }> {
  const read = await readProfileText(key);
  if (read.state === 'absent') return { ok: true, list: [] };
  if (read.state === 'failed') return { ok: false };
  try {
    return { ok: true, list: parse(JSON.parse(read.text)) };
  } catch {
    return { ok: false };
  }
}

export function ProfileEditor() {
  const t = useTranslator('profile');
  const [identity, setIdentity] = useState<ProfileIdentity>(EMPTY_IDENTITY);
  const [form, setForm] = useState<ProfileIdentity>(EMPTY_IDENTITY);
  const [editing, setEditing] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState('');
  const [lists, setLists] = useState<Lists>({ education: [], skills: [], health: [], career: [] });
  const [unreadable, setUnreadable] = useState<ReadonlySet<Unreadable>>(new Set());
  // Lists are edited only once read, so an edit can never be replaced by the opening read.
  const [listsLoaded, setListsLoaded] = useState(false);
  const [facts, setFacts] = useState<LearnedFacts>({});
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  const [dismissedReadable, setDismissedReadable] = useState(true);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [shareUrl, setShareUrl] = useState('');
  const [qrOpen, setQrOpen] = useState(false);
  const nameRef = useRef<HTMLInputElement | null>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useRef(true);

  // dialogs
  const [eduOpen, setEduOpen] = useState(false);
  const [eduForm, setEduForm] = useState<EduForm>(EMPTY_EDU);
  const [eduEditing, setEduEditing] = useState<string | null>(null);
  const [healthOpen, setHealthOpen] = useState(false);
  const [healthForm, setHealthForm] = useState<HealthForm>(EMPTY_HEALTH);
  const [healthEditing, setHealthEditing] = useState<string | null>(null);
  const [careerOpen, setCareerOpen] = useState(false);
  const [careerForm, setCareerForm] = useState<CareerForm>(EMPTY_CAREER);
  const [careerEditing, setCareerEditing] = useState<string | null>(null);
  const [skillOpen, setSkillOpen] = useState(false);
  const [skillForm, setSkillForm] = useState<SkillForm>(EMPTY_SKILL);
  const [skillEditing, setSkillEditing] = useState<string | null>(null);
  const [skillStep, setSkillStep] = useState<'search' | 'proficiency'>('search');
  const [skillMode, setSkillMode] = useState<'list' | 'custom'>('list');
  const [skillCategory, setSkillCategory] = useState(FIRST_CATEGORY);
  const [customText, setCustomText] = useState('');
  const [card, setCard] = useState<{ name: string; category: string } | null>(null);

  useEffect(() => {
    live.current = true;
    void (async () => {
      const read = await readProfileText('profile_identity');
      let failed = read.state === 'failed';
      if (read.state === 'ok') {
        try {
          const value = readIdentity(JSON.parse(read.text));
          if (live.current) {
            setIdentity(value);
            setForm(value);
          }
        } catch {
          failed = true;
        }
      }
      if (!live.current) return;
      if (failed) setUnreadable((s) => new Set([...s, 'identity']));
      setLoaded(true);
    })();
    void (async () => {
      const [education, skills, health, career] = await Promise.all([
        readList(LIST_KEYS.education, readEducation),
        readList(LIST_KEYS.skills, readSkills),
        readList(LIST_KEYS.health, readHealthGoals),
        readList(LIST_KEYS.career, readCareer),
      ]);
      if (!live.current) return;
      setLists({
        education: education.ok ? education.list : [],
        skills: skills.ok ? skills.list : [],
        health: health.ok ? health.list : [],
        career: career.ok ? career.list : [],
      });
      const bad: Unreadable[] = [];
      if (!education.ok) bad.push('education');
      if (!skills.ok) bad.push('skills');
      if (!health.ok) bad.push('health');
      if (!career.ok) bad.push('career');
      if (bad.length > 0) setUnreadable((s) => new Set([...s, ...bad]));
      setListsLoaded(true);
    })();
    getProfile()
      .then((value) => live.current && setFacts(value))
      .catch(() => undefined);
    void (async () => {
      try {
        const raw = await getMeta('profile_dismissed_suggestions');
        if (!raw) return;
        const parsed: unknown = JSON.parse(raw);
        if (!Array.isArray(parsed)) throw new TypeError('not a list');
        if (live.current) setDismissed(new Set(parsed.filter((x): x is string => typeof x === 'string')));
      } catch {
        if (live.current) setDismissedReadable(false);
      }
    })();
    if (getAccessToken()) {
      void (async () => {
        try {
          const res = await authFetch('/api/referral');
          if (!res.ok) return;
          const answer = (await res.json()) as { url?: unknown };
          if (live.current && typeof answer.url === 'string' && answer.url) setShareUrl(answer.url);
        } catch {
          // no share link
        }
      })();
    }
    return () => {
      live.current = false;
      if (savedTimer.current) clearTimeout(savedTimer.current);
    };
  }, []);

  const flashSaved = () => {
    setSaved(true);
    if (savedTimer.current) clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setSaved(false), SAVED_MS);
  };

  const saveLists = async (next: Lists) => {
    setLists(next);
    setSaving(true);
    try {
      const names = (Object.keys(LIST_KEYS) as ListName[]).filter((name) => !unreadable.has(name));
      await Promise.all(names.map((name) => writeProfileText(LIST_KEYS[name], JSON.stringify(next[name]))));
      if (!live.current) return;
      setSaving(false);
      flashSaved();
      void scheduleSyncContextPush().catch(() => undefined);
    } catch {
      if (live.current) setSaving(false);
    }
  };

  const saveIdentity = async () => {
    setError('');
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
      setIdentity(next);
      setForm(next);
      setEditing(false);
      flashSaved();
      void scheduleSyncContextPush().catch(() => undefined);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : t('somethingWrong'));
    } finally {
      setSaving(false);
    }
  };

  const startEdit = () => {
    setForm(identity);
    setError('');
    setEditing(true);
    setTimeout(() => nameRef.current?.focus(), FOCUS_MS);
  };

  const suggestions = useMemo(
    () =>
      profileSuggestions({
        facts,
        identity,
        skills: lists.skills,
        career: lists.career,
        health: lists.health,
        dismissed,
        labels: {
          name: t('suggestionName'),
          location: t('suggestionLocation'),
          bio: t('suggestionBio'),
          skill: t('suggestionSkill'),
          role: t('suggestionCurrentRole'),
          health: t('suggestionHealthGoal'),
        },
      }).filter((s) => !unreadable.has(s.section === 'identity' ? 'identity' : s.section === 'skill' ? 'skills' : s.section)),
    [facts, identity, lists, dismissed, unreadable, t],
  );

  const dismissSuggestion = (id: string) => {
    const next = new Set(dismissed);
    next.add(id);
    setDismissed(next);
    // A stored set that could not be read is not replaced by this visit's dismissals.
    if (dismissedReadable) setMeta('profile_dismissed_suggestions', JSON.stringify([...next])).catch(() => undefined);
  };

  const openSkillDialogAdd = () => {
    setSkillForm(EMPTY_SKILL);
    setSkillEditing(null);
    setSkillStep('search');
    setSkillCategory(FIRST_CATEGORY);
    setSkillMode('list');
    setCustomText('');
    setSkillOpen(true);
  };

  const applySuggestion = (s: ProfileSuggestion) => {
    dismissSuggestion(s.id);
    if (s.section === 'identity') {
      const field = s.id.split(':')[1] as keyof ProfileIdentity;
      setForm({ ...identity, [field]: s.value });
      setError('');
      setEditing(true);
    } else if (s.section === 'skill') {
      setSkillForm((f) => ({ ...f, name: s.value }));
      setSkillOpen(true);
    } else if (s.section === 'career') {
      setCareerForm((f) => ({ ...f, title: s.value, targetRole: s.value }));
      setCareerOpen(true);
    } else {
      setHealthForm((f) => ({ ...f, description: s.value }));
      setHealthOpen(true);
    }
  };

  const reportCustomSkill = async (name: string) => {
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
  };

  const closeSkillDialog = () => {
    setSkillOpen(false);
    setSkillStep('search');
    setSkillCategory(FIRST_CATEGORY);
    setSkillMode('list');
    setSkillForm(EMPTY_SKILL);
    setSkillEditing(null);
    setCustomText('');
  };

  const saveSkill = () => {
    const name = skillForm.name.trim();
    if (!name) return;
    const entry: Omit<SkillEntry, 'id'> = {
      name: skillForm.name,
      proficiency: skillForm.proficiency,
      years: skillForm.years,
      ...(skillForm.category !== undefined ? { category: skillForm.category } : {}),
    };
    const skills = skillEditing
      ? lists.skills.map((s) => (s.id === skillEditing ? { ...entry, id: skillEditing } : s))
      : [...lists.skills, { ...entry, id: newLocalId() }];
    setSkillForm(EMPTY_SKILL);
    setSkillEditing(null);
    setSkillOpen(false);
    void saveLists({ ...lists, skills });
  };

  const editSkill = (entry: SkillEntry) => {
    const { id, ...rest } = entry;
    setSkillForm(rest);
    setSkillEditing(id);
    setSkillStep('proficiency');
    setSkillOpen(true);
  };

  const removeEntry = (name: ListName, id: string) => {
    const next = { ...lists, [name]: (lists[name] as Array<{ id: string }>).filter((e) => e.id !== id) } as Lists;
    void saveLists(next);
  };

  const owned = useMemo(() => new Set(lists.skills.map((s) => s.name.toLowerCase())), [lists.skills]);
  const profLabel = (p: string) => (PROFICIENCY_LABEL_KEYS as Record<string, string>)[p] ? t((PROFICIENCY_LABEL_KEYS as Record<string, string>)[p] as string) : p;
  const catLabel = (value: string) => {
    const found = HEALTH_GOAL_CATEGORIES.find((c) => c.value === value);
    return found ? t(found.labelKey) : value;
  };
  const readFailed = (name: Unreadable) =>
    unreadable.has(name) ? (
      <p role="alert" className="mb-2 text-xs text-red-400">
        {t('readFailed')}
      </p>
    ) : null;
  const canEdit = (name: Unreadable) => (name === 'identity' ? loaded : listsLoaded) && !unreadable.has(name);

  // --- skill dialog content
  const categoryOptions = SKILL_TAXONOMY.map((c) => ({ value: c.name, label: c.name }));
  const chosenCategory = SKILL_TAXONOMY.find((c) => c.name === skillCategory);
  const skillTitle = skillEditing
    ? t('editSkillTitle', { name: skillForm.name })
    : skillStep === 'proficiency' && skillForm.name.trim()
      ? skillForm.name
      : t('addSkill');
  const skillDialog = skillOpen ? (
    <ProfileModal title={skillTitle} onClose={closeSkillDialog}>
      {skillStep === 'search' && !skillEditing ? (
        <>
          {skillMode === 'list' ? (
            <>
              <SelectField
                label={t('labelCategory')}
                id="skill-category"
                value={skillCategory}
                onChange={(v) => {
                  setSkillCategory(v);
                  setSkillForm((f) => ({ ...f, name: '', category: v }));
                }}
                options={categoryOptions}
              />
              <SelectField
                label={t('labelSkill')}
                id="skill-name"
                value={skillForm.name}
                onChange={(v) => setSkillForm((f) => ({ ...f, name: v, category: skillCategory }))}
                options={[{ value: '', label: t('selectSkill') }, ...(chosenCategory?.children ?? []).map((n) => ({ value: n, label: n }))]}
              />
              <button
                type="button"
                className="mb-4 text-xs text-zinc-400 hover:text-white"
                onClick={() => {
                  setSkillMode('custom');
                  setCustomText('');
                  setSkillForm((f) => ({ ...f, name: '', category: skillCategory }));
                }}
              >
                {t('addCustomSkill')}
              </button>
            </>
          ) : (
            <>
              <div className="mb-3">
                <label htmlFor="skill-custom" className="mb-1 block text-xs text-zinc-500">
                  {t('labelCustomSkill')}
                </label>
                <input
                  id="skill-custom"
                  autoFocus
                  value={customText}
                  placeholder={t('placeholderCustomSkill')}
                  onChange={(e) => {
                    setCustomText(e.target.value);
                    setSkillForm((f) => ({ ...f, name: titleCase(e.target.value), category: skillCategory }));
                  }}
                  className={inputClass}
                />
              </div>
              <SelectField
                label={t('labelCategory')}
                id="skill-category"
                value={skillCategory}
                onChange={(v) => {
                  setSkillCategory(v);
                  setSkillForm((f) => ({ ...f, category: v }));
                }}
                options={categoryOptions}
              />
              <button
                type="button"
                className="mb-4 text-xs text-zinc-400 hover:text-white"
                onClick={() => {
                  setSkillMode('list');
                  setSkillForm((f) => ({ ...f, name: '' }));
                }}
              >
                {t('backToSkillList')}
              </button>
            </>
          )}
          <button
            type="button"
            className={primaryButton}
            disabled={!skillForm.name.trim()}
            onClick={() => {
              if (skillMode === 'custom') void reportCustomSkill(skillForm.name);
              setSkillStep('proficiency');
            }}
          >
            {t('next')}
          </button>
        </>
      ) : (
        <>
          {!skillEditing && (
            <button
              type="button"
              className="mb-3 text-xs text-zinc-400 hover:text-white"
              onClick={() => {
                setSkillStep('search');
                setSkillMode('list');
                setSkillForm((f) => ({ ...f, name: '' }));
              }}
            >
              {t('changeSkill')}
            </button>
          )}
          <p className="wrap-anywhere text-sm text-white">{skillForm.name}</p>
          {skillForm.category && <p className="mb-3 wrap-anywhere text-xs text-zinc-500">{skillForm.category}</p>}
          <p className="mb-2 mt-3 text-xs text-zinc-500">{t('proficiency')}</p>
          <div className="mb-4 grid grid-cols-2 gap-2">
            {PROFICIENCIES.map((p) => (
              <button
                key={p}
                type="button"
                aria-pressed={skillForm.proficiency === p}
                onClick={() => setSkillForm((f) => ({ ...f, proficiency: p }))}
                className={`rounded-lg px-3 py-2 text-xs ${skillForm.proficiency === p ? 'bg-white text-black' : 'bg-zinc-900 text-zinc-300'}`}
              >
                {t(PROFICIENCY_LABEL_KEYS[p])}
              </button>
            ))}
          </div>
          <TextField label={t('labelYears')} id="skill-years" placeholder={t('placeholderYears')} value={skillForm.years} onChange={(v) => setSkillForm((f) => ({ ...f, years: v }))} />
          <button type="button" className={primaryButton} onClick={saveSkill}>
            {skillEditing ? t('save') : t('addToProfile')}
          </button>
        </>
      )}
    </ProfileModal>
  ) : null;

  // --- skill card
  const cardCategory = card ? SKILL_TAXONOMY.find((c) => c.name === card.category) : undefined;
  const cardEntry = card ? lists.skills.find((s) => s.name.toLowerCase() === card.name.toLowerCase()) : undefined;
  const cardLines = card ? skillContextLines({ skill: card.name, category: card.category, career: lists.career, education: lists.education, skills: lists.skills, facts }) : [];
  const skillCard = card ? (
    <div role="dialog" aria-label={card.name} className="fixed bottom-6 left-1/2 z-40 w-[calc(100%-2rem)] max-w-sm -translate-x-1/2 rounded-2xl bg-black/70 backdrop-blur-xl border border-white/[0.08] p-5">
      <div className="mb-2 flex items-start justify-between gap-3">
        <div className="min-w-0 wrap-anywhere">
          <div className="flex items-center gap-2 text-xs uppercase" style={{ color: cardCategory ? cardCategory.color : 'rgba(255,255,255,0.4)' }}>
            {cardCategory && <span className="inline-block h-2 w-2 rounded-full" style={{ background: cardCategory.color }} />}
            {card.category}
          </div>
          <p className="mt-1 text-base text-white">{card.name}</p>
        </div>
        <button type="button" aria-label={t('close')} onClick={() => setCard(null)} className="text-zinc-500 hover:text-white">
          <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
            <path d="M1 1 13 13M13 1 1 13" stroke="currentColor" strokeWidth="1.5" />
          </svg>
        </button>
      </div>
      {SKILL_DESCRIPTIONS[card.name] && <p className="mb-2 text-xs text-zinc-400">{SKILL_DESCRIPTIONS[card.name]}</p>}
      {cardLines.map((line) => (
        <p key={line.key} className="text-xs text-zinc-500">
          · {t(line.key, line.vars)}
        </p>
      ))}
      {canEdit('skills') && (
        <div className="mt-4 flex gap-2">
          {cardEntry ? (
            <>
              <button
                type="button"
                className="rounded-full bg-white px-4 py-2 text-xs text-black"
                onClick={() => {
                  setCard(null);
                  editSkill(cardEntry);
                }}
              >
                {t('editProficiency')}
              </button>
              <button
                type="button"
                className="rounded-full border border-white/20 px-4 py-2 text-xs text-zinc-300"
                onClick={() => {
                  setCard(null);
                  removeEntry('skills', cardEntry.id);
                }}
              >
                {t('remove')}
              </button>
            </>
          ) : (
            <button
              type="button"
              className="rounded-full bg-white px-4 py-2 text-xs text-black"
              onClick={() => {
                setSkillForm({ name: card.name, proficiency: 'intermediate', years: '', category: card.category });
                setSkillEditing(null);
                setSkillStep('proficiency');
                setSkillOpen(true);
                setCard(null);
              }}
            >
              {t('addToProfile')}
            </button>
          )}
        </div>
      )}
    </div>
  ) : null;

  const identityName = identity.name;
  return (
    <div className="mx-auto w-full max-w-2xl px-4 py-10 text-white">
      <header className="mb-8 flex items-center justify-between">
        <h1 className="text-2xl font-light">{t('heading')}</h1>
        <div className="flex items-center gap-3 text-xs">
          {saved && <span className="text-green-400">{t('saved')}</span>}
          {saving && <span className="text-zinc-500">{t('saving')}</span>}
          <button type="button" aria-label={t('shareQrLabel')} onClick={() => setQrOpen(true)} className="rounded-full border border-white/20 px-4 py-1.5 text-zinc-200 hover:bg-white/10">
            {t('share')}
          </button>
        </div>
      </header>

      {listsLoaded && loaded && suggestions.length > 0 && (
        <section className="mb-8 rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4" aria-label={t('fromConversations')}>
          <p className="mb-2 text-xs uppercase tracking-widest text-zinc-500">{t('fromConversations')}</p>
          {suggestions.map((s) => (
            <div key={s.id} className="flex items-center gap-3 py-1.5 text-sm" data-suggestion={s.id}>
              <p className="min-w-0 flex-1 truncate">
                <span className="text-zinc-500">{s.label}: </span>
                {s.value}
              </p>
              <button type="button" className="text-xs text-white" onClick={() => applySuggestion(s)}>
                {t('addSuggestion')}
              </button>
              <button type="button" className="text-xs text-zinc-500" onClick={() => dismissSuggestion(s.id)}>
                {t('dismiss')}
              </button>
            </div>
          ))}
        </section>
      )}

      <section className="mb-10 flex gap-5">
        <div
          className="flex h-16 w-16 shrink-0 items-center justify-center rounded-full bg-zinc-800 text-lg"
          role="img"
          aria-label={t('avatarLabel', { name: identityName || t('defaultUser') })}
        >
          {loaded ? initials(identityName) : <span className="h-5 w-5 animate-spin rounded-full border-2 border-zinc-600 border-t-white" />}
        </div>
        <div className="min-w-0 flex-1 wrap-anywhere">
          {!loaded ? (
            <>
              <div className="mb-2 h-4 w-40 rounded bg-zinc-800" />
              <div className="h-3 w-64 rounded bg-zinc-900" />
            </>
          ) : editing ? (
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
                <button type="button" disabled={saving} onClick={() => void saveIdentity()} className="rounded-full bg-white px-5 py-2 text-xs font-medium text-black disabled:opacity-40">
                  {saving ? t('saving') : t('save')}
                </button>
                <button
                  type="button"
                  onClick={() => {
                    setForm(identity);
                    setError('');
                    setEditing(false);
                  }}
                  className="text-xs text-zinc-500"
                >
                  {t('cancel')}
                </button>
              </div>
            </>
          ) : (
            <>
              {identityName ? <p className="text-lg">{identityName}</p> : <p className="text-lg text-zinc-600">{t('noNameSet')}</p>}
              {identity.bio && <p className="text-sm text-zinc-400">{identity.bio}</p>}
              {identity.location && <p className="text-xs text-zinc-500">{identity.location}</p>}
              {readFailed('identity')}
              {canEdit('identity') && (
                <button type="button" onClick={startEdit} className="mt-1 text-xs text-zinc-400 hover:text-white">
                  {t('edit')}
                </button>
              )}
            </>
          )}
        </div>
      </section>

      <section className="mb-10" aria-label={t('sectionEducation')}>
        <SectionHeader
          title={t('sectionEducation')}
          onAdd={
            canEdit('education')
              ? () => {
                  setEduForm(EMPTY_EDU);
                  setEduEditing(null);
                  setEduOpen(true);
                }
              : undefined
          }
        />
        {readFailed('education')}
        {lists.education.length === 0 && canEdit('education') && <p className="text-xs text-zinc-600">{t('noEducation')}</p>}
        {lists.education.map((e) => {
          const parts = [e.degree, e.field].filter(Boolean).join(', ');
          return (
            <div key={e.id} className="flex items-start justify-between gap-4 py-2" data-row="education">
              <div className="min-w-0 wrap-anywhere">
                <p className="text-sm">{e.institution}</p>
                <p className="text-xs text-zinc-500">
                  {parts}
                  {e.graduationYear ? ` · ${e.graduationYear}` : ''}
                  {e.gpa ? ` · GPA ${e.gpa}` : ''}
                </p>
              </div>
              <RowLinks
                t={t}
                onEdit={() => {
                  const { id, ...rest } = e;
                  setEduForm(rest);
                  setEduEditing(id);
                  setEduOpen(true);
                }}
                onRemove={() => removeEntry('education', e.id)}
              />
            </div>
          );
        })}
      </section>

      <section className="mb-10" aria-label={t('sectionSkills')}>
        <SectionHeader title={t('sectionSkills')} onAdd={canEdit('skills') ? openSkillDialogAdd : undefined} />
        {readFailed('skills')}
        <SkillWheel userSkillNames={owned} selectedSkill={card?.name ?? null} onSkillClick={(name, category) => setCard({ name, category })} maxWidth="100%" />
        {lists.skills.map((s) => (
          <div key={s.id} className="flex items-center justify-between gap-4 py-2" data-row="skill">
            <div className="flex min-w-0 flex-wrap items-baseline gap-x-2 wrap-anywhere">
              <p className="min-w-0 text-sm">{s.name}</p>
              {s.category && <span className="text-[10px] text-zinc-600">{s.category}</span>}
              <span className="text-xs text-zinc-400">{profLabel(s.proficiency)}</span>
              {s.years && <span className="text-xs text-zinc-500">{yearsText(s.years, t('yrSuffix'), t('yrsSuffix'))}</span>}
            </div>
            <RowLinks t={t} onEdit={() => editSkill(s)} onRemove={() => removeEntry('skills', s.id)} />
          </div>
        ))}
      </section>

      <section className="mb-10" aria-label={t('sectionHealthGoals')}>
        <SectionHeader
          title={t('sectionHealthGoals')}
          onAdd={
            canEdit('health')
              ? () => {
                  setHealthForm(EMPTY_HEALTH);
                  setHealthEditing(null);
                  setHealthOpen(true);
                }
              : undefined
          }
        />
        {readFailed('health')}
        {lists.health.length === 0 && canEdit('health') && <p className="text-xs text-zinc-600">{t('noHealthGoals')}</p>}
        {lists.health.map((g) => (
          <div key={g.id} className="flex items-start justify-between gap-4 py-2" data-row="health">
            <div className="min-w-0 wrap-anywhere">
              <span className="mr-2 inline-block rounded-full bg-zinc-800 px-2 py-0.5 text-[10px] capitalize text-zinc-300" data-pill>
                {g.category}
              </span>
              <span className="text-sm">{g.description}</span>
              {(g.target || g.timeline) && (
                <p className="text-xs text-zinc-500">
                  {g.target ? t('targetLabel', { target: g.target }) : ''}
                  {g.target && g.timeline ? ' · ' : ''}
                  {g.timeline ? t('byTimeline', { timeline: g.timeline }) : ''}
                </p>
              )}
            </div>
            <RowLinks
              t={t}
              onEdit={() => {
                setHealthForm({ category: g.category || 'fitness', description: g.description, target: g.target, timeline: g.timeline });
                setHealthEditing(g.id);
                setHealthOpen(true);
              }}
              onRemove={() => removeEntry('health', g.id)}
            />
          </div>
        ))}
      </section>

      <section className="mb-10" aria-label={t('sectionCareer')}>
        <SectionHeader
          title={t('sectionCareer')}
          onAdd={
            canEdit('career')
              ? () => {
                  setCareerForm(EMPTY_CAREER);
                  setCareerEditing(null);
                  setCareerOpen(true);
                }
              : undefined
          }
        />
        {readFailed('career')}
        {lists.career.length === 0 && canEdit('career') && <p className="text-xs text-zinc-600">{t('noCareer')}</p>}
        {lists.career.map((c) => (
          <div key={c.id} className="flex items-start justify-between gap-4 py-2" data-row="career">
            <div className="min-w-0 wrap-anywhere">
              <p className="text-sm">{c.title}</p>
              {(c.targetRole || c.company) && (
                <p className="text-xs text-zinc-400">
                  {c.targetRole}
                  {c.targetRole && c.company ? t('atJoiner') : ''}
                  {c.company}
                </p>
              )}
              {c.description && <p className="text-xs text-zinc-500">{c.description}</p>}
              {c.timeline && <p className="text-xs text-zinc-600">{c.isCurrent ? t('sinceTimeline', { timeline: c.timeline }) : c.timeline}</p>}
            </div>
            <RowLinks
              t={t}
              onEdit={() => {
                const { id, ...rest } = c;
                setCareerForm(rest);
                setCareerEditing(id);
                setCareerOpen(true);
              }}
              onRemove={() => removeEntry('career', c.id)}
            />
          </div>
        ))}
      </section>

      {qrOpen && shareUrl && <ProfileQrModal shareUrl={shareUrl} onClose={() => setQrOpen(false)} />}

      {eduOpen && (
        <ProfileModal
          title={eduEditing ? t('editEducation') : t('addEducation')}
          onClose={() => {
            setEduOpen(false);
            setEduEditing(null);
            setEduForm(EMPTY_EDU);
          }}
        >
          <TextField label={t('labelInstitution')} id="edu-institution" placeholder={t('placeholderInstitution')} value={eduForm.institution} onChange={(v) => setEduForm((f) => ({ ...f, institution: v }))} />
          <div className="grid grid-cols-2 gap-3">
            <TextField label={t('labelDegree')} id="edu-degree" placeholder={t('placeholderDegree')} value={eduForm.degree} onChange={(v) => setEduForm((f) => ({ ...f, degree: v }))} />
            <TextField label={t('labelField')} id="edu-field" placeholder={t('placeholderField')} value={eduForm.field} onChange={(v) => setEduForm((f) => ({ ...f, field: v }))} />
          </div>
          <div className="grid grid-cols-2 gap-3">
            <TextField label={t('labelGradYear')} id="edu-year" placeholder={t('placeholderGradYear')} value={eduForm.graduationYear} onChange={(v) => setEduForm((f) => ({ ...f, graduationYear: v }))} />
            <TextField label={t('labelGpa')} id="edu-gpa" placeholder={t('placeholderGpa')} value={eduForm.gpa} onChange={(v) => setEduForm((f) => ({ ...f, gpa: v }))} />
          </div>
          <button
            type="button"
            className={primaryButton}
            onClick={() => {
              if (!eduForm.institution.trim()) return;
              const education = eduEditing
                ? lists.education.map((e) => (e.id === eduEditing ? { ...eduForm, id: eduEditing } : e))
                : [...lists.education, { ...eduForm, id: newLocalId() }];
              setEduForm(EMPTY_EDU);
              setEduEditing(null);
              setEduOpen(false);
              void saveLists({ ...lists, education });
            }}
          >
            {eduEditing ? t('save') : t('addButton')}
          </button>
        </ProfileModal>
      )}

      {skillCard}
      {skillDialog}

      {healthOpen && (
        <ProfileModal
          title={healthEditing ? t('editHealthGoal') : t('addHealthGoal')}
          onClose={() => {
            setHealthOpen(false);
            setHealthEditing(null);
            setHealthForm(EMPTY_HEALTH);
          }}
        >
          <SelectField
            label={t('labelCategory')}
            id="health-category"
            value={healthForm.category}
            onChange={(v) => setHealthForm((f) => ({ ...f, category: v }))}
            options={HEALTH_GOAL_CATEGORIES.map((c) => ({ value: c.value, label: catLabel(c.value) }))}
          />
          <TextField label={t('labelGoal')} id="health-goal" placeholder={t('placeholderGoal')} value={healthForm.description} onChange={(v) => setHealthForm((f) => ({ ...f, description: v }))} />
          <div className="grid grid-cols-2 gap-3">
            <TextField label={t('labelTarget')} id="health-target" placeholder={t('placeholderTarget')} value={healthForm.target} onChange={(v) => setHealthForm((f) => ({ ...f, target: v }))} />
            <TextField label={t('labelTimeline')} id="health-timeline" placeholder={t('placeholderTimeline')} value={healthForm.timeline} onChange={(v) => setHealthForm((f) => ({ ...f, timeline: v }))} />
          </div>
          <button
            type="button"
            className={primaryButton}
            onClick={() => {
              if (!healthForm.description.trim()) return;
              // An entry of the health page keeps every field of its own.
              const health = healthEditing
                ? lists.health.map((g) => (g.id === healthEditing ? { ...g, ...healthForm } : g))
                : [...lists.health, { ...healthForm, id: newLocalId() }];
              setHealthForm(EMPTY_HEALTH);
              setHealthEditing(null);
              setHealthOpen(false);
              void saveLists({ ...lists, health });
            }}
          >
            {healthEditing ? t('save') : t('addButton')}
          </button>
        </ProfileModal>
      )}

      {careerOpen && (
        <ProfileModal
          title={careerEditing ? t('editCareer') : t('addCareer')}
          onClose={() => {
            setCareerOpen(false);
            setCareerEditing(null);
            setCareerForm(EMPTY_CAREER);
          }}
        >
          <TextField label={t('labelTitle')} id="career-title" placeholder={t('placeholderTitle')} value={careerForm.title} onChange={(v) => setCareerForm((f) => ({ ...f, title: v }))} />
          <div className="grid grid-cols-2 gap-3">
            <TextField label={t('labelRole')} id="career-role" placeholder={t('placeholderRole')} value={careerForm.targetRole} onChange={(v) => setCareerForm((f) => ({ ...f, targetRole: v }))} />
            <TextField label={t('labelCompany')} id="career-company" placeholder={t('placeholderCompany')} value={careerForm.company} onChange={(v) => setCareerForm((f) => ({ ...f, company: v }))} />
          </div>
          <TextAreaField label={t('labelDescription')} id="career-desc" placeholder={t('placeholderDescription')} value={careerForm.description} onChange={(v) => setCareerForm((f) => ({ ...f, description: v }))} />
          <label className="mb-3 flex items-center gap-2 text-xs text-zinc-400">
            <input type="checkbox" checked={careerForm.isCurrent} onChange={(e) => setCareerForm((f) => ({ ...f, isCurrent: e.target.checked }))} />
            {t('currentRole')}
          </label>
          <TextField
            label={careerForm.isCurrent ? t('labelSince') : t('labelTimeline')}
            id="career-timeline"
            placeholder={careerForm.isCurrent ? t('placeholderSince') : t('placeholderTimelineYear')}
            value={careerForm.timeline}
            onChange={(v) => setCareerForm((f) => ({ ...f, timeline: v }))}
          />
          <button
            type="button"
            className={primaryButton}
            onClick={() => {
              if (!careerForm.title.trim()) return;
              const career = careerEditing
                ? lists.career.map((c) => (c.id === careerEditing ? { ...careerForm, id: careerEditing } : c))
                : [...lists.career, { ...careerForm, id: newLocalId() }];
              setCareerForm(EMPTY_CAREER);
              setCareerEditing(null);
              setCareerOpen(false);
              void saveLists({ ...lists, career });
            }}
          >
            {careerEditing ? t('save') : t('addButton')}
          </button>
        </ProfileModal>
      )}
    </div>
  );
}

export default ProfileEditor;
