// The talk turn controller: one object holding the turn's state (voice state, history, shown
// reply, body, document mode, pending context) with every outside service injected. The talk
// page renders its snapshots; listening, speech and desktop context call into it.

import { emotionColor, SHAPE_SYNONYMS, stripControlTags } from '../tags/grammar';
import { TagStream } from '../tags/processor';
import { planClipboardCopy, safeExternalUrl } from '../tags/actions';
import { readCachedShape, requestNamedShape, validPositions, type ListableStorage } from '../tags/shapes';
import { checkedProfileUpdates } from './profileUpdates';
import {
  buildChatRequestBody,
  freeEndpointBody,
  memoryContextText,
  notificationText,
  providerFor,
  semanticContextText,
} from './requestBody';
import { readEventStream, StreamWatchdogError } from './sse';
import type {
  BodyState,
  ChatMessage,
  DesktopContext,
  DocumentTitle,
  PendingAttachment,
  PendingFile,
  Rgb,
  ShapeCatalogEntry,
  SpeechTurn,
  TalkController,
  TalkErrorKey,
  TalkNotice,
  TalkServices,
  TalkSnapshot,
  TurnContextSource,
  VoiceState,
} from './types';

/** Longest wait for the answer's headers before the turn fails. */
export const HEADERS_TIMEOUT_MS = 30_000;
/** Memory read ahead of a turn (`prepareTurn`) serves a turn that starts within this time. */
export const PREPARED_CONTEXT_MS = 30_000;
export const RESPONSE_EVENT = 'vora://response';
const NETWORK_ERROR_RE = /fetch|network|load failed|connection|cancell?ed|timed? ?out/i;
const MAX_NOTICES = 5;
const MAX_DOCUMENT_TITLES = 20;

export const EMPTY_DESKTOP_CONTEXT: DesktopContext = Object.freeze({
  activeWindow: '',
  clipboardText: '',
  screenImage: '',
  focusedText: '',
  calendar: '',
  reminders: '',
  email: '',
  battery: '',
  focusMode: '',
});

export const INITIAL_BODY: BodyState = Object.freeze({
  shape: 'sphere',
  customPositions: null,
  color: [0.02, 0.18, 0.04] as Rgb,
  animation: null,
  shapeLoading: false,
});

type FailReason = 'watchdog' | 'headers' | null;

/** What a turn reads of local memory whatever the words are. */
interface MemoryContext {
  memoryContext: string;
  patternContext: string;
  profile: Record<string, unknown>;
}

interface Turn {
  gen: number;
  abort: AbortController;
  speech: SpeechTurn | null;
  interrupted: boolean;
  failReason: FailReason;
  finished: boolean;
}

function isAbortError(err: unknown): boolean {
  return !!err && typeof err === 'object' && (err as { name?: unknown }).name === 'AbortError';
}

function storageWithKeys(services: TalkServices): ListableStorage {
  const s = services.storage as Partial<ListableStorage> & TalkServices['storage'];
  return {
    getItem: (k) => s.getItem(k),
    setItem: (k, v) => s.setItem(k, v),
    removeItem: (k) => s.removeItem(k),
    keys: () => (typeof s.keys === 'function' ? s.keys() : []),
  };
}

