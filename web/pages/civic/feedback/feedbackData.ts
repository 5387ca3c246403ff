// The feedback page's tables: its twenty categories with their five subcategories (English,
// sent and stored as they stand), the country code tables and the report statuses.

import { CIVIC_CATEGORIES } from '../categories';

export interface FeedbackCategory {
  id: string;
  icon: string;
  name: string;
  description: string;
  subcategories: readonly string[];
}

const DETAILS: Record<string, [string, string[]]> = {
  infrastructure: ['Roads, bridges, sidewalks, and public facilities', ['Potholes', 'Broken sidewalks', 'Damaged bridges', 'Street lighting', 'Public building issues']],
  transportation: ['Public transit, traffic, and road conditions', ['Bus & rail service', 'Traffic signals', 'Parking issues', 'Road closures', 'Bike lanes']],
  public_safety: ['Crime, emergency services, and safety concerns', ['Crime reports', 'Emergency response', 'Traffic safety', 'Fire safety', 'Gang activity']],
  health: ['Healthcare services and public health concerns', ['Healthcare access', 'Hospital quality', 'Public health hazards', 'Emergency medical', 'Health inspections']],
  environment: ['Environmental protection and sustainability', ['Air quality', 'Water quality', 'Illegal dumping', 'Noise pollution', 'Recycling services']],
  education: ['Schools, libraries, and learning programs', ['School conditions', 'Library services', 'Overcrowding', 'Teacher shortages', 'Special education']],
  housing: ['Affordable housing, rentals, and code violations', ['Affordable housing', 'Code violations', 'Landlord disputes', 'Zoning issues', 'Foreclosures']],
  utilities: ['Water, electricity, gas, and internet services', ['Water service', 'Electricity outages', 'Gas service', 'Internet access', 'Sewer issues']],
  recreation: ['Parks, playgrounds, sports, and public spaces', ['Park maintenance', 'Playground safety', 'Sports facilities', 'Community centers', 'Trail conditions']],
  social_services: ['Welfare, food assistance, and disability services', ['Food assistance', 'Disability services', 'Child welfare', 'Foster care', 'Unemployment benefits']],
  animal_control: ['Stray animals, shelters, and wildlife concerns', ['Stray animals', 'Animal cruelty', 'Wildlife conflicts', 'Shelter conditions', 'Dangerous animals']],
  noise_nuisance: ['Noise complaints, graffiti, and property violations', ['Noise complaints', 'Graffiti', 'Abandoned vehicles', 'Property blight', 'Illegal dumping']],
  government: ['Permits, licenses, courts, and DMV issues', ['Permit delays', 'License issues', 'Court access', 'DMV services', 'Government waste']],
  veterans: ['Benefits, healthcare, and support for veterans', ['VA healthcare', 'Benefits access', 'Housing for vets', 'Mental health support', 'Disability claims']],
  mental_health: ['Mental health services and substance abuse programs', ['Crisis services', 'Substance abuse', 'Counseling access', 'Psychiatric care', 'Youth mental health']],
  labor: ['Workplace safety, wages, and employment issues', ['Wage theft', 'Unsafe conditions', 'Discrimination', 'Unemployment benefits', 'Child labor']],
  homelessness: ['Shelter, services, and support for unhoused residents', ['Shelter access', 'Street encampments', 'Mental health support', 'Addiction services', 'Rehousing programs']],
  civil_rights: ['Discrimination, voting rights, and equal access', ['Racial discrimination', 'Voting access', 'Police misconduct', 'ADA compliance', 'Language access']],
  disaster: ['Emergency preparedness and disaster response', ['Flood response', 'Hurricane preparedness', 'Wildfire risk', 'Emergency shelters', 'FEMA assistance']],
  aging: ['Services and support for older adults', ['Senior housing', 'Transportation assistance', 'Caregiver support', 'Meal programs', 'Elder abuse']],
};

export const FEEDBACK_CATEGORIES: readonly FeedbackCategory[] = CIVIC_CATEGORIES.map((c) => {
  const [description, subcategories] = DETAILS[c.id]!;
  return { id: c.id, icon: c.icon, name: c.label, description, subcategories };
});

export const ISO3_TO_ISO2: Readonly<Record<string, string>> = {
  USA: 'US', JAM: 'JM', TTO: 'TT', BRB: 'BB', GUY: 'GY', ATG: 'AG', GRD: 'GD', LCA: 'LC', VCT: 'VC',
};

export const ISO2_TO_ISO3: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(ISO3_TO_ISO2).map(([three, two]) => [two, three]),
);

/** A country code as two letters: one of the nine three-letter codes maps, other lengths pass. */
export function toIso2(value: unknown): string {
  if (typeof value !== 'string' || value === '') return '';
  const code = value.trim().toUpperCase();
  if (code.length === 3) return ISO3_TO_ISO2[code] ?? '';
  return code;
}

export const FEEDBACK_STATUS_STYLES: Readonly<Record<string, string>> = {
  submitted: 'border-zinc-400/15 bg-zinc-400/10 text-zinc-300',
  in_review: 'border-amber-400/15 bg-amber-400/10 text-amber-300',
  resolved: 'border-emerald-400/15 bg-emerald-400/10 text-emerald-300',
};

export interface FeedbackHistoryEntry {
  id: string;
  category: string;
  subcategory?: string;
  title: string;
  description: string;
  submittedAt: string;
  status: string;
}

export const FEEDBACK_HISTORY_KEY = 'feedback_history';
export const CIVIC_LOCATION_KEY = 'civic_location';

/** The stored history, or [] for anything that is not a JSON list. */
export function parseHistory(text: string): FeedbackHistoryEntry[] {
  try {
    const value = JSON.parse(text) as unknown;
    return Array.isArray(value) ? (value as FeedbackHistoryEntry[]) : [];
  } catch {
    return [];
  }
}

export interface StoredLocation {
  country: string;
  state: string;
  city: string;
}

/** The stored civic location, or null when unreadable; non-text parts count as missing. */
export function parseLocation(text: string): StoredLocation | null {
  try {
    const value = JSON.parse(text) as Record<string, unknown> | null;
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
    return {
      country: toIso2(value.country),
      state: typeof value.state === 'string' ? value.state : '',
      city: typeof value.city === 'string' ? value.city : '',
    };
  } catch {
    return null;
  }
}

export interface LocationGuess {
  country: string;
  state: string;
  city: string;
}

/**
 * The first location: the query's country, else the stored one; the stored state and city only
 * with the stored country; then the network guess fills what is still empty, for its own
 * country only. `geo` is asked only when something is still empty.
 */
export async function guessLocation(
  queryCountry: unknown,
  stored: StoredLocation | null,
  geo: () => Promise<Record<string, unknown> | null>,
): Promise<LocationGuess> {
  const fromQuery = toIso2(queryCountry);
  let country = fromQuery || stored?.country || '';
  let state = '';
  let city = '';
  if (stored && country !== '' && stored.country === country) {
    state = stored.state;
    city = stored.city;
  }
  if (country === '' || state === '' || city === '') {
    const answer = await geo().catch(() => null);
    if (answer) {
      const guessed = toIso2(answer.country);
      if (country === '' && guessed !== '') country = guessed;
      if (country !== '' && country === guessed) {
        if (state === '' && typeof answer.state === 'string') state = answer.state;
        if (city === '' && typeof answer.city === 'string') city = answer.city;
      }
    }
  }
  return { country, state, city };
}
