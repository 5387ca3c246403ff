// Meeting notes: the backend turns the transcript into notes, which are saved as a document of
// type "meeting". The helpers here are pure; the capture makes the requests.

import type { DocumentTitle } from '../turn';

/** The document titles a chat request carries, newest first. */
export const DOCUMENT_TITLES_LIMIT = 20;

/** The saved `word_count`: runs of non-white-space of the trimmed transcript. */
export function wordCount(text: string): number {
  const trimmed = text.trim();
  return trimmed ? trimmed.split(/\s+/).length : 0;
}

/** The pill's count: the transcript split at single spaces (line feeds do not separate). */
export function pillWordCount(text: string): number {
  return text.split(' ').length;
}

/** The title used when the backend made no notes: "Meeting — " and today's date in the locale's form. */
export function fallbackMeetingTitle(locale: string, date: Date): string {
  let formatted: string;
  try {
    formatted = new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', year: 'numeric' }).format(date);
  } catch {
    formatted = new Intl.DateTimeFormat('en', { month: 'short', day: 'numeric', year: 'numeric' }).format(date);
  }
  return `Meeting — ${formatted}`;
}

/** A saved document goes first; at most DOCUMENT_TITLES_LIMIT entries are kept. */
export function withNewTitle(list: readonly DocumentTitle[], entry: DocumentTitle): DocumentTitle[] {
  return [entry, ...list.filter((t) => t.id !== entry.id)].slice(0, DOCUMENT_TITLES_LIMIT);
}

/** A failed start whose text speaks of a missing permission. */
export const PERMISSION_FAILURE = /permission|denied|screen.record/i;
export const PERMISSION_ERROR_TEXT = 'Screen recording permission required. Open System Settings to grant access.';
