// The page's wiring of the turn controller: the shell's API client, tokens and bridge, the
// local store's records, the browser's storage, clipboard, push subscription and clock. Parts
// owned elsewhere (speech, listening, the on-device model, memory extraction and sync) are
// passed in.

import { apiFetch, authFetch, clearTokens, getAccessToken } from '../../shell/api';
import { emit, invoke, isShell } from '../../shell/bridge';
import { getSessionId } from '../../shell/platform';
import { saveEmbedding } from '../../memory/embeddings/store';
import { recentExchanges, saveExchange } from '../../memory/exchanges';
import { recallSimilar, wantsRecall } from '../../memory/recall';
import { buildPatternContext, extractMemory, maybeReflect } from '../../memory/extraction';
import { getProfile, setProfileField } from '../../memory/profile';
import { memoryVisible, scheduleSyncContextPush } from '../../memory/sync';
import { getMeta, setMeta } from '../../memory/store';
import { dataVizPositions } from '../particles/dataViz';
import type { ListableStorage } from '../tags/shapes';
import type { Clock, ListeningPort, LocalModelPort, SpeechPort, SpeechTurn, TalkServices, TurnMemory } from './types';

/** The memory calls that live in the extraction, profile and sync modules. */
export type MemoryExtras = Pick<
  TurnMemory,
  'buildPatternContext' | 'getProfile' | 'setProfileField' | 'extractMemory' | 'maybeReflect' | 'scheduleSyncContextPush'
>;

/** Until those modules are wired in: no pattern context, an empty profile, nothing extracted. */
export const NO_MEMORY_EXTRAS: MemoryExtras = {
  buildPatternContext: async () => '',
  getProfile: async () => ({}),
  setProfileField: async () => {},
  extractMemory: async () => {},
  maybeReflect: async () => {},
  scheduleSyncContextPush: () => {},
};

/** The real extraction, profile and sync modules. */
export const PAGE_MEMORY_EXTRAS: MemoryExtras = {
  buildPatternContext,
  getProfile,
  setProfileField,
  extractMemory,
  maybeReflect,
  scheduleSyncContextPush: () => {
    void scheduleSyncContextPush();
  },
};

export const NO_LOCAL_MODEL: LocalModelPort = {
  localModelId: () => null,
  streamLocalCompanionReply: async function* () {},
};

/** A speech port that speaks nothing (pages and tests without audio). */
export const SILENT_SPEECH: SpeechPort = {
  beginTurn(): SpeechTurn {
    const abort = new AbortController();
    return { push() {}, flush() {}, drained: () => Promise.resolve(), abort: () => abort.abort(), signal: abort.signal };
  },
};

/** The speech module's per-turn queue, seen through the controller's port. */
export interface SpeechModuleTurn {
  push(text: string): void;
  end(): void;
  readonly finished: Promise<void>;
  interrupt(): void;
}

export function speechPortFrom(begin: (options: { generation: number }) => SpeechModuleTurn): SpeechPort {
  return {
    beginTurn(generation) {
      const turn = begin({ generation });
      const abort = new AbortController();
      return {
        push: (text) => turn.push(text),
        flush: () => turn.end(),
        drained: () => turn.finished,
        abort: () => {
          abort.abort();
          turn.interrupt();
        },
        signal: abort.signal,
      };
    },
  };
}

export const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function pageStorage(): ListableStorage {
  const store = (): Storage | null => {
    try {
      return window.localStorage;
    } catch {
      return null;
    }
  };
  return {
    getItem: (k) => store()?.getItem(k) ?? null,
    setItem: (k, v) => store()?.setItem(k, v),
    removeItem: (k) => store()?.removeItem(k),
    keys: () => {
      const s = store();
      if (!s) return [];
      const out: string[] = [];
      for (let i = 0; i < s.length; i++) {
        const k = s.key(i);
        if (k !== null) out.push(k);
      }
      return out;
    },
  };
}

async function pushEndpoint(): Promise<string | null> {
  if (typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return null;
  const registration = await navigator.serviceWorker.ready;
  const subscription = await registration.pushManager?.getSubscription();
  return subscription?.endpoint ?? null;
}

function openExternal(url: string): void {
  if (isShell()) {
    void invoke('open_url', { url }).catch(() => {});
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}

export interface PageServiceParts {
  /** `embedText` of the embeddings client (its worker is bundled by the page that uses it). */
  embedText: (text: string) => Promise<number[]>;
  speech: SpeechPort;
  listening: ListeningPort;
  memoryExtras?: MemoryExtras;
  localModel?: LocalModelPort;
  clock?: Clock;
}

export function pageTalkServices(parts: PageServiceParts): TalkServices {
  const extras = parts.memoryExtras ?? PAGE_MEMORY_EXTRAS;
  return {
    authFetch,
    apiFetch,
    host: { isShell, emit: (event, payload) => emit(event, payload) },
    clock: parts.clock ?? realClock,
    storage: pageStorage(),
    accessToken: getAccessToken,
    signOut: clearTokens,
    memory: {
      // Another user's local memory never reaches this user's turns.
      recentExchanges: async (n) => ((await memoryVisible()) ? recentExchanges(n) : []),
      wantsRecall,
      embedText: parts.embedText,
      recallSimilar: async (...args: Parameters<typeof recallSimilar>) =>
        (await memoryVisible()) ? recallSimilar(...args) : [],
      saveExchange,
      saveEmbedding,
      ...extras,
    },
    meta: { get: getMeta, set: setMeta },
    speech: parts.speech,
    listening: parts.listening,
    localModel: parts.localModel ?? NO_LOCAL_MODEL,
    dataVizPositions: (spec) => dataVizPositions(spec),
    sessionId: getSessionId,
    language: () => (typeof navigator !== 'undefined' && navigator.language) || 'en',
    pageHidden: () => typeof document !== 'undefined' && document.hidden,
    pushEndpoint,
    openUrl: openExternal,
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    log: (level, message, detail) => {
      if (detail === undefined) console[level](message);
      else console[level](message, detail);
    },
  };
}
