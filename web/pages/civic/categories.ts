// The twenty civic categories: ids, icons, English labels (shown in every locale) and colours,
// shared by the country dashboards and the feedback page.

export interface CivicCategory {
  id: string;
  icon: string;
  label: string;
  color: string;
}

export const CIVIC_CATEGORIES: readonly CivicCategory[] = [
  { id: 'infrastructure', icon: '\u{1F3D7}', label: 'Infrastructure', color: '#3B82F6' },
  { id: 'transportation', icon: '\u{1F68C}', label: 'Transportation', color: '#06B6D4' },
  { id: 'public_safety', icon: '\u{1F6A8}', label: 'Public Safety', color: '#EF4444' },
  { id: 'health', icon: '\u{1F3E5}', label: 'Health & Healthcare', color: '#8B5CF6' },
  { id: 'environment', icon: '\u{1F331}', label: 'Environment', color: '#10B981' },
  { id: 'education', icon: '\u{1F4DA}', label: 'Education', color: '#F59E0B' },
  { id: 'housing', icon: '\u{1F3E0}', label: 'Housing', color: '#EC4899' },
  { id: 'utilities', icon: '\u{26A1}', label: 'Utilities', color: '#F97316' },
  { id: 'recreation', icon: '\u{1F333}', label: 'Parks & Recreation', color: '#84CC16' },
  { id: 'social_services', icon: '\u{1F91D}', label: 'Social Services', color: '#6366F1' },
  { id: 'animal_control', icon: '\u{1F43E}', label: 'Animal Control', color: '#A78BFA' },
  { id: 'noise_nuisance', icon: '\u{1F50A}', label: 'Noise & Nuisance', color: '#FB923C' },
  { id: 'government', icon: '\u{1F3DB}', label: 'Government Services', color: '#64748B' },
  { id: 'veterans', icon: '\u{1F396}', label: 'Veterans Affairs', color: '#0EA5E9' },
  { id: 'mental_health', icon: '\u{1F9E0}', label: 'Mental Health', color: '#C084FC' },
  { id: 'labor', icon: '\u{1F477}', label: 'Labor & Employment', color: '#FBBF24' },
  { id: 'homelessness', icon: '\u{1F3DA}', label: 'Homelessness', color: '#78716C' },
  { id: 'civil_rights', icon: '\u{2696}\u{FE0F}', label: 'Civil Rights', color: '#F43F5E' },
  { id: 'disaster', icon: '\u{1F300}', label: 'Disaster & Emergency', color: '#DC2626' },
  { id: 'aging', icon: '\u{1F474}', label: 'Aging & Senior Services', color: '#0D9488' },
];

const BY_ID = new Map(CIVIC_CATEGORIES.map((c) => [c.id, c]));

export function civicCategory(id: string): CivicCategory | undefined {
  return BY_ID.get(id);
}

/** The category's label, or the id with blanks for underscores. */
export function civicCategoryLabel(id: string): string {
  return BY_ID.get(id)?.label ?? id.replaceAll('_', ' ');
}

export const FALLBACK_BAR_COLOR = '#6366F1';
