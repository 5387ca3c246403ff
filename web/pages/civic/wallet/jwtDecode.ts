// Takes the place of the jsonwebtoken package in the browser bundle (see vite.config.ts). The
// wallet SDK uses only its `decode`: a token's payload read without any check, as jsonwebtoken
// does it; jsonwebtoken itself needs Node's crypto, buffer and stream modules.

/** The JSON object in a token's payload, or null when the text is not such a token. */
export function decode(token: string): Record<string, unknown> | null {
  if (typeof token !== 'string') return null;
  const part = token.split('.')[1];
  if (!part) return null;
  try {
    const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
    const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
    const text = new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export default { decode };