export function createTalkController(services: TalkServices): TalkController {
  const { clock, host, memory } = services;
  const log = services.log;
  const shapeStorage = storageWithKeys(services);

  // Synchronous copies the asynchronous steps read.
  let voiceState: VoiceState = 'idle';
  let history: ChatMessage[] = [];
  let generation = 0;
  let current: Turn | null = null;
  let inferenceMode = 'gemini';
  let voiceEmotion = 'calm';
  let desktop: DesktopContext = { ...EMPTY_DESKTOP_CONTEXT };
  let turnContextSource: TurnContextSource | null = null;
  let meetingTranscript = '';
  let pendingAttachment: PendingAttachment | null = null;
  let pendingFile: PendingFile | null = null;
  let documentTitles: DocumentTitle[] = [];
  let shapeCatalog: ShapeCatalogEntry[] = [];
  let dataViz = false;
  let shapeSeq = 0;
  let documentMode = false;
  let noticeId = 0;
  /** Memory read when an utterance ended, for the turn its words will start. */
  let prepared: { gen: number; at: number; context: Promise<MemoryContext> } | null = null;

  let snapshot: TalkSnapshot = {
    voiceState,
    shownReply: '',
    transcript: '',
    lastAskedText: '',
    errorKey: null,
    body: INITIAL_BODY,
    documentTitle: 'Document',
    documentType: 'document',
    documentContent: '',
    savedDocumentId: null,
    documentPanelOpen: false,
    notices: [],
  };
  const listeners = new Set<() => void>();

  function update(patch: Partial<TalkSnapshot>): void {
    snapshot = { ...snapshot, ...patch };
    for (const l of [...listeners]) {
      try {
        l();
      } catch {
        // a failing subscriber never breaks the turn
      }
    }
  }
  function setBody(patch: Partial<BodyState>): void {
    update({ body: { ...snapshot.body, ...patch } });
  }
  function setVoiceState(vs: VoiceState): void {
    voiceState = vs;
    if (snapshot.voiceState !== vs) update({ voiceState: vs });
  }
  type NoticeInput = TalkNotice extends infer N ? (N extends TalkNotice ? Omit<N, 'id'> : never) : never;
  function notice(n: NoticeInput): void {
    const next = { ...n, id: ++noticeId } as TalkNotice;
    update({ notices: [...snapshot.notices, next].slice(-MAX_NOTICES) });
  }

  // ---- body effects of tags and actions ----

  function namedShape(name: string, seq: number): void {
    const cached = readCachedShape(shapeStorage, name);
    if (cached) {
      setBody({ customPositions: cached, shape: name, shapeLoading: false });
      return;
    }
    setBody({ customPositions: null, shape: 'sphere', shapeLoading: true });
    void requestNamedShape({ storage: shapeStorage, authFetch: services.authFetch, catalog: () => shapeCatalog }, name)
      .then((positions) => {
        // Only the latest shape request may set the body.
        if (seq !== shapeSeq) return;
        if (positions) setBody({ shapeLoading: false, customPositions: positions, shape: name });
        else setBody({ shapeLoading: false });
      })
      .catch(() => {
        if (seq === shapeSeq) setBody({ shapeLoading: false });
      });
  }

  const tags = new TagStream({
    shape(name) {
      dataViz = false;
      const seq = ++shapeSeq;
      const builtIn = SHAPE_SYNONYMS.get(name);
      if (builtIn) setBody({ customPositions: null, shape: builtIn, shapeLoading: false });
      else namedShape(name, seq);
    },
    emotion(color) {
      setBody({ color });
    },
    animation(name) {
      setBody({ animation: name });
    },
  });

  function runAction(ev: Record<string, unknown>): void {
    const action = ev.action;
    if (action === 'open_url') {
      const url = safeExternalUrl(ev.url);
      if (!url) {
        log('warn', '[talk] open_url refused', { url: typeof ev.url === 'string' ? ev.url.slice(0, 200) : typeof ev.url });
        return;
      }
      services.openUrl(url);
      notice({ kind: 'openedLink', url });
    } else if (action === 'copy_to_clipboard') {
      if (typeof ev.content !== 'string') return;
      const plan = planClipboardCopy(ev.content);
      services
        .writeClipboard(plan.text)
        .then(() => notice({ kind: 'copied', preview: plan.preview, length: plan.text.length, truncated: plan.truncated }))
        .catch(() => {});
    } else if (action === 'render_orb') {
      const spec = ev.spec;
      if (!spec || typeof spec !== 'object' || Array.isArray(spec)) return;
      try {
        const positions = validPositions(Array.from(services.dataVizPositions(spec)));
        if (!positions) return;
        shapeSeq++;
        dataViz = true;
        setBody({ customPositions: positions, shape: 'data-viz', shapeLoading: false });
      } catch {
        // the body stays as it was
      }
    }
  }

  // ---- the turn ----

  function removeUserMessage(msg: ChatMessage): void {
    const i = history.lastIndexOf(msg);
    if (i >= 0) history = [...history.slice(0, i), ...history.slice(i + 1)];
  }

  function fail(turn: Turn, userMsg: ChatMessage, key: TalkErrorKey): void {
    if (turn.gen !== generation) return;
    removeUserMessage(userMsg);
    update({ errorKey: key });
    setVoiceState('idle');
  }

  async function postWithHeaderLimit(turn: Turn, endpoint: string, body: Record<string, unknown>): Promise<Response> {
    const timer = clock.setTimeout(() => {
      turn.failReason = 'headers';
      turn.abort.abort();
    }, HEADERS_TIMEOUT_MS);
    try {
      return await services.authFetch(endpoint, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        signal: turn.abort.signal,
      });
    } finally {
      clock.clearTimeout(timer);
    }
  }

  /**
   * An utterance has ended and its words are being recognised: the next turn's memory is read
   * meanwhile, so that the turn can send its request as soon as the words arrive. Nothing is
   * read while a turn is still under way (what it saves would be missing).
   */
  function prepareTurn(): void {
    if (current && !current.finished) return;
    const context = Promise.all([
      memory.recentExchanges(6).catch(() => []),
      memory.buildPatternContext().catch(() => ''),
      memory.getProfile().catch(() => ({})),
    ]).then(([exchanges, patternContext, profile]) => ({ memoryContext: memoryContextText(exchanges), patternContext, profile }));
    prepared = { gen: generation, at: clock.now(), context };
  }

  /** The memory read ahead for the turn starting now, when no other turn came between and it is fresh. */
  function takePrepared(): Promise<MemoryContext> | null {
    const early = prepared;
    prepared = null;
    if (!early || early.gen !== generation || clock.now() - early.at > PREPARED_CONTEXT_MS) return null;
    return early.context;
  }

  async function runTalkTurn(text: string | null | undefined): Promise<void> {
    try {
      await turnSteps(text);
    } catch (err) {
      log('error', '[talk] turn crashed', err);
    }
  }

  async function turnSteps(text: string | null | undefined): Promise<void> {
    log('info', '[talk] ask', { len: text ? text.length : 0, preview: (text ?? '').slice(0, 60) });
    if (!text || !text.trim()) {
      setVoiceState('listening');
      return;
    }

    // Start. A new turn ends the previous one, its speech included.
    const early = takePrepared();
    const previous = current;
    if (previous && !previous.finished) {
      previous.abort.abort();
      previous.speech?.abort();
    }
    const turn: Turn = {
      gen: ++generation,
      abort: new AbortController(),
      speech: null,
      interrupted: false,
      failReason: null,
      finished: false,
    };
    current = turn;
    const signal = turn.abort.signal;
    setVoiceState('thinking');
    update({ errorKey: null, shownReply: '', lastAskedText: text });
    try {
      services.listening.stopListening();
    } catch {
      // listening may not be running
    }
    tags.reset();
    if (dataViz) {
      dataViz = false;
      shapeSeq++;
      setBody({ customPositions: null, shape: 'sphere' });
    }
    const userMsg: ChatMessage = { role: 'user', content: text };
    history = [...history, userMsg];
    let endpointUsed = '';

    try {
      // What a cloud turn reads of the desktop at the turn itself (a fresh clipboard text, the
      // screen when asked about), read beside local memory.
      const localId = services.localModel.localModelId(inferenceMode);
      const turnExtra = !localId && turnContextSource ? turnContextSource(text).catch(() => ({})) : null;
      // Context from local memory: recent exchanges with the pattern context, recall when the
      // words ask for it, the profile (all but recall read already when the utterance ended).
      let memoryContext: string;
      let patternContext: string;
      let profile: Record<string, unknown> | null = null;
      if (early) {
        ({ memoryContext, patternContext, profile } = await early);
      } else {
        const [exchanges, pattern] = await Promise.all([
          memory.recentExchanges(6).catch(() => []),
          memory.buildPatternContext().catch(() => ''),
        ]);
        memoryContext = memoryContextText(exchanges);
        patternContext = pattern;
      }
      let semanticContext = '';
      if (memory.wantsRecall(text)) {
        try {
          const vector = await memory.embedText(text);
          semanticContext = semanticContextText(await memory.recallSimilar(vector, 3));
        } catch {
          semanticContext = '';
        }
      }
      profile ??= await memory.getProfile().catch(() => ({}));
      if (signal.aborted) return;

      // Prepare the reply.
      let shown = '';
      let docRaw = '';
      documentMode = false;
      update({ documentContent: '' });
      const speech = services.speech.beginTurn(turn.gen);
      turn.speech = speech;
      const attachment = pendingAttachment;
      const file = pendingFile;
      pendingAttachment = null;
      pendingFile = null;

      const handleReplyText = (piece: string) => {
        const clean = tags.push(piece);
        if (!clean) return;
        shown += clean;
        update({ shownReply: shown });
        speech.push(clean);
      };

      if (localId) {
        setVoiceState('speaking');
        const stream = services.localModel.streamLocalCompanionReply(localId, history, {
          signal,
          system: { profile, memoryContext, semanticContext, patternContext, language: services.language() || 'en' },
        });
        for await (const delta of stream) {
          if (signal.aborted) break;
          if (typeof delta === 'string' && delta) handleReplyText(delta);
        }
        if (signal.aborted) return;
      } else {
        // What is read at the turn itself (a fresh clipboard text, the screen when asked about).
        let turnDesktop = desktop;
        if (turnExtra) {
          turnDesktop = { ...desktop, ...(await turnExtra) };
          if (signal.aborted) return;
        }
        const signedIn = !!services.accessToken();
        const choice = signedIn ? providerFor(inferenceMode) : null;
        let endpoint = signedIn ? '/api/talk' : '/api/talk-free';
        endpointUsed = endpoint;
        const body = buildChatRequestBody({
          text,
          provider: choice?.provider ?? null,
          model: choice?.model ?? null,
          history,
          profile,
          patternContext,
          memoryContext,
          semanticContext,
          voiceEmotion,
          sessionId: services.sessionId(),
          shapeCatalog,
          documentTitles,
          desktop: turnDesktop,
          isShell: host.isShell(),
          language: services.language() || 'en',
          attachment,
          file,
          meetingTranscript,
        });
        log('info', '[talk] chat endpoint', {
          endpoint,
          provider: choice?.provider,
          model: choice?.model ?? undefined,
          hasToken: signedIn,
        });
        let res = await postWithHeaderLimit(turn, endpoint, signedIn ? body : freeEndpointBody(body));
        log('info', '[talk] chat response', { endpoint, status: res.status, ok: res.ok });
        if (res.status === 401 && endpoint === '/api/talk') {
          try {
            services.signOut();
          } catch {
            // a sign-out that cannot write storage still falls back
          }
          log('warn', '[talk] /api/talk 401 — token rejected; falling back to /api/talk-free');
          endpoint = '/api/talk-free';
          endpointUsed = endpoint;
          res = await postWithHeaderLimit(turn, endpoint, freeEndpointBody(body));
          log('info', '[talk] chat(free) response', { status: res.status, ok: res.ok });
        }
        if (!res.ok) {
          let detail = '';
          try {
            detail = await res.text();
          } catch {
            detail = '';
          }
          log('error', '[talk] chat FAILED (final)', { endpoint, status: res.status, body: detail.slice(0, 300) });
          fail(turn, userMsg, 'somethingWrong');
          return;
        }
        if (!res.body) throw new Error('the reply has no body');
        log('info', '[talk] streaming started', { endpoint });
        setVoiceState('speaking');

        await readEventStream(
          res.body,
          {
            clock,
            signal,
            onWatchdog: () => {
              turn.failReason = 'watchdog';
              turn.abort.abort();
            },
          },
          async (payload) => {
            const ev: unknown = JSON.parse(payload);
            if (!ev || typeof ev !== 'object' || Array.isArray(ev)) return;
            const e = ev as Record<string, unknown>;
            if (e.error !== undefined) log('warn', '[chat] server error:', e.error);
            if (typeof e.text === 'string' && e.text !== '') {
              if (documentMode) {
                docRaw += e.text;
                update({ documentContent: stripControlTags(docRaw) });
                return;
              }
              handleReplyText(e.text);
            }
            if (typeof e.action === 'string') {
              if (e.action === 'document_mode') {
                documentMode = true;
                docRaw = '';
                update({
                  documentTitle: typeof e.title === 'string' ? e.title : 'Document',
                  documentType: typeof e.doc_type === 'string' ? e.doc_type : 'document',
                  documentContent: '',
                  savedDocumentId: null,
                });
              } else {
                runAction(e);
              }
            }
            for (const u of checkedProfileUpdates(e.profile_updates)) {
              try {
                await memory.setProfileField(u.key, u.value);
              } catch {
                // one field that cannot be stored does not stop the others
              }
            }
          },
        );
      }

      if (signal.aborted) return;
      await finishReply(turn, text, shown, speech);
    } catch (err) {
      if (turn.failReason === 'watchdog' || err instanceof StreamWatchdogError) {
        log('error', '[talk] stream watchdog fired — no token within 30s, aborted', { endpoint: endpointUsed });
        fail(turn, userMsg, 'somethingWrong');
        return;
      }
      if (turn.failReason === 'headers') {
        log('error', '[talk] ask() threw (network/stream/parse)', 'no answer within 30s');
        fail(turn, userMsg, 'noConnection');
        return;
      }
      if (signal.aborted || isAbortError(err)) return;
      log('error', '[talk] ask() threw (network/stream/parse)', err);
      const network = err instanceof TypeError && NETWORK_ERROR_RE.test(err.message);
      fail(turn, userMsg, network ? 'noConnection' : 'somethingWrong');
    } finally {
      turn.finished = true;
    }
  }

  async function finishReply(
    turn: Turn,
    text: string,
    shownSoFar: string,
    speech: SpeechTurn,
  ): Promise<void> {
    let reply = shownSoFar;
    const rest = tags.flush();
    if (rest) {
      reply += rest;
      update({ shownReply: reply });
      speech.push(rest);
    }
    speech.flush();
    history = [...history, { role: 'assistant', content: reply }];

    let id: string | null;
    try {
      id = (await memory.saveExchange(services.sessionId(), text, reply)) || null;
    } catch {
      id = null;
    }
    const note = notificationText(reply);

    // Only a signed-in user's own subscriptions are notified: the backend picks them, the page
    // names no target.
    if (services.pageHidden() && services.accessToken()) {
      void services
        .pushEndpoint()
        .then((endpoint) => {
          if (!endpoint) return;
          return services.authFetch('/api/push/notify', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ body: note }),
          });
        })
        .catch(() => {});
    }
    if (id) {
      const joined = `${text}\n${reply}`;
      const exchangeId = id;
      void memory
        .embedText(joined)
        .then((vector) => memory.saveEmbedding(exchangeId, joined, vector))
        .then(() => memory.scheduleSyncContextPush())
        .catch(() => {});
    }
    void Promise.resolve()
      .then(() => memory.extractMemory(text, reply))
      .catch(() => {});
    void Promise.resolve()
      .then(() => memory.maybeReflect())
      .catch(() => {});

    if (host.isShell() && reply) {
      try {
        await host.emit(RESPONSE_EVENT, note);
      } catch {
        // the host may refuse the event; the turn completes
      }
    }

    if (documentMode && snapshot.documentContent.trim()) {
      documentMode = false;
      update({ documentPanelOpen: true });
      const doc = { title: snapshot.documentTitle, doc_type: snapshot.documentType, content: snapshot.documentContent.trim() };
      void services
        .authFetch('/api/documents', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(doc),
        })
        .then(async (res) => {
          if (!res.ok) return;
          const saved: unknown = await res.json();
          const savedId = saved && typeof saved === 'object' ? (saved as { id?: unknown }).id : undefined;
          if (typeof savedId !== 'string' && typeof savedId !== 'number') return;
          const idText = String(savedId);
          update({ savedDocumentId: idText });
          documentTitles = [{ id: idText, title: doc.title, type: doc.doc_type }, ...documentTitles].slice(0, MAX_DOCUMENT_TITLES);
        })
        .catch(() => {});
    }

    try {
      await speech.drained();
    } catch {
      // a failing speech queue counts as drained
    }
    // An interruption has returned to listening already; a newer turn owns the state now.
    if (turn.interrupted || turn.gen !== generation) return;
    services.listening.returnToListening();
  }

  function interruptTurn(): boolean {
    const turn = current;
    if (!turn || turn.interrupted) return false;
    if (turn.finished) return false;
    turn.interrupted = true;
    turn.abort.abort();
    turn.speech?.abort();
    return true;
  }

  return {
    runTalkTurn,
    prepareTurn,
    interruptTurn,
    getVoiceState: () => voiceState,
    setVoiceState,
    setTranscript: (t) => update({ transcript: t }),
    clearError: () => update({ errorKey: null }),
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    get generation() {
      return generation;
    },
    history: () => history,
    seedHistory(messages, shownReply) {
      history = messages.map((m) => ({ role: m.role, content: m.content }));
      if (shownReply !== undefined) update({ shownReply });
    },
    setInferenceMode: (m) => {
      inferenceMode = m;
    },
    setVoiceEmotion: (l) => {
      voiceEmotion = l;
      setBody({ color: emotionColor(l) });
    },
    setDesktopContext: (p) => {
      desktop = { ...desktop, ...p };
    },
    setTurnContextSource: (source) => {
      turnContextSource = source;
    },
    setMeetingTranscript: (t) => {
      meetingTranscript = t;
    },
    setPendingAttachment: (a) => {
      pendingAttachment = a;
    },
    setPendingFile: (f) => {
      pendingFile = f;
    },
    setDocumentTitles: (l) => {
      documentTitles = [...l];
    },
    setShapeCatalog: (l) => {
      shapeCatalog = [...l];
    },
    dismissNotice: (id) => update({ notices: snapshot.notices.filter((n) => n.id !== id) }),
    closeDocumentPanel: () => update({ documentPanelOpen: false }),
  };
}
