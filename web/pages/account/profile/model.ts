// The profile page's records and the rules that work on them: identifiers, initials, title
// case, suggestions from learned facts, and the skill card's context lines.

export interface ProfileIdentity {
  name: string;
  bio: string;
  location: string;
}

export interface EducationEntry {
  id: string;
  institution: string;
  degree: string;
  field: string;
  gpa: string;
  graduationYear: string;
}

export type Proficiency = 'beginner' | 'intermediate' | 'advanced' | 'expert';

export interface SkillEntry {
  id: string;
  name: string;
  proficiency: Proficiency | string;
  years: string;
  category?: string;
}

/** One list shared with the health page, whose entries carry fields of their own. */
export interface HealthGoal {
  id: string;
  category: string;
  description: string;
  target: string;
  timeline: string;
  [field: string]: unknown;
}

export interface CareerGoal {
  id: string;
  title: string;
  description: string;
  targetRole: string;
  timeline: string;
  company: string;
  isCurrent: boolean;
}

export type LearnedFacts = Record<string, unknown>;

export interface ProfileSuggestion {
  id: string;
  section: 'identity' | 'skill' | 'career' | 'health';
  label: string;
  value: string;
}

export const HEALTH_GOAL_CATEGORIES = [
  { value: 'fitness', labelKey: 'catFitness' },
  { value: 'mental', labelKey: 'catMental' },
  { value: 'nutrition', labelKey: 'catNutrition' },
  { value: 'sleep', labelKey: 'catSleep' },
  { value: 'other', labelKey: 'catOther' },
] as const;

export const PROFICIENCIES: readonly Proficiency[] = ['beginner', 'intermediate', 'advanced', 'expert'];

export const PROFICIENCY_LABEL_KEYS: Readonly<Record<Proficiency, string>> = {
  beginner: 'profBeginner',
  intermediate: 'profIntermediate',
  advanced: 'profAdvanced',
  expert: 'profExpert',
};

export const LIST_KEYS = {
  education: 'profile_education',
  skills: 'profile_skills',
  health: 'profile_health_goals',
  career: 'profile_career_goals',
} as const;
export type ListName = keyof typeof LIST_KEYS;

/** Base-36 digits of a random fraction followed by the time in base 36. */
export function newLocalId(): string {
  return Math.random().toString(36).slice(2) + Date.now().toString(36);
}

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return (words[0] ?? '').slice(0, 2).toUpperCase();
  return ((words[0] ?? '').charAt(0) + (words[words.length - 1] ?? '').charAt(0)).toUpperCase();
}

export function titleCase(text: string): string {
  return text
    .trim()
    .replace(/\s+/g, ' ')
    .split(' ')
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
}

