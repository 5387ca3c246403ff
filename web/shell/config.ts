// Build-time settings of the front end.

/** The backend base (VORA_API_BASE at build time), without a trailing slash. */
export function backendBase(): string {
  const base = (import.meta.env.VORA_API_BASE as string | undefined) ?? '';
  return base.replace(/\/+$/, '');
}
