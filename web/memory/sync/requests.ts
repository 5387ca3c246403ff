// Request pieces shared by memory and sync: every call goes through the plain request function
// (no refresh on 401) with the token the caller holds.

/** {"Authorization": "Bearer " + token}: the document requests' header. */
export function bearerHeader(accessToken: string): { Authorization: string } {
  return { Authorization: `Bearer ${accessToken}` };
}

/** The memory and sync requests' headers, with the JSON content type when a body goes along. */
export function syncHeaders(accessToken: string, withBody = false): Record<string, string> {
  const headers: Record<string, string> = { authorization: `Bearer ${accessToken}` };
  if (withBody) headers['Content-Type'] = 'application/json';
  return headers;
}

/** The answer's JSON, or undefined when it is not JSON (or cannot be read). */
export async function readJson(response: Response): Promise<unknown> {
  try {
    return (await response.json()) as unknown;
  } catch {
    return undefined;
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A short 53-bit digest of a text (change detection only, not security). */
export function textDigest(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return `${text.length}:${(4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36)}`;
}