/** "3yrs", "1yr": the years as typed, then the suffix by whether they read as the number 1. */
export function yearsText(years: string, yr: string, yrs: string): string {
  if (!years) return '';
  return `${years}${Number(years) === 1 ? yr : yrs}`;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function readIdentity(value: unknown): ProfileIdentity {
  const record = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return { name: text(record.name), bio: text(record.bio), location: text(record.location) };
}

function records(value: unknown): Array<Record<string, unknown>> {
  if (!Array.isArray(value)) throw new TypeError('not a list');
  return value.filter((item): item is Record<string, unknown> => !!item && typeof item === 'object' && !Array.isArray(item));
}

export function readEducation(value: unknown): EducationEntry[] {
  return records(value).map((e) => ({
    id: text(e.id),
    institution: text(e.institution),
    degree: text(e.degree),
    field: text(e.field),
    gpa: text(e.gpa),
    graduationYear: text(e.graduationYear),
  }));
}

export function readSkills(value: unknown): SkillEntry[] {
  return records(value).map((e) => ({
    id: text(e.id),
    name: text(e.name),
    proficiency: text(e.proficiency) || 'intermediate',
    years: text(e.years),
    ...(typeof e.category === 'string' ? { category: e.category } : {}),
  }));
}

/** Health goals keep every field they carry; the four this page edits read as texts. */
export function readHealthGoals(value: unknown): HealthGoal[] {
  return records(value).map((e) => ({
    ...e,
    id: typeof e.id === 'string' ? e.id : String(e.id ?? ''),
    category: text(e.category),
    description: text(e.description),
    target: text(e.target),
    timeline: text(e.timeline),
  }));
}

export function readCareer(value: unknown): CareerGoal[] {
  return records(value).map((e) => ({
    id: text(e.id),
    title: text(e.title),
    description: text(e.description),
    targetRole: text(e.targetRole),
    timeline: text(e.timeline),
    company: text(e.company),
    isCurrent: e.isCurrent === true,
  }));
}

/** The first key's value that is a text non-empty after trimming, as stored. */
export function factLookup(facts: LearnedFacts, keys: readonly string[]): string {
  for (const key of keys) {
    const value = facts[key];
    if (typeof value === 'string' && value.trim() !== '') return value;
  }
  return '';
}

const lower = (s: string) => s.toLowerCase();

export interface SuggestionInput {
  facts: LearnedFacts;
  identity: ProfileIdentity;
  skills: readonly SkillEntry[];
  career: readonly CareerGoal[];
  health: readonly HealthGoal[];
  dismissed: ReadonlySet<string>;
  labels: Record<'name' | 'location' | 'bio' | 'skill' | 'role' | 'health', string>;
}

export function profileSuggestions({ facts, identity, skills, career, health, dismissed, labels }: SuggestionInput): ProfileSuggestion[] {
  const out: ProfileSuggestion[] = [];
  const add = (s: ProfileSuggestion) => {
    if (!dismissed.has(s.id)) out.push(s);
  };
  const name = factLookup(facts, ['name', 'full_name', 'first_name']);
  if (name && !identity.name) add({ id: 'identity:name', section: 'identity', label: labels.name, value: name });
  const location = factLookup(facts, ['city', 'location', 'city_state', 'home_city', 'home_location']);
  if (location && !identity.location) add({ id: 'identity:location', section: 'identity', label: labels.location, value: location });
  const bio = factLookup(facts, ['bio', 'about', 'summary']);
  if (bio && !identity.bio) add({ id: 'identity:bio', section: 'identity', label: labels.bio, value: bio });
  const skillText = factLookup(facts, ['skills', 'skill', 'expertise', 'technical_skills']);
  if (skillText) {
    const owned = new Set(skills.map((s) => lower(s.name)));
    const pieces = skillText
      .split(',')
      .map((p) => p.trim())
      .filter(Boolean)
      .slice(0, 6);
    for (const piece of pieces) {
      if (owned.has(lower(piece))) continue;
      add({ id: `skill:${lower(piece).replace(/\s+/g, '_')}`, section: 'skill', label: labels.skill, value: piece });
    }
  }
  const role = factLookup(facts, ['occupation', 'job_title', 'role', 'title', 'profession', 'current_role']);
  if (role && !career.some((c) => lower(c.targetRole) === lower(role))) {
    add({ id: 'career:occupation', section: 'career', label: labels.role, value: role });
  }
  const goal = factLookup(facts, ['health_goal', 'fitness_goal', 'wellness_goal', 'exercise_goal', 'diet_goal']);
  if (goal && !health.some((h) => lower(h.description) === lower(goal))) {
    add({ id: 'health:health_goal', section: 'health', label: labels.health, value: goal });
  }
  return out;
}

export interface ContextInput {
  skill: string;
  category: string;
  career: readonly CareerGoal[];
  education: readonly EducationEntry[];
  skills: readonly SkillEntry[];
  facts: LearnedFacts;
}

export type ContextLine =
  | { key: 'ctxRelevantGoal'; vars: { goal: string } }
  | { key: 'ctxAlignsWith'; vars: { field: string } }
  | { key: 'ctxOtherSkills'; vars: { count: number; category: string } }
  | { key: 'ctxMentioned'; vars: Record<string, never> };

export function skillContextLines({ skill, category, career, education, skills, facts }: ContextInput): ContextLine[] {
  const s = lower(skill);
  const c = lower(category);
  const lines: ContextLine[] = [];
  const goal = career.find((g) => {
    const hay = lower([g.title, g.description, g.targetRole].join(' '));
    return hay.includes(s) || (c !== '' && hay.includes(c));
  });
  if (goal) lines.push({ key: 'ctxRelevantGoal', vars: { goal: goal.title } });
  const study = education.find((e) => {
    const hay = lower([e.field, e.degree].join(' '));
    return (c !== '' && hay.includes(c)) || hay.includes(s);
  });
  if (study) lines.push({ key: 'ctxAlignsWith', vars: { field: study.field || study.degree } });
  const others = skills.filter((e) => e.category === category && lower(e.name) !== s).length;
  if (others > 0) lines.push({ key: 'ctxOtherSkills', vars: { count: others, category } });
  if (Object.values(facts).some((v) => typeof v === 'string' && lower(v).includes(s))) lines.push({ key: 'ctxMentioned', vars: {} });
  return lines.slice(0, 3);
}
