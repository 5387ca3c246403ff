// The front end's only door to the desktop host: the bridge object the host injects at
// document start (docs/bridge.md). Outside the host every call here fails or does nothing.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

export interface VoraHostBridge {
  readonly version: 1;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __VORA_HOST__?: VoraHostBridge;
  }
}

/** Error text of every bridge call made outside the host. */
export const NOT_IN_SHELL = 'not running inside the host';

function bridge(): VoraHostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VORA_HOST__;
}

/** True exactly when the page runs inside the desktop host (its bridge is present). */
export function isShell(): boolean {
  return bridge() !== undefined;
}

/**
 * Runs a host command. Resolves with its JSON value; rejects with the host's error text (a
 * string), or with NOT_IN_SHELL outside the host.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const host = bridge();
  if (!host) return Promise.reject(NOT_IN_SHELL);
  return host.invoke(cmd, args ?? {}) as Promise<T>;
}

/**
 * Subscribes to a host event. Resolves to an unsubscribe function that is safe to call more
 * than once. Outside the host nothing is ever delivered and the unsubscribe does nothing.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (event: HostEvent<T>) => void,
): Promise<UnlistenFn> {
  const host = bridge();
  if (!host) return () => {};
  const unlisten = await host.listen(event, handler as (event: HostEvent) => void);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    unlisten();
  };
}

/** Emits an event to the host and every page. Outside the host it resolves without effect. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const host = bridge();
  if (!host) return;
  await host.emit(event, payload ?? null);
}
