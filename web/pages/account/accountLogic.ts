// The account page's pure rules.

/** "+15550001234" shows "+1 *** *** 1234"; fewer than 4 digits show unchanged. */
export function maskPhone(phone: string): string {
  const digits = phone.replace(/\D/g, '');
  if (digits.length < 4) return phone;
  const head = phone.startsWith('+') ? phone.slice(0, 2) : phone.slice(0, 1);
  return `${head} *** *** ${digits.slice(-4)}`;
}

/** A phone-change failure text as a `signin` key, or the text itself. */
export function mapVerifyError(text: string | null | undefined): string {
  const lower = (text ?? '').toLowerCase();
  if (lower.includes('invalid phone') || lower.includes('phone number')) return 'errors.invalidPhone';
  if (lower.includes('too many') || lower.includes('rate')) return 'errors.tooManyAttempts';
  if (lower.includes('expired')) return 'errors.codeExpired';
  if (lower.includes('incorrect') || lower.includes('invalid code') || lower.includes('code')) return 'errors.incorrectCode';
  return text && text.trim() ? text : 'errors.verificationFailed';
}

/** "vora-data-export-YYYY-MM-DD.json" for the UTC date of `now`. */
export function exportFileName(now: Date = new Date()): string {
  return `vora-data-export-${now.toISOString().slice(0, 10)}.json`;
}

export interface NotificationPrefs {
  sms_enabled: boolean;
  email_enabled: boolean;
}

export function readPrefs(answer: unknown): NotificationPrefs {
  const a = (answer ?? {}) as Partial<Record<keyof NotificationPrefs, unknown>>;
  return {
    sms_enabled: typeof a.sms_enabled === 'boolean' ? a.sms_enabled : false,
    email_enabled: typeof a.email_enabled === 'boolean' ? a.email_enabled : true,
  };
}
