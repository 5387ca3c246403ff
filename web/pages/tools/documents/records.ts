// The document record as the backend, the local store and the pages exchange it: types and
// their labels, the meeting layout (notes, separator, transcript) and the list row.

import type { DocumentRecord } from '../../../memory/documents';

/** A document as the backend sends it. */
export interface DocumentMetadata {
  audio_url?: string;
  word_count?: number;
  duration_s?: number;
  platform?: string;
}

export interface BackendDocument {
  id: string;
  title: string;
  doc_type: string;
  content: string;
  metadata?: DocumentMetadata;
}

/** One row of the documents list. */
export interface DocumentListItem {
  id: string;
  title: string;
  doc_type: string;
  created_at: string;
}

/** Between the notes and the transcript of a meeting document. */
export const TRANSCRIPT_SEPARATOR = '\n\n---TRANSCRIPT---\n\n';

/** The document types in the order the new-document form offers them. */
export const DOC_TYPES = [
  'meeting',
  'meeting_transcript',
  'meeting_notes',
  'document',
  'memo',
  'research_paper',
  'bullet_summary',
  'voice_memo',
  'daily_brief',
  'weekly_review',
  'decision_log',
  'action_plan',
  'health_summary',
  'spending_report',
] as const;

export type DocType = (typeof DOC_TYPES)[number];

function camel(type: string): string {
  return type
    .split('_')
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join('');
}

/** Type to the catalog key of its list (plural) label. */
export const DOC_TYPE_KEYS: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(DOC_TYPES.map((type) => [type, `type${camel(type)}`])),
);

/** Type to the catalog key of its document-page (singular) label. */
export const DOC_TYPE_SINGULAR_KEYS: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(DOC_TYPES.map((type) => [type, `type${camel(type)}Sg`])),
);

/** The type selector's labels (English in every locale). */
export const DOC_TYPE_LABELS: Readonly<Record<string, string>> = Object.freeze({
  meeting: 'Meeting',
  meeting_transcript: 'Meeting Transcript',
  meeting_notes: 'Meeting Notes',
  document: 'Document',
  memo: 'Memo',
  research_paper: 'Research Paper',
  bullet_summary: 'Bullet Summary',
  voice_memo: 'Voice Memo',
  daily_brief: 'Daily Brief',
  weekly_review: 'Weekly Review',
  decision_log: 'Decision Log',
  action_plan: 'Action Plan',
  health_summary: 'Health Summary',
  spending_report: 'Spending Report',
});

/** "status_report" -> "Status Report". */
export function titleCaseType(type: string): string {
  return type
    .replace(/_/g, ' ')
    .split(' ')
    .map((word) => (word ? word.charAt(0).toUpperCase() + word.slice(1) : word))
    .join(' ');
}

type Translate = (key: string) => string;

/** The list label of a type: its catalog text, else its form label, else the type in title case. */
export function listLabel(type: string, t: Translate): string {
  if (Object.hasOwn(DOC_TYPE_KEYS, type)) return t(DOC_TYPE_KEYS[type]!);
  if (Object.hasOwn(DOC_TYPE_LABELS, type)) return DOC_TYPE_LABELS[type]!;
  return titleCaseType(type);
}

/** The document-page label of a type: its catalog text, else the type in title case. */
export function singularLabel(type: string, t: Translate): string {
  if (Object.hasOwn(DOC_TYPE_SINGULAR_KEYS, type)) return t(DOC_TYPE_SINGULAR_KEYS[type]!);
  return titleCaseType(type);
}

/** Meeting documents get the notes-and-transcript layout; "meeting_notes" is an ordinary one. */
export function isMeetingType(type: string): boolean {
  return type === 'meeting' || type === 'meeting_transcript';
}

/** Notes before the first separator; the transcript up to a second one (empty without any). */
export function splitMeeting(content: string): { notes: string; transcript: string } {
  const parts = content.split(TRANSCRIPT_SEPARATOR);
  return { notes: parts[0] ?? '', transcript: parts.length > 1 ? (parts[1] ?? '') : '' };
}

/** What "Copy notes" copies: a meeting document's notes, any other document whole. */
export function notesOf(doc: Pick<BackendDocument, 'doc_type' | 'content'>): string {
  return isMeetingType(doc.doc_type) ? splitMeeting(doc.content).notes : doc.content;
}

/** A local document as a list row. */
export function toListItem(doc: DocumentRecord): DocumentListItem {
  return {
    id: doc.id,
    title: doc.title,
    doc_type: doc.docType ?? 'document',
    created_at: new Date(doc.createdAt).toISOString(),
  };
}

/**
 * Age of a time as "<n>s ago" ... "<n>d ago" (English in every locale). A time in the future
 * (a clock set back, another device's clock) counts as now.
 */
export function relativeAge(iso: string, now = Date.now()): string {
  const at = Date.parse(iso);
  const seconds = Number.isFinite(at) ? Math.max(0, Math.floor((now - at) / 1000)) : 0;
  if (seconds < 60) return `${seconds}s ago`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86_400)}d ago`;
}

/** Word count of a meeting: the metadata's, else the transcript's whitespace-separated words. */
export function meetingWordCount(metadata: DocumentMetadata | undefined, transcript: string): number {
  const given = metadata?.word_count;
  if (typeof given === 'number' && Number.isFinite(given)) return given;
  const words = transcript.trim();
  return words ? words.split(/\s+/).length : 0;
}

/** Meeting length in whole minutes, or 0 when unknown or under half a minute. */
export function meetingMinutes(metadata: DocumentMetadata | undefined): number {
  const seconds = metadata?.duration_s;
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return 0;
  return Math.round(seconds / 60);
}
