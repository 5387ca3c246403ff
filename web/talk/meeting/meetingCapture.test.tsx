import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit, invoke, listen } from '../../shell/bridge';
import { installFakeBridge, uninstallFakeBridge, type FakeAnswer, type FakeHostRecord } from '../../shell/bridge/fake';
import { realClock, type DocumentTitle } from '../turn';
import {
  createMeetingCapture,
  FINAL_TRANSCRIPT_WAIT_MS,
  HELD_RETRY_MS,
  HELD_SAVED_COMMAND,
  HELD_TRANSCRIPT_EVENT,
  HOLD_KEY_COMMAND,
  NOTES_SETTLED_EVENT,
} from './meetingCapture';
import { MeetingPill } from './MeetingPill';
import { fallbackMeetingTitle } from './notes';

// The meeting capture over the bridge's fake: the host's answers and events, recorded backend
// posts for the notes and the document, the pill rendered for real.

let host: FakeHostRecord;

interface Options {
  answers?: Record<string, FakeAnswer>;
  notes?: (body: unknown) => Response | Promise<Response>;
  document?: (body: unknown) => Response | Promise<Response>;
  /** The page's hold key for meetings the host kept (none: no hand-over at all). */
  holdKey?: string | null;
}

function setup(options: Options = {}) {
  let nextId = 1;
  host = installFakeBridge({
    answers: { stop_meeting_capture: { value: null }, open_screen_recording_settings: { value: null }, ...options.answers },
  });
  const posts: { path: string; body: unknown }[] = [];
  const authFetch = vi.fn(async (path: string, init?: RequestInit) => {
    const body = JSON.parse(String(init?.body)) as unknown;
    posts.push({ path, body });
    if (path === '/api/meeting-notes') return options.notes ? options.notes(body) : Response.json({ combined: 'NOTES', title: 'Weekly sync' });
    return options.document ? options.document(body) : Response.json({ id: `d${nextId++}` }, { status: 201 });
  });
  const held: string[] = [];
  const saved: DocumentTitle[] = [];
  const capture = createMeetingCapture({
    isShell: () => true,
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, (e) => handler(e.payload)),
    emit: (event, payload) => emit(event, payload),
    authFetch,
    clock: realClock,
    locale: () => 'de',
    now: () => new Date(2026, 11, 15, 12),
    onTranscript: (text) => held.push(text),
    onDocumentSaved: (entry) => saved.push(entry),
    ...('holdKey' in options ? { holdKey: () => Promise.resolve(options.holdKey ?? null) } : {}),
  });
  let id = 0;
  /** Starts a capture the host answers with the next capture id. */
  const start = async () => {
    id += 1;
    host.answer('start_meeting_capture', { value: { captureId: id } });
    await capture.pressButton();
    await vi.advanceTimersByTimeAsync(0);
    return id;
  };
  const segment = (captureId: number, speaker: string, text: string) =>
    host.deliver('meeting_segment', { speaker, text, timestamp: 1, captureId });
  const final = (captureId: number, segments: { speaker: string; text: string }[]) =>
    host.deliver('meeting_transcript_ready', { segments: segments.map((s) => ({ ...s, timestamp: 1 })), captureId });
  const failure = (captureId: number) =>
    host.deliver('meeting_capture_error', { captureId, source: 'mic', error: 'Speech recognition failed: 500 Internal Server Error' });
  const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
  /** The captures whose notes the page told the host are settled. */
  const settled = () => host.emitted.filter((e) => e.event === NOTES_SETTLED_EVENT).map((e) => e.payload);
  return { capture, posts, held, saved, start, segment, final, failure, flush, settled, snap: () => capture.getSnapshot() };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  uninstallFakeBridge();
});

