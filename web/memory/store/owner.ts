// Which user the local store belongs to. The first user who signs in on this device claims it;
// the synchronisation checks the claim so that one user's memory never reaches another
// user's account. The claim is a SHA-256 tag of the access token's subject, not the subject
// itself: the subject is the at-rest key secret, which must not be readable while signed out.

/** Metadata key holding the owner's tag ("sha256:" + 64 hex digits). */
export const STORE_OWNER_META_KEY = 'store_owner';

/** The subject claim (`sub`) of a JWT access token, or "" when it has none. */
export function tokenSubject(token: string | null | undefined): string {
  const segment = typeof token === 'string' ? token.split('.')[1] : undefined;
  if (!segment) return '';
  try {
    let base64 = segment.replace(/-/g, '+').replace(/_/g, '/');
    base64 += '='.repeat((4 - (base64.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const payload = JSON.parse(new TextDecoder().decode(bytes)) as unknown;
    const sub = (payload as { sub?: unknown } | null)?.sub;
    if (typeof sub === 'string') return sub;
    if (typeof sub === 'number' && Number.isFinite(sub)) return String(sub);
    return '';
  } catch {
    return '';
  }
}

/** The owner tag of the token's user, or "" without a subject or without Web Crypto. */
export async function ownerTag(token: string | null | undefined): Promise<string> {
  const subject = tokenSubject(token);
  const subtle = globalThis.crypto?.subtle;
  if (!subject || !subtle) return '';
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(`vora-store-owner:${subject}`));
  return 'sha256:' + Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}
