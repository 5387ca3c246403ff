// Checks for the actions a reply stream may carry. The model's output is outside input: a link
// opens only when it is http or https, and a copy is capped and announced.

/** Longest text a reply may put on the clipboard. */
export const MAX_CLIPBOARD_CHARS = 10_000;
/** Characters of a copy shown in its announcement. */
export const COPY_PREVIEW_CHARS = 80;

/** The URL in its normalised form when it is an absolute http or https URL, else null. */
export function safeExternalUrl(raw: unknown): string | null {
  if (typeof raw !== 'string' || raw.length > 4096) return null;
  let url: URL;
  try {
    url = new URL(raw.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username || url.password) return null;
  return url.href;
}

export interface ClipboardPlan {
  text: string;
  preview: string;
  truncated: boolean;
}

export function planClipboardCopy(content: string): ClipboardPlan {
  const truncated = content.length > MAX_CLIPBOARD_CHARS;
  const text = truncated ? content.slice(0, MAX_CLIPBOARD_CHARS) : content;
  const flat = text.replace(/\s+/g, ' ').trim();
  const preview = flat.length > COPY_PREVIEW_CHARS ? flat.slice(0, COPY_PREVIEW_CHARS) + '…' : flat;
  return { text, preview, truncated };
}
