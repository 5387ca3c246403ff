// Settings of the front end: build-time (VORA_*), and the backend a web site names when it
// serves the bundle (/config.json), which takes precedence over the build's own.

import { isShell } from './bridge';

/** Plain HTTP to the local machine, the backend of a development build. */
export const DEV_API_BASE = 'http://localhost:8080';

interface BaseInputs {
  /** The backend named by the serving site's /config.json (undefined when it names none). */
  served?: string | undefined;
  /** VORA_API_BASE handed to the build (unset or empty means not given). */
  explicit?: string | undefined;
  /** A development build (vite dev). */
  dev: boolean;
  /** The page runs inside the desktop host. */
  shell: boolean;
  /** The production backend origin (VORA_PRODUCTION_API_BASE), used inside the host. */
  production?: string | undefined;
}

function trimSlashes(base: string): string {
  return base.replace(/\/+$/, '');
}

/**
 * The first rule that applies decides: served configuration, explicit base, development build,
 * host, same origin. A served "" means the site's own origin.
 */
export function resolveBackendBase({ served, explicit, dev, shell, production }: BaseInputs): string {
  if (served !== undefined) return trimSlashes(served);
  if (explicit) return trimSlashes(explicit);
  if (dev) return DEV_API_BASE;
  if (shell && production) return trimSlashes(production);
  return '';
}

/** The backend base, without a trailing slash; "" sends requests to the page's own origin. */
export function backendBase(): string {
  return resolveBackendBase({
    served: servedBase,
    explicit: import.meta.env.VORA_API_BASE,
    dev: import.meta.env.DEV && import.meta.env.MODE === 'development',
    shell: isShell(),
    production: import.meta.env.VORA_PRODUCTION_API_BASE,
  });
}

let servedBase: string | undefined;
let servedPartnerBase: string | undefined;

/** What a served configuration may name: "" (the site's own origin) or an http(s) origin/path. */
function acceptableBase(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  if (value === '') return true;
  try {
    const url = new URL(value);
    return (url.protocol === 'http:' || url.protocol === 'https:') && !url.search && !url.hash;
  } catch {
    return false;
  }
}

/**
 * Reads the serving site's /config.json ({"apiBase": "..."}) once, before the first request.
 * Anything but a JSON object with an acceptable apiBase (no file, an HTML fallback page, a
 * network failure, no answer within the time limit) leaves the build-time setting in force.
 * Inside the desktop host the file exists only when the program was started with a backend of
 * its own (VORA_API_BASE); otherwise the embedded bundle's setting stays.
 */
export async function loadServedConfig(
  { timeoutMs = 3000, fetcher = fetch }: { timeoutMs?: number; fetcher?: typeof fetch } = {},
): Promise<void> {
  servedBase = undefined;
  servedPartnerBase = undefined;
  try {
    const res = await fetcher('/config.json', {
      cache: 'no-store',
      credentials: 'same-origin',
      signal: AbortSignal.timeout(timeoutMs),
    });
    if (!res.ok || !(res.headers.get('content-type') ?? '').includes('application/json')) return;
    const body = (await res.json()) as unknown;
    if (body && typeof body === 'object' && 'apiBase' in body && acceptableBase(body.apiBase)) {
      servedBase = body.apiBase;
    }
    if (body && typeof body === 'object' && 'partnerBase' in body && acceptableBase(body.partnerBase) && body.partnerBase !== '') {
      servedPartnerBase = body.partnerBase;
    }
  } catch {
    // No configuration: the build's setting stays.
  }
}

/**
 * The partner identity service's base, without a trailing slash: the one the serving site's
 * /config.json names, else VORA_PARTNER_BASE.
 */
export function partnerBase(): string {
  return trimSlashes(servedPartnerBase ?? import.meta.env.VORA_PARTNER_BASE ?? '');
}
