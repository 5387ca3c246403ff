// The meeting capture of the talk page, over the host's meeting commands and events: a live
// transcript while the host transcribes, the final transcript after the stop, and the notes
// made from it and saved as a "meeting" document.
//
// Every capture has its own event registrations, and the host tags each event with its capture
// id: a late event of an earlier capture is ignored. A capture the user dismissed stays
// dismissed. The final transcript is awaited for a bounded time; after that the notes are made
// from the live transcript. A capture the host ended by itself (the program quitting) makes
// its notes from its final transcript too, and the host is told once a capture's notes are
// settled, so that it waits for them before it closes. A capture that reported an error and
// ended without any text says that the meeting could not be transcribed.
//
// A meeting the host kept on the device because the program ended before its notes were
// stored (a service too slow at quit) comes back here: the page hands the host its hold key,
// the host answers each kept meeting's transcript once it is complete, and the page makes its
// notes and tells the host they are stored. While kept meetings remain, the key is handed over
// again now and then, so that they are done once the services answer.

import type { Clock, DocumentTitle } from '../turn';
import { fallbackMeetingTitle, PERMISSION_ERROR_TEXT, PERMISSION_FAILURE, wordCount } from './notes';

/** How long a stopped capture waits for the host's final transcript. */
export const FINAL_TRANSCRIPT_WAIT_MS = 45_000;

export const SEGMENT_EVENT = 'meeting_segment';
export const TRANSCRIPT_READY_EVENT = 'meeting_transcript_ready';
/** A stream or the recognition of a capture failed: {captureId, source, error}. */
export const CAPTURE_ERROR_EVENT = 'meeting_capture_error';
/** To the host: the notes of a capture are saved, failed or not due ({captureId}). */
export const NOTES_SETTLED_EVENT = 'meeting_notes_settled';
/** From the host: a kept meeting's complete transcript ({heldId, created, segments}). */
export const HELD_TRANSCRIPT_EVENT = 'meeting_held_transcript';
export const HOLD_KEY_COMMAND = 'plugin:meeting-capture|hold_key';
export const HELD_SAVED_COMMAND = 'plugin:meeting-capture|held_saved';
/** How long a start waits at most for the hold key to reach the host. */
const KEY_WAIT_MS = 3_000;
/** How long the page waits before it asks again for kept meetings that are not done. */
export const HELD_RETRY_MS = 60_000;

export interface MeetingSnapshot {
  isSupported: boolean;
  isCapturing: boolean;
  transcript: string;
  /** The last start or stop failure (not shown). */
  error: string | null;
  saving: boolean;
  saveFailed: boolean;
  savedId: string | null;
  /** The last capture reported an error and ended without any text. */
  failed: boolean;
}

export interface MeetingDeps {
  isShell(): boolean;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload: unknown): Promise<void>;
  authFetch(path: string, init?: RequestInit): Promise<Response>;
  clock: Clock;
  locale(): string;
  now(): Date;
  /** The held transcript, for the chat requests. */
  onTranscript(text: string): void;
  /** A saved meeting document, to go first in the page's document titles. */
  onDocumentSaved(entry: DocumentTitle): void;
  /** The key the host keeps unfinished meetings with (base64), or null when there is none. */
  holdKey?(): Promise<string | null>;
}

export interface MeetingCapture {
  getSnapshot(): MeetingSnapshot;
  subscribe(listener: () => void): () => void;
  startCapture(): Promise<void>;
  stopCapture(): Promise<boolean>;
  clearTranscript(): void;
  /** The meeting button: stop with notes while capturing, else a fresh capture. */
  pressButton(): Promise<void>;
  /** The pill: drops the transcript, and stops a running capture without notes. */
  dismiss(): Promise<void>;
  makeMeetingNotes(text: string): Promise<void>;
  /** Removes the event registrations (the page goes away). */
  dispose(): void;
}

interface Segment {
  speaker?: unknown;
  text?: unknown;
}

