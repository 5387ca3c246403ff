// The typed-turn test page: the real turn controller with the page's own wiring (API client,
// tokens, local store, at-rest encryption) on a minimal screen: a text field, the reply line,
// the error row and the body's state as attributes. Speech is recorded instead of played.

import { deriveAtRestKey } from '../../../web/memory/crypto';
import { listExchanges } from '../../../web/memory/exchanges';
import { idbRequest, idbTransaction } from '../../../web/memory/store';
import { getAccessToken } from '../../../web/shell/api';
import { createTranslator, EN_MESSAGES } from '../../../web/shell/i18n';
import { createTalkController, pageTalkServices, realClock, type Clock, type SpeechPort, type TalkController } from '../../../web/talk/turn';

declare global {
  interface Window {
    /** Set before the bundle runs: timers run this many times faster (the watchdog included). */
    __talkClockScale?: number;
    __talk?: {
      controller: TalkController;
      shownReplies: string[];
      spoken: string[];
      ready: Promise<void>;
      ask(text: string): Promise<void>;
      rawExchanges(): Promise<Array<Record<string, unknown>>>;
      exchanges: typeof listExchanges;
    };
  }
}

const scale = window.__talkClockScale ?? 1;
const clock: Clock =
  scale === 1
    ? realClock
    : {
        now: () => Date.now(),
        setTimeout: (fn, ms) => window.setTimeout(fn, ms / scale),
        clearTimeout: (h) => window.clearTimeout(h as number),
      };

const spoken: string[] = [];
const speech: SpeechPort = {
  beginTurn() {
    const abort = new AbortController();
    return {
      push: (t) => void spoken.push(t),
      flush() {},
      drained: () => Promise.resolve(),
      abort: () => abort.abort(),
      signal: abort.signal,
    };
  },
};

const controller: TalkController = createTalkController(
  pageTalkServices({
    // No sentence model on this page: recall and the stored vector are skipped, as when the
    // model cannot load.
    embedText: () => Promise.reject(new Error('no embeddings on the test page')),
    speech,
    clock,
    listening: { stopListening() {}, returnToListening: () => controller.setVoiceState('listening') },
  }),
);

const t = createTranslator(EN_MESSAGES, 'en', 'talk');
document.body.innerHTML = `
  <form id="ask"><input id="text" autocomplete="off"><button>Send</button></form>
  <p id="state"></p><p id="reply"></p><p id="error" role="alert"></p><div id="body"></div>`;
const el = (id: string) => document.getElementById(id)!;
const shownReplies: string[] = [];
controller.subscribe(() => {
  const s = controller.getSnapshot();
  if (shownReplies.at(-1) !== s.shownReply) shownReplies.push(s.shownReply);
  el('state').textContent = s.voiceState;
  el('reply').textContent = s.shownReply;
  el('error').textContent = s.errorKey ? t(s.errorKey) : '';
  const body = el('body');
  body.dataset.shape = s.body.shape;
  body.dataset.points = String((s.body.customPositions?.length ?? 0) / 3);
  body.dataset.color = s.body.color.join(',');
  body.dataset.loading = String(s.body.shapeLoading);
});
(el('ask') as HTMLFormElement).addEventListener('submit', (e) => {
  e.preventDefault();
  const input = el('text') as HTMLInputElement;
  void controller.runTalkTurn(input.value);
  input.value = '';
});

const token = getAccessToken();
window.__talk = {
  controller,
  shownReplies,
  spoken,
  ready: token ? deriveAtRestKey(token) : Promise.resolve(),
  ask: (text) => controller.runTalkTurn(text),
  exchanges: listExchanges,
  rawExchanges: () =>
    idbTransaction('conversations', 'readonly', (tx) => idbRequest(tx.objectStore('conversations').getAll())) as Promise<
      Array<Record<string, unknown>>
    >,
};
