// The identity wallet's records: credential titles, verify answers, connections read from a
// scanned code, and the self-custody demonstration's random phrase and address.

export interface IdentityCredential {
  id: string | number;
  vc_id: string;
  vc_type?: string;
}

export interface WalletConnection {
  id: string | number;
  name: unknown;
  handle?: unknown;
  verified?: boolean;
}

/** What the client asks the backend to store for a scanned code; the backend decides "verified". */
export type ConnectionRequest = { user_id: string } | { name: string; handle?: string };

export const USER_CODE_PREFIX = 'vora:user:';
export const CREDENTIAL_CODE_PREFIX = 'vora:vc:';
export const MAX_NAME_LENGTH = 80;
export const MAX_HANDLE_LENGTH = 64;

/** The QR text that presents a credential. */
export const credentialCode = (vcId: string) => `${CREDENTIAL_CODE_PREFIX}${vcId}`;

/** A credential type name as a readable title. */
export function credentialTitle(type: unknown): string {
  let t = typeof type === 'string' && type !== '' ? type : 'Credential';
  t = t.replace(/^Verifiable/, '').replace(/Credential$/, '').trim();
  if (t === '') return 'Credential';
  return t
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/[_-]+/g, ' ')
    .trim();
}

/** True when a verify answer says the credential is verified. */
export function isVerifiedReply(reply: unknown): boolean {
  if (!reply || typeof reply !== 'object' || Array.isArray(reply)) return false;
  const r = reply as Record<string, unknown>;
  if (r.verified === true || r.valid === true || r.isValid === true) return true;
  return typeof r.status === 'string' && ['verified', 'valid', 'ok'].includes(r.status.toLowerCase());
}

/** Any value as display text, cut to `max` characters. */
export function asText(value: unknown, max: number): string {
  let text: string;
  if (typeof value === 'string') text = value;
  else if (value === null || value === undefined) text = '';
  else if (typeof value === 'object') {
    try {
      text = JSON.stringify(value);
    } catch {
      text = '';
    }
  } else text = String(value as number | boolean | bigint);
  return Array.from(text).slice(0, max).join('');
}

/**
 * The connection a scanned text asks for. A user code ("vora:user:" in any case, then at least
 * one character, all on one line) sends its id; a JSON object sends its name (else the whole
 * text) and handle as text; anything else is named by the whole text. A scanned code never
 * says by itself that the person is verified.
 */
export function connectionFromScan(text: string): ConnectionRequest {
  const user = /^vora:user:([^\r\n]+)$/i.exec(text);
  if (user) {
    const id = (user[1] ?? '').trim();
    if (id !== '') return { user_id: id };
  }
  try {
    const value: unknown = JSON.parse(text);
    if (value && typeof value === 'object' && !Array.isArray(value)) {
      const o = value as Record<string, unknown>;
      const name = o.name !== undefined && o.name !== null ? asText(o.name, MAX_NAME_LENGTH) : '';
      const request: { name: string; handle?: string } = { name: name || asText(text, MAX_NAME_LENGTH) };
      if (o.handle !== undefined && o.handle !== null) {
        const handle = asText(o.handle, MAX_HANDLE_LENGTH);
        if (handle !== '') request.handle = handle;
      }
      return request;
    }
  } catch {
    // not JSON
  }
  return { name: asText(text, MAX_NAME_LENGTH) };
}

export const RECOVERY_WORDS: readonly string[] = [
  'anchor', 'breeze', 'cedar', 'delta', 'ember', 'falcon', 'grove', 'harbor', 'indigo', 'jasper', 'kestrel', 'lagoon',
  'meadow', 'nectar', 'onyx', 'pebble', 'quartz', 'ripple', 'summit', 'tide', 'umber', 'violet', 'willow', 'zephyr',
];

/** Twelve words drawn from RECOVERY_WORDS with the browser's cryptographic random source. */
export function randomRecoveryPhrase(): string[] {
  const values = crypto.getRandomValues(new Uint32Array(12));
  return Array.from(values, (v) => RECOVERY_WORDS[v % RECOVERY_WORDS.length] ?? RECOVERY_WORDS[0]!);
}

/** "vora1" and 24 lowercase hexadecimal digits drawn from the same source. */
export function randomDisplayAddress(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return `vora1${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;
}
