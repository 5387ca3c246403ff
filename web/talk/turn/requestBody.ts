// The chat request body: fields in a fixed order, optional ones left out rather than sent empty.

import type {
  ChatMessage,
  DesktopContext,
  DocumentTitle,
  PendingAttachment,
  PendingFile,
  ShapeCatalogEntry,
} from './types';

/** Words that make an utterance refer to what is on the screen. */
export const SCREEN_REFERENCE_WORDS =
  /\b(screen|this|that|here|see|seeing|look|looking|show|showing|shown|display|reading|read|highlight|highlighted|select|selected|page|window|tab|image|picture|photo|screenshot|diagram|chart|graph|code|error|above|below|what'?s)\b/i;

export function mentionsScreen(text: string): boolean {
  return SCREEN_REFERENCE_WORDS.test(text);
}

/** The newest messages a request carries; older ones stay in the page's history only. */
export const MAX_REQUEST_MESSAGES = 40;
export const CLIPBOARD_LIMIT = 2_000;
export const MEETING_TRANSCRIPT_LIMIT = 8_000;

export type Provider = 'google' | 'openrouter' | 'anthropic';

export interface ChatRequestInput {
  text: string;
  /** null when signed out. */
  provider: Provider | null;
  model: string | null;
  history: readonly ChatMessage[];
  profile: Record<string, unknown>;
  patternContext: string;
  memoryContext: string;
  semanticContext: string;
  voiceEmotion: string;
  sessionId: string;
  shapeCatalog: readonly ShapeCatalogEntry[];
  documentTitles: readonly DocumentTitle[];
  desktop: DesktopContext;
  isShell: boolean;
  language: string;
  attachment: PendingAttachment | null;
  file: PendingFile | null;
  meetingTranscript: string;
}

/** The messages a request carries: non-blank ones, the newest MAX_REQUEST_MESSAGES of them. */
export function requestMessages(history: readonly ChatMessage[]): ChatMessage[] {
  const kept = history.filter((m) => m.content.trim() !== '').map((m) => ({ role: m.role, content: m.content }));
  return kept.length > MAX_REQUEST_MESSAGES ? kept.slice(-MAX_REQUEST_MESSAGES) : kept;
}

export function buildChatRequestBody(input: ChatRequestInput): Record<string, unknown> {
  const body: Record<string, unknown> = {};
  if (input.provider) body.provider = input.provider;
  if (input.provider && input.model) body.model = input.model;
  body.messages = requestMessages(input.history);
  body.profile = input.profile;
  body.patternContext = input.patternContext;
  body.memoryContext = input.memoryContext;
  body.semanticContext = input.semanticContext;
  body.userVoiceEmotion = input.voiceEmotion;
  body.session_id = input.sessionId;
  body.location = null;
  body.shapeCatalog = input.shapeCatalog;
  if (input.documentTitles.length > 0) body.documentTitles = input.documentTitles;
  const d = input.desktop;
  if (d.activeWindow) body.activeWindow = d.activeWindow;
  if (d.clipboardText) body.clipboardText = d.clipboardText.slice(0, CLIPBOARD_LIMIT);
  if (d.screenImage && mentionsScreen(input.text)) body.screenImage = d.screenImage;
  if (input.isShell) body.isShell = true;
  if (d.focusedText) body.focusedText = d.focusedText;
  if (d.calendar) body.calendarContext = d.calendar;
  if (d.reminders) body.remindersContext = d.reminders;
  if (d.email) body.emailContext = d.email;
  if (d.battery) body.batteryContext = d.battery;
  if (d.focusMode) body.focusModeContext = d.focusMode;
  body.userLanguage = input.language || 'en';
  if (input.attachment) body.attachment = { base64: input.attachment.base64, mimeType: input.attachment.mimeType };
  if (input.file) body.fileContext = `[File: ${input.file.name}]\n${input.file.content}`;
  if (input.meetingTranscript) body.meetingTranscript = input.meetingTranscript.slice(0, MEETING_TRANSCRIPT_LIMIT);
  return body;
}

/** Fields that carry the user's desktop and meetings; the unauthenticated endpoint never gets them. */
export const PRIVATE_CONTEXT_FIELDS = [
  'activeWindow',
  'clipboardText',
  'screenImage',
  'focusedText',
  'calendarContext',
  'remindersContext',
  'emailContext',
  'batteryContext',
  'focusModeContext',
  'meetingTranscript',
] as const;

/** The body as sent to "/api/talk-free": the same fields without the private context. */
export function freeEndpointBody(body: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const drop = new Set<string>(PRIVATE_CONTEXT_FIELDS);
  for (const [k, v] of Object.entries(body)) if (!drop.has(k)) out[k] = v;
  return out;
}

/** "[Recent conversations:" block of the newest exchanges (oldest first), or "" when none. */
export function memoryContextText(exchanges: readonly { userMessage: string; assistantMessage: string }[]): string {
  if (exchanges.length === 0) return '';
  const entries = exchanges.map((e) => `  User: ${e.userMessage}\n  Vora: ${e.assistantMessage}`);
  return `[Recent conversations:\n${entries.join('\n')}\n]`;
}

/** Recalled moments as numbered lines of at most 200 characters. */
export function semanticContextText(recalled: readonly string[]): string {
  return recalled.map((t, i) => `  ${i + 1}. ${t.slice(0, 200)}`).join('\n');
}

/** The provider and model of a signed-in request for an inference mode. */
export function providerFor(mode: string): { provider: Provider; model: string | null } {
  if (mode === 'gemini') return { provider: 'google', model: null };
  if (mode.startsWith('or:')) return { provider: 'openrouter', model: mode.slice(3) };
  return { provider: 'anthropic', model: null };
}

/**
 * Reply text for notifications: "[…]" runs within a line removed, trimmed, 120 characters. The cut
 * counts code points so it never splits a surrogate pair (a lone half is not valid UTF-8 and the
 * host would refuse the whole event).
 */
export function notificationText(reply: string): string {
  return Array.from(reply.replace(/\[[^\]\n]*\]/g, '').trim()).slice(0, 120).join('');
}