describe('a capture', () => {
  it('starts once for a second press while the first start waits for the host', async () => {
    const t = setup();
    host.answer('start_meeting_capture', { value: { captureId: 1 } });
    const first = t.capture.pressButton();
    await t.capture.pressButton();
    await first;
    await t.flush();
    expect(host.calls.filter((c) => c.cmd === 'start_meeting_capture')).toHaveLength(1);
    expect(t.snap().isCapturing).toBe(true);
  });

  it('starts without a key of its own and holds the live transcript', async () => {
    const t = setup();
    const id = await t.start();
    expect(host.calls.find((c) => c.cmd === 'start_meeting_capture')?.args).toEqual({ googleSttKey: '' });
    expect(t.snap().isCapturing).toBe(true);
    t.segment(id, 'You', 'hello');
    t.segment(id, 'Them', 'hi there');
    expect(t.snap().transcript).toBe('You: hello\nThem: hi there');
    expect(t.held.at(-1)).toBe('You: hello\nThem: hi there');
  });

  it('three meetings in a row each register exactly one pair of listeners and append each segment once', async () => {
    const t = setup();
    for (let meeting = 1; meeting <= 3; meeting++) {
      const id = await t.start();
      expect([host.listeners('meeting_segment'), host.listeners('meeting_transcript_ready')]).toEqual([1, 1]);
      t.segment(id, 'You', `line ${meeting}`);
      expect(t.snap().transcript).toBe(`You: line ${meeting}`);
      await t.capture.pressButton();
      t.final(id, []);
      await vi.advanceTimersByTimeAsync(0);
      expect(t.snap().isCapturing).toBe(false);
    }
    expect(t.posts.filter((p) => p.path === '/api/documents')).toHaveLength(3);
  });

  it.each<[string, { speaker: string; text: string }[], string]>([
    ['the final list replaces the live one, in its own order', [{ speaker: 'Them', text: 'b' }, { speaker: 'You', text: 'a' }, { speaker: 'You', text: 'c' }], 'Them: b\nYou: a\nYou: c'],
    ['an empty final list keeps the live one', [], 'You: a\nThem: b'],
  ])('%s, and the notes are made from the result', async (_n, segments, expected) => {
    const t = setup();
    const id = await t.start();
    t.segment(id, 'You', 'a');
    t.segment(id, 'Them', 'b');
    await t.capture.pressButton();
    expect(t.snap().isCapturing).toBe(true);
    expect(t.posts).toEqual([]);
    t.final(id, segments);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.snap().transcript).toBe(expected);
    expect(t.posts[0]).toEqual({ path: '/api/meeting-notes', body: { transcript: expected } });
  });

  it('a meeting too short for any segment still gets notes from the final transcript', async () => {
    const t = setup();
    const id = await t.start();
    await t.capture.pressButton();
    t.final(id, [{ speaker: 'You', text: 'quick one' }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.posts.map((p) => p.path)).toEqual(['/api/meeting-notes', '/api/documents']);
    expect(t.saved).toEqual([{ id: 'd1', title: 'Weekly sync', type: 'meeting' }]);
    expect(t.snap().savedId).toBe('d1');
  });

  it('a capture the host ends by itself (quitting) makes its notes, and the host hears once they are saved', async () => {
    let answerDocument: (r: Response) => void = () => {};
    const t = setup({ document: () => new Promise<Response>((resolve) => (answerDocument = resolve)) });
    const id = await t.start();
    t.segment(id, 'You', 'before the quit');
    t.final(id, [{ speaker: 'You', text: 'before the quit' }, { speaker: 'Them', text: 'the last piece' }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.posts[0]).toEqual({ path: '/api/meeting-notes', body: { transcript: 'You: before the quit\nThem: the last piece' } });
    expect(t.settled()).toEqual([]);
    answerDocument(Response.json({ id: 'd7' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(t.snap().savedId).toBe('d7');
    expect(t.settled()).toEqual([{ captureId: id }]);
  });

  it('every way a capture ends tells the host its notes are settled, once', async () => {
    const t = setup();
    const dismissed = await t.start();
    await t.capture.dismiss();
    expect(t.settled()).toEqual([{ captureId: dismissed }]);
    const stopped = await t.start();
    await t.capture.pressButton();
    t.final(stopped, []);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.settled()).toEqual([{ captureId: dismissed }, { captureId: stopped }]);
    host.answer('stop_meeting_capture', { error: 'The sound server stopped answering' });
    const failed = await t.start();
    t.segment(failed, 'You', 'words');
    await t.capture.pressButton();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.posts.at(-1)?.path).toBe('/api/documents');
    expect(t.settled()).toEqual([{ captureId: dismissed }, { captureId: stopped }, { captureId: failed }]);
  });

  it('segments without text add no line', async () => {
    const t = setup();
    const id = await t.start();
    t.segment(id, 'Them', '');
    t.segment(id, 'Them', '  ');
    t.segment(id, 'You', 'hello');
    expect(t.snap().transcript).toBe('You: hello');
    await t.capture.pressButton();
    t.final(id, [{ speaker: 'Them', text: ' ' }, { speaker: 'You', text: 'hello' }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.snap().transcript).toBe('You: hello');
  });

  it('a late event of an earlier capture is ignored by the next one', async () => {
    const t = setup();
    const first = await t.start();
    await t.capture.dismiss();
    const second = await t.start();
    t.segment(first, 'Them', 'old words');
    t.final(first, [{ speaker: 'Them', text: 'old words' }]);
    t.segment(second, 'You', 'new words');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.snap()).toMatchObject({ isCapturing: true, transcript: 'You: new words' });
  });

  it('a final transcript that never comes: after the wait the notes are made from the live one', async () => {
    const t = setup();
    const id = await t.start();
    t.segment(id, 'You', 'still here');
    await t.capture.pressButton();
    await vi.advanceTimersByTimeAsync(FINAL_TRANSCRIPT_WAIT_MS - 1);
    expect(t.snap().isCapturing).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.snap().isCapturing).toBe(false);
    expect(t.posts[0]?.body).toEqual({ transcript: 'You: still here' });
    expect([host.listeners('meeting_segment'), host.listeners('meeting_transcript_ready')]).toEqual([0, 0]);
  });

  it('a failed stop makes the notes at once from the live transcript', async () => {
    const t = setup({ answers: { stop_meeting_capture: { error: 'poisoned lock: another task failed inside' } } });
    const id = await t.start();
    t.segment(id, 'You', 'words');
    await t.capture.pressButton();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.snap()).toMatchObject({ isCapturing: false, error: 'poisoned lock: another task failed inside' });
    expect(t.posts[0]?.body).toEqual({ transcript: 'You: words' });
    expect(host.listeners('meeting_segment')).toBe(0);
  });

  it.each<[string, string, string, boolean]>([
    ['a permission failure', 'Screen recording permission denied', 'Screen recording permission required. Open System Settings to grant access.', true],
    ['"screen" and "record" one character apart', 'screen_recorder missing', 'Screen recording permission required. Open System Settings to grant access.', true],
    ['any other failure', 'No default input device', 'No default input device', false],
  ])('%s at start is recorded, and only a permission opens the settings', async (_n, error, recorded, opens) => {
    const t = setup({ answers: { start_meeting_capture: { error } } });
    await t.capture.pressButton();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.snap()).toMatchObject({ isCapturing: false, error: recorded });
    expect(host.calls.some((c) => c.cmd === 'open_screen_recording_settings')).toBe(opens);
    expect(host.listeners('meeting_segment')).toBe(0);
  });
});

