// The five permit types with their form fields, the application statuses, and the readers of
// the partner service's answers.

export type FieldType = 'text' | 'select' | 'number' | 'date' | 'textarea';

export interface PermitFormField {
  name: string;
  label: string;
  required: boolean;
  type: FieldType;
  options?: readonly string[];
}

export interface PermitType {
  id: string;
  name: string;
  category: string;
  description: string;
  sla_days: number;
  requires_inspection: boolean;
  form_fields: readonly PermitFormField[];
}

const f = (name: string, label: string, type: FieldType, required = true, options?: string[]): PermitFormField =>
  options ? { name, label, required, type, options } : { name, label, required, type };

export const PERMIT_TYPES: readonly PermitType[] = [
  {
    id: 'business', name: 'Business License', category: 'Commercial',
    description: 'Required to operate a business in the jurisdiction.', sla_days: 14, requires_inspection: false,
    form_fields: [
      f('business_name', 'Business name', 'text'),
      f('business_type', 'Business type', 'select', true, ['Sole proprietorship', 'Partnership', 'LLC', 'Corporation']),
      f('address', 'Business address', 'text'),
      f('start_date', 'Intended start date', 'date'),
    ],
  },
  {
    id: 'construction', name: 'Construction Permit', category: 'Building',
    description: 'Required for construction or significant renovation work.', sla_days: 21, requires_inspection: true,
    form_fields: [
      f('project_address', 'Project address', 'text'),
      f('project_type', 'Project type', 'select', true, ['New construction', 'Addition', 'Renovation', 'Demolition']),
      f('estimated_cost', 'Estimated cost ($)', 'number'),
      f('description', 'Project description', 'textarea'),
      f('start_date', 'Planned start date', 'date'),
    ],
  },
  {
    id: 'health', name: 'Health & Safety Permit', category: 'Health',
    description: 'Required for food service establishments and healthcare facilities.', sla_days: 10, requires_inspection: true,
    form_fields: [
      f('facility_name', 'Facility name', 'text'),
      f('facility_type', 'Facility type', 'select', true, ['Restaurant', 'Food truck', 'Pharmacy', 'Clinic', 'Other']),
      f('address', 'Facility address', 'text'),
      f('capacity', 'Maximum capacity', 'number', false),
    ],
  },
  {
    id: 'vehicle', name: 'Vehicle / Transport Permit', category: 'Transport',
    description: 'Commercial vehicle or special transport permits.', sla_days: 5, requires_inspection: false,
    form_fields: [
      f('vehicle_type', 'Vehicle type', 'select', true, ['Commercial truck', 'Taxi/rideshare', 'Bus', 'Special transport']),
      f('registration', 'Vehicle registration', 'text'),
      f('routes', 'Operating routes', 'textarea', false),
    ],
  },
  {
    id: 'import_export', name: 'Import / Export License', category: 'Trade',
    description: 'Required for international trade activities.', sla_days: 30, requires_inspection: false,
    form_fields: [
      f('company_name', 'Company name', 'text'),
      f('trade_type', 'Trade type', 'select', true, ['Import', 'Export', 'Both']),
      f('goods_category', 'Category of goods', 'text'),
      f('countries', 'Countries of trade', 'text', false),
    ],
  },
];

/** Chip colours by status; a status outside the table is shown raw in the draft grey. */
export const PERMIT_STATUSES: Readonly<Record<string, string>> = {
  draft: 'border-zinc-500/15 bg-zinc-500/10 text-zinc-500',
  submitted: 'border-blue-400/15 bg-blue-400/10 text-blue-300',
  needs_correction: 'border-amber-400/15 bg-amber-400/10 text-amber-300',
  pending_review: 'border-blue-400/15 bg-blue-400/10 text-blue-300',
  under_review: 'border-violet-400/15 bg-violet-400/10 text-violet-300',
  inspection_required: 'border-orange-400/15 bg-orange-400/10 text-orange-300',
  approved: 'border-emerald-400/15 bg-emerald-400/10 text-emerald-300',
  rejected: 'border-red-400/15 bg-red-400/10 text-red-300',
  issued: 'border-violet-400/15 bg-violet-400/10 text-violet-300',
  revoked: 'border-red-400/15 bg-red-400/10 text-red-300',
};

export interface PermitApplication {
  id: string;
  permit_number: string | null;
  status: string;
  ai_completeness_score: number | null;
  submitted_at: string | null;
  issued_at: string | null;
  permit_type_id: string;
  permit_type_name: string;
}

export interface PermitVerification {
  valid: boolean;
  revoked: boolean;
  permit_number: string;
  issued_at?: string;
  expires_at?: string;
}

/** The list an answer holds under `data`, else `applications`; anything else is empty. */
export function applicationsIn(body: unknown): PermitApplication[] {
  if (typeof body !== 'object' || body === null) return [];
  const b = body as Record<string, unknown>;
  const list = b.data !== undefined ? b.data : b.applications;
  return Array.isArray(list) ? (list as PermitApplication[]) : [];
}

/** The title of an application card: its number, else "#" and the id's first eight characters. */
export function applicationIdPrefix(application: PermitApplication): string {
  return String(application.id).slice(0, 8);
}

/** The form data of one application: only the chosen type's fields that hold a value. */
export function formDataFor(type: PermitType, values: Readonly<Record<string, string>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const field of type.form_fields) {
    const value = values[field.name];
    if (value !== undefined) out[field.name] = value;
  }
  return out;
}

export function requiredFilled(type: PermitType, values: Readonly<Record<string, string>>): boolean {
  return type.form_fields.every((field) => !field.required || (values[field.name] ?? '').trim() !== '');
}
