// Helpers for the API client's unit tests: a scripted fetch and JWT-shaped tokens.
import { vi } from 'vitest';

export interface SeenRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

type Reply = Response | Error | Promise<Response>;

/** Replaces fetch; `answer` picks each reply. Returns the list of requests seen. */
export function scriptFetch(answer: (req: SeenRequest) => Reply): SeenRequest[] {
  const seen: SeenRequest[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn((input: string, init?: RequestInit) => {
      const headers: Record<string, string> = {};
      new Headers(init?.headers).forEach((v, k) => (headers[k] = v));
      const req: SeenRequest = {
        url: input,
        method: init?.method ?? 'GET',
        headers,
        body: typeof init?.body === 'string' ? init.body : undefined,
      };
      seen.push(req);
      const reply = answer(req);
      return reply instanceof Error ? Promise.reject(reply) : Promise.resolve(reply);
    }),
  );
  return seen;
}

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

function b64url(text: string): string {
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** A JWT-shaped token whose payload is `payload` (the signature is not checked by the client). */
export function jwt(payload: Record<string, unknown>): string {
  return `${b64url('{"alg":"HS256","typ":"JWT"}')}.${b64url(JSON.stringify(payload))}.c2ln`;
}

/** A token expiring `seconds` after `nowMs` (by default the clock's now). */
export function tokenExpiringIn(seconds: number, sub = 'u1', nowMs = Date.now()): string {
  return jwt({ sub, exp: Math.floor(nowMs / 1000) + seconds });
}