describe('the notes', () => {
  it('a non-OK notes answer saves the bare transcript under the dated title; counts are runs of non-space', async () => {
    const t = setup({ notes: () => new Response('busy', { status: 503 }) });
    await t.capture.makeMeetingNotes('  You: one two\nThem:   three  ');
    expect(t.posts[1]).toEqual({
      path: '/api/documents',
      body: {
        title: fallbackMeetingTitle('de', new Date(2026, 11, 15, 12)),
        doc_type: 'meeting',
        content: 'You: one two\nThem:   three',
        metadata: { word_count: 5, platform: 'screen_share' },
      },
    });
    expect(fallbackMeetingTitle('de', new Date(2026, 11, 15, 12))).toBe('Meeting — 15. Dez. 2026');
    expect(fallbackMeetingTitle('en', new Date(2026, 11, 15, 12))).toBe('Meeting — Dec 15, 2026');
  });

  it.each<[string, Options]>([
    ['a network failure of the notes request', { notes: () => Promise.reject(new TypeError('Failed to fetch')) }],
    ['a refused document', { document: () => new Response('no', { status: 500 }) }],
    ['a document answer without an id', { document: () => Response.json({ ok: true }) }],
  ])('%s counts as a failed save and keeps the transcript', async (_n, options) => {
    const t = setup(options);
    const id = await t.start();
    t.segment(id, 'You', 'keep me');
    await t.capture.pressButton();
    t.final(id, []);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.snap()).toMatchObject({ saveFailed: true, saving: false, savedId: null, transcript: 'You: keep me' });
    expect(t.saved).toEqual([]);
  });

  it('a blank transcript makes no document', async () => {
    const t = setup();
    await t.capture.makeMeetingNotes(' \n ');
    expect(t.posts).toEqual([]);
  });
});