/** The transcript line of a segment; none for a segment without text. */
function line(segment: Segment): string | null {
  const text = segment.text == null ? '' : String(segment.text);
  if (!text.trim()) return null;
  return `${String(segment.speaker ?? '')}: ${text}`;
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

interface Live {
  /** The host's id of this capture (null when its answer named none). */
  id: number | null;
  offs: Array<() => void>;
  released: boolean;
  finalTimer: unknown;
  /** The page asked the host to stop it (else the host ended it by itself). */
  stopAsked: boolean;
  /** The host reported an error of this capture. */
  errored: boolean;
}

export function createMeetingCapture(deps: MeetingDeps): MeetingCapture {
  let snapshot: MeetingSnapshot = {
    isSupported: deps.isShell(),
    isCapturing: false,
    transcript: '',
    error: null,
    saving: false,
    saveFailed: false,
    savedId: null,
    failed: false,
  };
  let transcript = '';
  let notesWanted = false;
  let live: Live | null = null;
  const listeners = new Set<() => void>();

  function set(patch: Partial<MeetingSnapshot>): void {
    snapshot = { ...snapshot, ...patch };
    for (const l of [...listeners]) l();
  }

  function setTranscript(text: string): void {
    transcript = text;
    deps.onTranscript(text);
    set({ transcript: text });
  }

  function release(capture: Live | null): void {
    if (!capture) return;
    capture.released = true;
    if (capture.finalTimer !== null) deps.clock.clearTimeout(capture.finalTimer);
    capture.finalTimer = null;
    for (const off of capture.offs.splice(0)) off();
    if (live === capture) live = null;
  }

  function ours(capture: Live, payload: unknown): boolean {
    if (capture.released || live !== capture) return false;
    const id = (payload as { captureId?: unknown } | null)?.captureId;
    return capture.id === null || typeof id !== 'number' || id === capture.id;
  }

  function onSegment(capture: Live, payload: unknown): void {
    if (!ours(capture, payload)) return;
    const next = line(payload as Segment);
    if (next) setTranscript(transcript ? `${transcript}\n${next}` : next);
  }

  function onFinal(capture: Live, payload: unknown): void {
    if (!ours(capture, payload)) return;
    const segments = (payload as { segments?: unknown } | null)?.segments;
    const lines = Array.isArray(segments) ? segments.map((s) => line((s ?? {}) as Segment)) : [];
    const text = lines.filter((l): l is string => l !== null).join('\n');
    if (text) setTranscript(text);
    finish(capture);
  }

  function onError(capture: Live, payload: unknown): void {
    if (ours(capture, payload)) capture.errored = true;
  }

  /** Tells the host that this capture's notes need no more waiting. */
  function notesSettled(capture: Live): void {
    if (capture.id === null) return;
    deps.emit(NOTES_SETTLED_EVENT, { captureId: capture.id }).catch(() => {});
  }

  /**
   * The capture is over: registrations go, and the notes are made from the transcript when the
   * button asked for them or the host ended the capture by itself.
   */
  function finish(capture: Live): void {
    release(capture);
    set({ isCapturing: false, failed: capture.errored && !transcript.trim() });
    const due = notesWanted || !capture.stopAsked;
    void (due ? makeMeetingNotes(transcript) : Promise.resolve()).finally(() => notesSettled(capture));
  }

  function register(capture: Live, event: string, handler: (capture: Live, payload: unknown) => void): void {
    deps.listen(event, (payload) => handler(capture, payload)).then(
      (off) => {
        if (capture.released) off();
        else capture.offs.push(off);
      },
      () => {},
    );
  }

  // A start under way (the key wait, the host's answer): a second press in it starts nothing.
  let starting = false;

  async function startCapture(): Promise<void> {
    if (!deps.isShell() || snapshot.isCapturing || starting) return;
    starting = true;
    try {
      await beginCapture();
    } finally {
      starting = false;
    }
  }

  async function beginCapture(): Promise<void> {
    set({ error: null, failed: false });
    // The host must hold the key before a capture it may have to keep at a quit.
    await keyReady();
    let answer: unknown;
    try {
      // The speech key is the host's own configuration; the page never holds one.
      answer = await deps.invoke('start_meeting_capture', { googleSttKey: '' });
    } catch (failure) {
      const message = errorText(failure);
      if (PERMISSION_FAILURE.test(message)) {
        set({ error: PERMISSION_ERROR_TEXT });
        void deps.invoke('open_screen_recording_settings').catch(() => {});
      } else {
        set({ error: message });
      }
      return;
    }
    release(live);
    const id = (answer as { captureId?: unknown } | null)?.captureId;
    const capture: Live = {
      id: typeof id === 'number' ? id : null,
      offs: [],
      released: false,
      finalTimer: null,
      stopAsked: false,
      errored: false,
    };
    live = capture;
    register(capture, SEGMENT_EVENT, onSegment);
    register(capture, TRANSCRIPT_READY_EVENT, onFinal);
    register(capture, CAPTURE_ERROR_EVENT, onError);
    set({ isCapturing: true });
  }

  /** True when the host accepted the stop. */
  async function stopCapture(): Promise<boolean> {
    const capture = live;
    if (!deps.isShell() || !snapshot.isCapturing || !capture) return false;
    capture.stopAsked = true;
    try {
      await deps.invoke('stop_meeting_capture');
    } catch (failure) {
      set({ error: errorText(failure) });
      release(capture);
      set({ isCapturing: false });
      // Wanted notes are made by the button from the live transcript; it settles them.
      if (!notesWanted) notesSettled(capture);
      return false;
    }
    if (!capture.released && capture.finalTimer === null) {
      capture.finalTimer = deps.clock.setTimeout(() => {
        capture.finalTimer = null;
        if (live === capture) finish(capture);
      }, FINAL_TRANSCRIPT_WAIT_MS);
    }
    return true;
  }

  async function pressButton(): Promise<void> {
    if (snapshot.isCapturing) {
      notesWanted = true;
      const capture = live;
      const stopped = await stopCapture();
      if (!stopped) {
        await makeMeetingNotes(transcript);
        if (capture) notesSettled(capture);
      }
      return;
    }
    setTranscript('');
    set({ savedId: null });
    await startCapture();
  }

  async function dismiss(): Promise<void> {
    notesWanted = false;
    setTranscript('');
    set({ savedId: null, saveFailed: false, failed: false });
    const capture = live;
    if (!snapshot.isCapturing || !capture) return;
    // The dismissed capture's final transcript must not bring the text back.
    capture.stopAsked = true;
    release(capture);
    set({ isCapturing: false });
    notesSettled(capture);
    await deps.invoke('stop_meeting_capture').catch(() => {});
  }

  /** Makes the notes of `text` and stores them as a document: its id and title, or null. */
  async function saveNotes(text: string, when: Date): Promise<DocumentTitle | null> {
    const trimmed = text.trim();
    let content = trimmed;
    let title = fallbackMeetingTitle(deps.locale(), when);
    const notes = await deps.authFetch('/api/meeting-notes', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ transcript: text }),
    });
    if (notes.ok) {
      const answer = (await notes.json().catch(() => null)) as { combined?: unknown; title?: unknown } | null;
      if (typeof answer?.combined === 'string' && answer.combined) content = answer.combined;
      if (typeof answer?.title === 'string' && answer.title) title = answer.title;
    }
    const saved = await deps.authFetch('/api/documents', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        title,
        doc_type: 'meeting',
        content,
        metadata: { word_count: wordCount(text), platform: 'screen_share' },
      }),
    });
    const doc = saved.ok ? ((await saved.json().catch(() => null)) as { id?: unknown } | null) : null;
    const id = doc?.id;
    if (typeof id !== 'string' && typeof id !== 'number') return null;
    const entry: DocumentTitle = { id: String(id), title, type: 'meeting' };
    deps.onDocumentSaved(entry);
    return entry;
  }

  async function makeMeetingNotes(text: string): Promise<void> {
    if (!text.trim()) return;
    notesWanted = false;
    set({ saving: true, saveFailed: false });
    try {
      const entry = await saveNotes(text, deps.now());
      if (entry) set({ savedId: entry.id });
      else set({ saveFailed: true });
    } catch {
      set({ saveFailed: true });
    } finally {
      set({ saving: false });
    }
  }

  // ---- Meetings the host kept at a quit.

  let disposed = false;
  let keyHanded: Promise<void> = Promise.resolve();
  let retryTimer: unknown = null;
  let heldOff: (() => void) | null = null;
  /** Kept meetings whose notes are being made, and those stored in this page's life. */
  const heldBusy = new Set<string>();
  const heldStored = new Set<string>();

  async function onHeld(payload: unknown): Promise<void> {
    const held = (payload ?? {}) as { heldId?: unknown; created?: unknown; segments?: unknown };
    const id = held.heldId;
    if (typeof id !== 'string' || heldBusy.has(id)) return;
    heldBusy.add(id);
    try {
      if (!heldStored.has(id)) {
        const segments = Array.isArray(held.segments) ? held.segments : [];
        const text = segments
          .map((s) => line((s ?? {}) as Segment))
          .filter((l): l is string => l !== null)
          .join('\n');
        const when = typeof held.created === 'number' && held.created > 0 ? new Date(held.created * 1000) : deps.now();
        // A meeting without any words has no notes to wait for.
        if (text && !(await saveNotes(text, when).catch(() => null))) return;
        heldStored.add(id);
      }
      await deps.invoke(HELD_SAVED_COMMAND, { heldId: id });
    } catch {
      // Told again at the next hand-over.
    } finally {
      heldBusy.delete(id);
    }
  }

  /** Hands the key over; resolves once the host has been given it (not when it answers). */
  function handOverKey(): Promise<void> {
    const holdKey = deps.holdKey;
    if (!holdKey || disposed) return Promise.resolve();
    return holdKey().then(
      (key) => {
        if (!key || disposed) return;
        // The host answers once it has transcribed what it kept as far as it could.
        void deps.invoke(HOLD_KEY_COMMAND, { key }).then(
          (answer) => {
            const left = (answer as { held?: unknown } | null)?.held;
            if (typeof left === 'number' && left > 0 && !disposed && retryTimer === null) {
              retryTimer = deps.clock.setTimeout(() => {
                retryTimer = null;
                keyHanded = handOverKey();
              }, HELD_RETRY_MS);
            }
          },
          () => {},
        );
      },
      () => {},
    );
  }

  /** Waits for the key's hand-over, at most KEY_WAIT_MS. */
  async function keyReady(): Promise<void> {
    let timer: unknown = null;
    await Promise.race([keyHanded, new Promise<void>((resolve) => (timer = deps.clock.setTimeout(resolve, KEY_WAIT_MS)))]);
    if (timer !== null) deps.clock.clearTimeout(timer);
  }

  if (deps.isShell() && deps.holdKey) {
    deps.listen(HELD_TRANSCRIPT_EVENT, (payload) => void onHeld(payload)).then(
      (off) => {
        if (disposed) off();
        else heldOff = off;
      },
      () => {},
    );
    keyHanded = handOverKey();
  }

  function dispose(): void {
    disposed = true;
    release(live);
    heldOff?.();
    heldOff = null;
    if (retryTimer !== null) deps.clock.clearTimeout(retryTimer);
    retryTimer = null;
  }

  return {
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    startCapture,
    stopCapture,
    clearTranscript: () => setTranscript(''),
    pressButton,
    dismiss,
    makeMeetingNotes,
    dispose,
  };
}
