// Build-time settings of the front end.

import { isShell } from './bridge';

/** Plain HTTP to the local machine, the backend of a development build. */
export const DEV_API_BASE = 'http://localhost:8080';

interface BaseInputs {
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

/** The first rule that applies decides: explicit base, development build, host, same origin. */
export function resolveBackendBase({ explicit, dev, shell, production }: BaseInputs): string {
  if (explicit) return trimSlashes(explicit);
  if (dev) return DEV_API_BASE;
  if (shell && production) return trimSlashes(production);
  return '';
}

/** The backend base, without a trailing slash; "" sends requests to the page's own origin. */
export function backendBase(): string {
  return resolveBackendBase({
    explicit: import.meta.env.VORA_API_BASE,
    dev: import.meta.env.DEV && import.meta.env.MODE === 'development',
    shell: isShell(),
    production: import.meta.env.VORA_PRODUCTION_API_BASE,
  });
}

/** The partner identity service's base (VORA_PARTNER_BASE), without a trailing slash. */
export function partnerBase(): string {
  return trimSlashes(import.meta.env.VORA_PARTNER_BASE ?? '');
}