describe('the pill', () => {
  const renderPill = (t: ReturnType<typeof setup>) =>
    render(
      <MemoryRouter>
        <MeetingPill capture={t.capture} />
      </MemoryRouter>,
    );

  it('follows the capture: transcribing, saving, saved with a link, dismissed', async () => {
    let answerDocument: (r: Response) => void = () => {};
    const t = setup({ document: () => new Promise<Response>((resolve) => (answerDocument = resolve)) });
    renderPill(t);
    expect(screen.queryByTestId('meeting-pill')).toBeNull();
    const id = await act(() => t.start());
    expect(screen.getByTestId('meeting-pill').textContent).toBe('Transcribing…');
    act(() => t.segment(id, 'You', 'one two\nthree'));
    await act(() => t.capture.pressButton());
    expect(screen.getByTestId('meeting-pill').textContent).toBe('Transcribing…');
    act(() => t.final(id, []));
    await t.flush();
    // The pill splits at single spaces: the line feed does not part "two" and "three".
    expect(screen.getByTestId('meeting-pill').textContent).toBe('Saving transcript (3 words)…');
    expect((t.posts[1]?.body as { metadata: unknown }).metadata).toEqual({ word_count: 4, platform: 'screen_share' });
    await act(async () => {
      answerDocument(Response.json({ id: 'd9' }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByRole('link').getAttribute('href')).toBe('/documents/d9');
    expect(screen.getByTestId('meeting-pill').textContent).toBe('Transcript saved to Documents');
    fireEvent.click(screen.getByTitle('Close'));
    await t.flush();
    expect(screen.queryByTestId('meeting-pill')).toBeNull();
    expect(t.held.at(-1)).toBe('');
  });

  it('a dismissed capture stops without notes and its final transcript does not bring it back', async () => {
    const t = setup();
    renderPill(t);
    const id = await act(() => t.start());
    act(() => t.segment(id, 'Them', 'private'));
    fireEvent.click(screen.getByTestId('meeting-pill'));
    await t.flush();
    expect(host.calls.filter((c) => c.cmd === 'stop_meeting_capture')).toHaveLength(1);
    act(() => t.final(id, [{ speaker: 'Them', text: 'private' }]));
    await t.flush();
    expect(screen.queryByTestId('meeting-pill')).toBeNull();
    expect(t.snap()).toMatchObject({ isCapturing: false, transcript: '' });
    expect(t.posts).toEqual([]);
  });

  it('a capture whose errors left no text says it could not be transcribed; with some text the notes are made', async () => {
    const t = setup();
    renderPill(t);
    const id = await act(() => t.start());
    act(() => t.failure(id));
    expect(screen.getByTestId('meeting-pill').textContent).toBe('Transcribing…');
    await act(() => t.capture.pressButton());
    act(() => t.final(id, []));
    await t.flush();
    expect(screen.getByTestId('meeting-pill').textContent).toBe('The meeting could not be transcribed — tap to dismiss');
    expect(t.posts).toEqual([]);
    fireEvent.click(screen.getByTestId('meeting-pill'));
    await t.flush();
    expect(screen.queryByTestId('meeting-pill')).toBeNull();

    const partly = await act(() => t.start());
    act(() => t.failure(partly));
    act(() => t.segment(partly, 'You', 'one piece came through'));
    await act(() => t.capture.pressButton());
    act(() => t.final(partly, []));
    await t.flush();
    expect(t.snap().failed).toBe(false);
    expect(t.posts.map((p) => p.path)).toEqual(['/api/meeting-notes', '/api/documents']);
  });

  it('a failed save reads so, and a tap dismisses it', async () => {
    const t = setup({ document: () => new Response('', { status: 500 }) });
    renderPill(t);
    const id = await act(() => t.start());
    act(() => t.segment(id, 'You', 'hello'));
    await act(() => t.capture.pressButton());
    act(() => t.final(id, []));
    await t.flush();
    expect(screen.getByTestId('meeting-pill').textContent).toBe('Save failed — tap to dismiss');
    fireEvent.click(screen.getByTestId('meeting-pill'));
    await t.flush();
    expect(screen.queryByTestId('meeting-pill')).toBeNull();
  });
});

describe('meetings the host kept at a quit', () => {
  const kept = (heldId: string, segments: { speaker: string; text: string }[]) =>
    host.deliver(HELD_TRANSCRIPT_EVENT, { heldId, created: 1_765_800_000, segments: segments.map((s) => ({ ...s, timestamp: 1 })) });
  const keptAnswers = (held: number) => ({
    [HOLD_KEY_COMMAND]: { value: { held } },
    [HELD_SAVED_COMMAND]: { value: null },
  });

  it('get the key before any capture starts, become notes once, and are dropped by the host once stored', async () => {
    const t = setup({ holdKey: 'KEY', answers: keptAnswers(1) });
    await t.flush();
    await t.start();
    expect(host.calls.map((c) => c.cmd).slice(0, 2)).toEqual([HOLD_KEY_COMMAND, 'start_meeting_capture']);
    expect(host.calls[0]?.args).toEqual({ key: 'KEY' });
    kept('h1', [{ speaker: 'You', text: 'hello' }, { speaker: 'Them', text: '\u00a0' }]);
    await t.flush();
    expect(t.posts[0]).toEqual({ path: '/api/meeting-notes', body: { transcript: 'You: hello' } });
    expect(t.saved).toEqual([{ id: 'd1', title: 'Weekly sync', type: 'meeting' }]);
    expect(host.calls.filter((c) => c.cmd === HELD_SAVED_COMMAND).map((c) => c.args)).toEqual([{ heldId: 'h1' }]);
    // Told again (the host had not heard): no second document.
    kept('h1', [{ speaker: 'You', text: 'hello' }]);
    await t.flush();
    expect(t.posts.filter((p) => p.path === '/api/documents')).toHaveLength(1);
    expect(host.calls.filter((c) => c.cmd === HELD_SAVED_COMMAND)).toHaveLength(2);
    // The live capture's own state is not touched.
    expect(t.snap().savedId).toBeNull();
  });

  it('stay kept while their notes cannot be stored, and the key is handed over again later', async () => {
    const t = setup({ holdKey: 'KEY', answers: keptAnswers(1), document: () => new Response('', { status: 503 }) });
    await t.flush();
    kept('h2', [{ speaker: 'You', text: 'budget' }]);
    await t.flush();
    expect(t.posts.map((p) => p.path)).toEqual(['/api/meeting-notes', '/api/documents']);
    expect(host.calls.some((c) => c.cmd === HELD_SAVED_COMMAND)).toBe(false);
    expect(host.calls.filter((c) => c.cmd === HOLD_KEY_COMMAND)).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(HELD_RETRY_MS));
    expect(host.calls.filter((c) => c.cmd === HOLD_KEY_COMMAND)).toHaveLength(2);
  });

  it('are not asked for again once none is left, nor without a key, nor after the page goes', async () => {
    const done = setup({ holdKey: 'KEY', answers: keptAnswers(0) });
    await done.flush();
    await act(() => vi.advanceTimersByTimeAsync(HELD_RETRY_MS * 2));
    expect(host.calls.filter((c) => c.cmd === HOLD_KEY_COMMAND)).toHaveLength(1);
    done.capture.dispose();
    uninstallFakeBridge();

    const signedOut = setup({ holdKey: null, answers: keptAnswers(1) });
    await signedOut.flush();
    expect(host.calls.some((c) => c.cmd === HOLD_KEY_COMMAND)).toBe(false);
    signedOut.capture.dispose();
    uninstallFakeBridge();

    const gone = setup({ holdKey: 'KEY', answers: keptAnswers(1) });
    await gone.flush();
    gone.capture.dispose();
    expect(host.listeners(HELD_TRANSCRIPT_EVENT)).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(HELD_RETRY_MS * 2));
    expect(host.calls.filter((c) => c.cmd === HOLD_KEY_COMMAND)).toHaveLength(1);
  });
});
