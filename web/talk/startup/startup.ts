// What the talk page does on its own besides listening and talking: at mount it prepares local
// storage, seeds the conversation with the latest stored exchanges and, for a signed-in user,
// registers the device, refreshes the synchronised context, the shape catalog and the document
// titles; it registers the service worker and subscribes to web push; it refreshes the context
// whenever the page becomes visible and every five minutes. Every step fails silently.

import { stripControlTags } from '../tags/grammar';
import type { ChatMessage, DocumentTitle, ShapeCatalogEntry, TalkController } from '../turn';

/** The periodic context refresh. */
export const CONTEXT_SYNC_INTERVAL_MS = 300_000;
/** The stored exchanges that seed the conversation. */
export const SEEDED_EXCHANGES = 6;

export interface StartupDeps {
  requestPersistentStorage(): Promise<void>;
  purgeOldExchanges(): Promise<unknown>;
  prewarmEmbeddings(): void;
  recentExchanges(n: number): Promise<readonly { userMessage: string; assistantMessage: string }[]>;
  accessToken(): string | null;
  refreshFingerprint(): Promise<string>;
  deviceName(): string;
  authFetch(path: string, init?: RequestInit): Promise<Response>;
  /** Download of the synchronised context, then a scheduled upload when it did not fail. */
  refreshContext(token: string): Promise<void>;
  refreshShapeCatalog(token: string): Promise<void>;
  getShapeCatalog(): Promise<ShapeCatalogEntry[]>;
  controller: Pick<TalkController, 'seedHistory' | 'setShapeCatalog'>;
  setDocumentTitles(list: DocumentTitle[]): void;
  push: PushDeps;
  timers: { setInterval(fn: () => void, ms: number): unknown; clearInterval(handle: unknown): void };
  /** The page's document, for its visibility. */
  document: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'> | null;
}

export interface PushDeps {
  /** The browser's service workers, or null where there are none. */
  serviceWorker: Pick<ServiceWorkerContainer, 'register'> | null;
  /** The notification permission as it stands ("default" where notifications are unknown). */
  permission(): NotificationPermission;
  /** The backend's public push key (base64url), from the configuration; "" when none is set. */
  publicKey: string;
}

/** Twelve messages from six exchanges, oldest first, and the newest reply without its tags. */
export function seedFromExchanges(exchanges: readonly { userMessage: string; assistantMessage: string }[]): {
  messages: ChatMessage[];
  shownReply: string;
} {
  const messages: ChatMessage[] = [];
  for (const e of exchanges) {
    messages.push({ role: 'user', content: e.userMessage }, { role: 'assistant', content: e.assistantMessage });
  }
  const last = exchanges.at(-1);
  return { messages, shownReply: last ? stripControlTags(last.assistantMessage) : '' };
}

function isTitleList(value: unknown): value is DocumentTitle[] {
  return Array.isArray(value);
}

async function quietly(step: () => Promise<unknown> | unknown): Promise<void> {
  try {
    await step();
  } catch {
    // every start-up step fails on its own and silently
  }
}

export async function runStartupLoad(deps: StartupDeps): Promise<void> {
  await quietly(() => deps.requestPersistentStorage());
  await quietly(() => deps.purgeOldExchanges());
  await quietly(async () => {
    const exchanges = await deps.recentExchanges(SEEDED_EXCHANGES);
    if (exchanges.length === 0) return;
    const seed = seedFromExchanges(exchanges);
    deps.controller.seedHistory(seed.messages, seed.shownReply);
  });

  const token = deps.accessToken();
  if (!token) return;
  void quietly(async () => {
    const fingerprint = await deps.refreshFingerprint();
    if (!fingerprint) return;
    await deps.authFetch('/auth/device', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ fingerprint, name: deps.deviceName() }),
    });
  });
  void quietly(() => deps.refreshContext(token));
  void quietly(async () => {
    await deps.refreshShapeCatalog(token);
    deps.controller.setShapeCatalog(await deps.getShapeCatalog());
  });
  void quietly(async () => {
    const res = await deps.authFetch('/api/documents/titles');
    if (!res.ok) return;
    const list: unknown = await res.json();
    if (isTitleList(list)) deps.setDocumentTitles(list);
  });
}

/** The base64url public key as the bytes the push manager takes. */
export function applicationServerKey(publicKey: string): Uint8Array<ArrayBuffer> | null {
  const text = publicKey.trim().replace(/-/g, '+').replace(/_/g, '/');
  if (!text || /[^A-Za-z0-9+/=]/.test(text)) return null;
  try {
    const binary = atob(text + '='.repeat((4 - (text.length % 4)) % 4));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes.length > 0 ? bytes : null;
  } catch {
    return null;
  }
}

/**
 * Registers the service worker; then, for a signed-in user whose notification permission is
 * already granted and with the backend's public key configured, subscribes and tells the
 * backend. The page never asks for the permission itself.
 */
export async function subscribeToPush(deps: StartupDeps): Promise<void> {
  const { push } = deps;
  if (!push.serviceWorker) return;
  await quietly(async () => {
    const registration = await push.serviceWorker!.register('/sw.js');
    if (push.permission() !== 'granted') return;
    // Signed out nothing is subscribed: a push goes only to a known user's own devices.
    if (!deps.accessToken()) return;
    const key = applicationServerKey(push.publicKey);
    if (!key) return;
    const subscription = await registration.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: key });
    await deps.authFetch('/api/push/subscribe', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ subscription: subscription.toJSON(), userId: 'me' }),
    });
  });
}

/** The context refresh on every return to visible while signed in; the result stops it. */
export function watchVisibility(deps: StartupDeps): () => void {
  const doc = deps.document;
  if (!doc) return () => {};
  const onChange = () => {
    const token = deps.accessToken();
    if (doc.visibilityState === 'visible' && token) void quietly(() => deps.refreshContext(token));
  };
  doc.addEventListener('visibilitychange', onChange);
  return () => doc.removeEventListener('visibilitychange', onChange);
}

/** The context refresh every five minutes while signed in at that moment; the result stops it. */
export function startPeriodicSync(deps: StartupDeps): () => void {
  const handle = deps.timers.setInterval(() => {
    const token = deps.accessToken();
    if (token) void quietly(() => deps.refreshContext(token));
  }, CONTEXT_SYNC_INTERVAL_MS);
  return () => deps.timers.clearInterval(handle);
}
