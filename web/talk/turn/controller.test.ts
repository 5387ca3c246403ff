import { describe, expect, it, vi } from 'vitest';
import { createTalkController } from './controller';
import { data, fakeServices, PushStream, settle, sseResponse } from './testKit';
import type { VoiceState } from './types';

/** A controller whose voice-state changes are recorded; returnToListening sets "listening". */
function setup(handler: Parameters<typeof fakeServices>[0], overrides: Parameters<typeof fakeServices>[1] = {}) {
  const kit = fakeServices(handler, overrides);
  const controller = createTalkController(kit.services);
  kit.listening.returnToListening.mockImplementation(() => controller.setVoiceState('listening'));
  const states: VoiceState[] = [];
  controller.subscribe(() => {
    const vs = controller.getSnapshot().voiceState;
    if (states.at(-1) !== vs) states.push(vs);
  });
  return { ...kit, controller, states };
}

/** Runs a turn to its end, releasing each speech queue as soon as it exists. */
async function turnToEnd(t: ReturnType<typeof setup>, text: string) {
  const run = t.controller.runTalkTurn(text);
  for (let i = 0; i < 50 && t.speech.turns.length === 0; i++) await settle(2);
  await settle();
  for (const s of t.speech.turns) s.release();
  await run;
}

describe('a completed turn', () => {
  it('streams, acts on tags and actions, stores, and hands back to listening in order', async () => {
    const shell = { isShell: () => true, emit: vi.fn(async () => {}) };
    const t = setup(
      () =>
        sseResponse([
          ': comment\n',
          data({ text: 'Sure! [emotion:warm]Here is a [sha' }),
          data({ text: 'pe:heart] heart.' }),
          'data: not json\n',
          data({ action: 'open_url', url: 'javascript:alert(1)' }),
          data({ action: 'open_url', url: 'https://example.org/x' }),
          data({ action: 'launch_missiles' }),
          data({ action: 'copy_to_clipboard', content: 'copied text' }),
          data({ error: 'minor' }),
          data({ profile_updates: [{ key: '__proto__', value: 'x' }, { key: 'name', value: 'Ana' }, { key: 'bio', value: 'y'.repeat(5000) }] }),
          'data: [DONE]\n',
          data({ text: 'never shown' }),
        ]),
      { host: shell },
    );
    t.signIn();
    await turnToEnd(t, 'draw me a heart');

    const snap = t.controller.getSnapshot();
    expect(snap.shownReply).toBe('Sure! Here is a heart.');
    expect(snap.body.shape).toBe('heart');
    expect(snap.body.color).toEqual([0.38, 0.1, 0.02]);
    expect(t.states).toEqual(['thinking', 'speaking', 'listening']);
    expect(t.speech.turns[0]!.pushed.join('')).toBe('Sure! Here is a heart.');
    expect(t.speech.turns[0]!.flushed).toBe(true);

    expect(t.services.openUrl).toHaveBeenCalledTimes(1);
    expect(t.services.openUrl).toHaveBeenCalledWith('https://example.org/x');
    expect(t.services.writeClipboard).toHaveBeenCalledWith('copied text');
    expect(snap.notices.map((n) => n.kind)).toEqual(['openedLink', 'copied']);
    expect(t.memory.setProfileField.mock.calls).toEqual([['name', 'Ana']]);

    expect(t.memory.saveExchange).toHaveBeenCalledWith('sess-1', 'draw me a heart', 'Sure! Here is a heart.');
    expect(t.memory.saveEmbedding).toHaveBeenCalledWith('ex-1', 'draw me a heart\nSure! Here is a heart.', [0.1, 0.2]);
    expect(t.memory.scheduleSyncContextPush).toHaveBeenCalled();
    expect(t.memory.extractMemory).toHaveBeenCalledWith('draw me a heart', 'Sure! Here is a heart.');
    expect(shell.emit).toHaveBeenCalledWith('vora://response', 'Sure! Here is a heart.');
    expect(t.controller.history()).toEqual([
      { role: 'user', content: 'draw me a heart' },
      { role: 'assistant', content: 'Sure! Here is a heart.' },
    ]);
    expect(t.listening.stopListening).toHaveBeenCalled();
    expect(t.listening.returnToListening).toHaveBeenCalledTimes(1);
    expect(t.requests[0]).toMatchObject({ path: '/api/talk', body: { provider: 'google' } });
  });

  it('reads memory in order and builds the contexts', async () => {
    const order: string[] = [];
    const t = setup(() => sseResponse(['data: [DONE]\n']));
    t.memory.recentExchanges.mockImplementation(async () => {
      order.push('recent');
      return [{ userMessage: 'u', assistantMessage: 'a' }];
    });
    t.memory.buildPatternContext.mockImplementation(async () => {
      order.push('pattern');
      return 'P';
    });
    t.memory.wantsRecall.mockReturnValue(true);
    t.memory.recallSimilar.mockImplementation(async () => {
      order.push('recall');
      return ['moment'];
    });
    t.memory.getProfile.mockImplementation(async () => {
      order.push('profile');
      return { name: 'Ana' };
    });
    await turnToEnd(t, 'remember when we talked');
    expect(order).toEqual(['recent', 'pattern', 'recall', 'profile']);
    expect(t.requests[0]!.body).toMatchObject({
      memoryContext: '[Recent conversations:\n  User: u\n  Vora: a\n]',
      semanticContext: '  1. moment',
      patternContext: 'P',
      profile: { name: 'Ana' },
    });
    expect(t.requests[0]!.path).toBe('/api/talk-free');
    expect(t.requests[0]!.body).not.toHaveProperty('provider');
  });

  it('a reply made only of tags is stored empty and not announced', async () => {
    const shell = { isShell: () => true, emit: vi.fn(async () => {}) };
    const t = setup(() => sseResponse([data({ text: '[shape:cube][anim:pulse]' }), 'data: [DONE]\n']), { host: shell });
    await turnToEnd(t, 'cube');
    expect(t.controller.getSnapshot().shownReply).toBe('');
    expect(t.controller.getSnapshot().body).toMatchObject({ shape: 'cube', animation: 'pulse' });
    expect(t.memory.saveExchange).toHaveBeenCalledWith('sess-1', 'cube', '');
    expect(shell.emit).not.toHaveBeenCalled();
  });
});

describe('memory read while the words are recognised', () => {
  /** Memory whose answers say when they were read (the number of reads so far). */
  function counting(t: ReturnType<typeof setup>) {
    let reads = 0;
    t.memory.recentExchanges.mockImplementation(async () => [{ userMessage: `u${++reads}`, assistantMessage: 'a' }]);
    t.memory.buildPatternContext.mockImplementation(async () => `P${reads}`);
    t.memory.getProfile.mockImplementation(async () => ({ read: reads }));
  }
  const sent = (t: ReturnType<typeof setup>, i: number) => t.requests.filter((r) => r.path === '/api/talk-free')[i]!.body;

  it('a turn that follows prepareTurn sends what was read then and reads nothing again but recall', async () => {
    const t = setup(() => sseResponse(['data: [DONE]\n']));
    counting(t);
    t.memory.wantsRecall.mockReturnValue(true);
    t.memory.recallSimilar.mockImplementation(async () => ['moment']);
    t.controller.prepareTurn();
    await settle();
    await turnToEnd(t, 'remember when we talked');
    expect(t.memory.recentExchanges).toHaveBeenCalledTimes(1);
    expect(t.memory.getProfile).toHaveBeenCalledTimes(1);
    expect(t.memory.recallSimilar).toHaveBeenCalledTimes(1);
    expect(sent(t, 0)).toMatchObject({
      memoryContext: '[Recent conversations:\n  User: u1\n  Vora: a\n]',
      patternContext: 'P1',
      profile: { read: 1 },
      semanticContext: '  1. moment',
    });
  });

  it.each([
    ['the turn before used that read', async (t: ReturnType<typeof setup>) => void (await turnToEnd(t, 'first'))],
    ['it is too old', async (t: ReturnType<typeof setup>) => void t.clock.advance(30_001)],
  ])('reads again when %s', async (_name, between) => {
    const t = setup(() => sseResponse(['data: [DONE]\n']));
    counting(t);
    t.controller.prepareTurn();
    await settle();
    await between(t);
    await turnToEnd(t, 'hello');
    expect(sent(t, t.requests.length - 1)).toMatchObject({ profile: { read: t.memory.recentExchanges.mock.calls.length } });
    expect(t.memory.recentExchanges.mock.calls.length).toBeGreaterThan(1);
  });

  it("the desktop's part of the turn is read beside memory, not after it", async () => {
    const t = setup(() => sseResponse(['data: [DONE]\n']));
    let release!: () => void;
    t.memory.recentExchanges.mockImplementation(() => new Promise((r) => (release = () => r([]))));
    const source = vi.fn(async () => ({ clipboardText: 'copied' }));
    t.controller.setTurnContextSource(source);
    t.signIn(); // the free endpoint never gets the desktop
    const run = t.controller.runTalkTurn('hello');
    await settle();
    expect(source).toHaveBeenCalledWith('hello');
    release();
    for (let i = 0; i < 50 && t.speech.turns.length === 0; i++) await settle(2);
    for (const s of t.speech.turns) s.release();
    await run;
    expect(t.requests[0]!.body).toMatchObject({ clipboardText: 'copied' });
  });

  it('nothing is read ahead while a turn is under way', async () => {
    const stream = new PushStream();
    const t = setup(() => new Response(stream.stream, { status: 200 }));
    const first = t.controller.runTalkTurn('first');
    await settle();
    t.controller.prepareTurn();
    expect(t.memory.recentExchanges).toHaveBeenCalledTimes(1);
    stream.write('data: [DONE]\n');
    stream.close();
    for (let i = 0; i < 50 && t.speech.turns.length === 0; i++) await settle(2);
    for (const s of t.speech.turns) s.release();
    await first;
  });
});

describe('the web push of a finished reply', () => {
  it.each<[string, boolean, string | null, boolean, boolean]>([
    ['hidden page with a subscription, signed in', true, 'https://push.example/abc', true, true],
    ['hidden page with a subscription, signed out', true, 'https://push.example/abc', false, false],
    ['hidden page without a subscription', true, null, true, false],
    ['visible page', false, 'https://push.example/abc', true, false],
  ])('%s', async (_n, hidden, endpoint, signedIn, sent) => {
    const t = setup(
      (path) => (path === '/api/push/notify' ? new Response('', { status: 202 }) : sseResponse([data({ text: 'Done [1] and [emotion:calm]dusted.' }), 'data: [DONE]\n'])),
      { pageHidden: () => hidden, pushEndpoint: async () => endpoint, accessToken: () => (signedIn ? 'tok' : null) },
    );
    await turnToEnd(t, 'finish');
    await settle();
    const push = t.requests.filter((r) => r.path === '/api/push/notify');
    // The page names no target: the backend notifies the signed-in user's own subscriptions.
    expect(push).toEqual(sent ? [{ path: '/api/push/notify', body: { body: 'Done  and dusted.' } }] : []);
  });
});

describe('the turn context source', () => {
  it('is read with the turn text and overrides the held values in that request only', async () => {
    const t = setup(() => sseResponse([data({ text: 'ok' }), 'data: [DONE]\n']), { accessToken: () => 'tok' });
    t.controller.setDesktopContext({ activeWindow: 'Editor', clipboardText: 'held' });
    const source = vi.fn(async (text: string) => (text.includes('screen') ? { screenImage: 'PNG', clipboardText: 'fresh' } : {}));
    t.controller.setTurnContextSource(source);
    await turnToEnd(t, 'what is on my screen');
    await turnToEnd(t, 'hello');
    const talks = t.requests.filter((r) => r.path === '/api/talk').map((r) => r.body as Record<string, unknown>);
    expect(source.mock.calls.map((c) => c[0])).toEqual(['what is on my screen', 'hello']);
    expect(talks.map((b) => [b.activeWindow, b.clipboardText, b.screenImage])).toEqual([
      ['Editor', 'fresh', 'PNG'],
      ['Editor', 'held', undefined],
    ]);
  });

  it('a failing source leaves the held values', async () => {
    const t = setup(() => sseResponse([data({ text: 'ok' }), 'data: [DONE]\n']), { accessToken: () => 'tok' });
    t.controller.setDesktopContext({ activeWindow: 'Editor' });
    t.controller.setTurnContextSource(async () => Promise.reject(new Error('no host')));
    await turnToEnd(t, 'hello');
    const talk = t.requests.find((r) => r.path === '/api/talk');
    expect(talk?.body).toMatchObject({ activeWindow: 'Editor' });
  });
});

describe('failures', () => {
  it.each<[string, () => Response | Promise<Response>, string]>([
    ['a 500', () => new Response('upstream down', { status: 500 }), 'somethingWrong'],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), 'noConnection'],
    ['an answer without a body', () => new Response(null, { status: 200 }), 'somethingWrong'],
  ])('%s ends in the error row: idle, user message removed', async (_n, answer, key) => {
    const t = setup(answer);
    t.controller.seedHistory([{ role: 'assistant', content: 'earlier' }]);
    await t.controller.runTalkTurn('hello');
    expect(t.controller.getSnapshot().errorKey).toBe(key);
    expect(t.controller.getVoiceState()).toBe('idle');
    expect(t.controller.history()).toEqual([{ role: 'assistant', content: 'earlier' }]);
    expect(t.memory.saveExchange).not.toHaveBeenCalled();
    expect(t.listening.returnToListening).not.toHaveBeenCalled();
  });

  it('a 401 signs out through the token module and sends the body to the free endpoint without private fields', async () => {
    const t = setup((path) => (path === '/api/talk' ? new Response('no', { status: 401 }) : sseResponse(['data: [DONE]\n'])));
    t.signIn();
    t.controller.setDesktopContext({ clipboardText: 'secret', email: '[1]', activeWindow: 'Mail' });
    t.controller.setMeetingTranscript('board meeting');
    await turnToEnd(t, 'hi');
    expect(t.services.signOut).toHaveBeenCalledTimes(1);
    expect(t.requests.map((r) => r.path)).toEqual(['/api/talk', '/api/talk-free']);
    const [first, second] = t.requests.map((r) => r.body as Record<string, unknown>);
    expect(first).toMatchObject({ clipboardText: 'secret', meetingTranscript: 'board meeting' });
    expect(second).toMatchObject({ provider: 'google', messages: first!.messages });
    for (const k of ['clipboardText', 'emailContext', 'activeWindow', 'meetingTranscript']) expect(second).not.toHaveProperty(k);
    expect(t.controller.getSnapshot().errorKey).toBeNull();
  });

  it('a 401 from the free endpoint is simply a failure', async () => {
    const t = setup(() => new Response('no', { status: 401 }));
    await t.controller.runTalkTurn('hi');
    expect(t.requests).toHaveLength(1);
    expect(t.services.signOut).not.toHaveBeenCalled();
    expect(t.controller.getSnapshot().errorKey).toBe('somethingWrong');
  });

  it('a stalled stream fails after 30 s; pieces already shown stay', async () => {
    const src = new PushStream();
    const t = setup(() => new Response(src.stream, { status: 200 }));
    const run = t.controller.runTalkTurn('tell me');
    await settle();
    src.write(data({ text: 'Once upon' }));
    await settle();
    t.clock.advance(29_999);
    await settle();
    expect(t.controller.getVoiceState()).toBe('speaking');
    t.clock.advance(1);
    await run;
    expect(t.controller.getSnapshot()).toMatchObject({ errorKey: 'somethingWrong', voiceState: 'idle', shownReply: 'Once upon' });
    expect(t.controller.history()).toEqual([]);
    expect(t.logs.some(([, m]) => m.startsWith('[talk] stream watchdog fired'))).toBe(true);
    expect(t.speech.turns[0]!.aborted).toBe(false);
  });

  it('an answer whose headers never come fails after 30 s instead of thinking forever', async () => {
    const t = setup(() => new Promise<Response>(() => {}));
    const run = t.controller.runTalkTurn('hello?');
    await settle();
    expect(t.controller.getVoiceState()).toBe('thinking');
    t.clock.advance(30_000);
    await run;
    expect(t.controller.getSnapshot()).toMatchObject({ errorKey: 'noConnection', voiceState: 'idle' });
  });
});

describe('interruptions and newer turns', () => {
  it('an interruption while streaming stores nothing, keeps the user message and leaves the state to the caller', async () => {
    const src = new PushStream();
    const t = setup(() => new Response(src.stream, { status: 200 }));
    const run = t.controller.runTalkTurn('long story');
    await settle();
    src.write(data({ text: 'Chapter one' }));
    await settle();
    expect(t.controller.interruptTurn()).toBe(true);
    await run;
    expect(t.speech.turns[0]!.aborted).toBe(true);
    expect(t.controller.getSnapshot().errorKey).toBeNull();
    expect(t.controller.getVoiceState()).toBe('speaking');
    expect(t.controller.history()).toEqual([{ role: 'user', content: 'long story' }]);
    expect(t.memory.saveExchange).not.toHaveBeenCalled();
    expect(t.listening.returnToListening).not.toHaveBeenCalled();
    expect(t.clock.pending).toBe(0);
  });

  it('a tap while thinking aborts the wait for the answer', async () => {
    const t = setup(() => new Promise<Response>(() => {}));
    const run = t.controller.runTalkTurn('hello?');
    await settle();
    expect(t.controller.interruptTurn()).toBe(true);
    await run;
    expect(t.controller.getSnapshot().errorKey).toBeNull();
    expect(t.clock.pending).toBe(0);
  });

  it('a new turn ends the old one and its speech; only the new turn returns to listening', async () => {
    const streams = [new PushStream(), new PushStream()];
    let n = 0;
    const t = setup(() => new Response(streams[n++]!.stream, { status: 200 }));
    const first = t.controller.runTalkTurn('one');
    await settle();
    streams[0]!.write(data({ text: 'first reply' }));
    await settle();
    const second = t.controller.runTalkTurn('two');
    await settle();
    await first;
    expect(t.speech.turns[0]!.aborted).toBe(true);
    expect(t.memory.saveExchange).not.toHaveBeenCalled();
    streams[1]!.write(data({ text: 'second' }) + 'data: [DONE]\n');
    await settle();
    t.speech.turns[1]!.release();
    await second;
    expect(t.listening.returnToListening).toHaveBeenCalledTimes(1);
    expect(t.controller.getSnapshot().shownReply).toBe('second');
    expect(t.controller.history().map((m) => m.content)).toEqual(['one', 'two', 'second']);
  });

  it('a turn that finished before a newer one started does not return to listening after it', async () => {
    const t = setup(() => sseResponse([data({ text: 'a' }), 'data: [DONE]\n']));
    const first = t.controller.runTalkTurn('one');
    for (let i = 0; i < 20 && t.speech.turns.length === 0; i++) await settle(2);
    await settle();
    // The first turn now waits on its speech; a second turn starts.
    const second = t.controller.runTalkTurn('two');
    await first;
    expect(t.listening.returnToListening).not.toHaveBeenCalled();
    for (let i = 0; i < 20 && t.speech.turns.length < 2; i++) await settle(2);
    await settle();
    t.speech.turns[1]!.release();
    await second;
    expect(t.listening.returnToListening).toHaveBeenCalledTimes(1);
  });
});

describe('voice state rows of a turn', () => {
  type Drive = (t: ReturnType<typeof setup>, src: PushStream) => Promise<void>;
  const release = async (t: ReturnType<typeof setup>) => {
    await settle();
    t.speech.turns.forEach((s) => s.release());
  };
  // Each row: how the answer behaves, what the test does while the turn runs, and the voice
  // states the turn goes through (the start state is "listening").
  it.each<[string, 'stream' | 'status500' | 'hang', Drive, VoiceState[]]>([
    ['blank text goes straight to listening', 'stream', async () => {}, []],
    ['a streamed reply: thinking, speaking, then listening once speech drained', 'stream', async (t, src) => {
      src.write(data({ text: 'hi' }) + 'data: [DONE]\n');
      await release(t);
    }, ['thinking', 'speaking', 'listening']],
    ['an error answer: thinking, then idle', 'status500', async () => {}, ['thinking', 'idle']],
    ['a stalled stream: speaking, then idle after 30 s', 'stream', async (t, src) => {
      src.write(data({ text: 'hi' }));
      await settle();
      t.clock.advance(30_000);
    }, ['thinking', 'speaking', 'idle']],
    ['no answer at all: thinking, then idle after 30 s', 'hang', async (t) => {
      t.clock.advance(30_000);
    }, ['thinking', 'idle']],
    ['an interruption while speaking leaves the state to the interrupter', 'stream', async (t, src) => {
      src.write(data({ text: 'hi' }));
      await settle();
      t.controller.interruptTurn();
      t.controller.setVoiceState('listening');
    }, ['thinking', 'speaking', 'listening']],
    ['a tap while thinking aborts the turn', 'hang', async (t) => {
      t.controller.interruptTurn();
      t.controller.setVoiceState('listening');
    }, ['thinking', 'listening']],
  ])('%s', async (name, answer, drive, expected) => {
    const src = new PushStream();
    const t = setup(() =>
      answer === 'stream' ? new Response(src.stream) : answer === 'status500' ? new Response('x', { status: 500 }) : new Promise<Response>(() => {}),
    );
    t.controller.setVoiceState('listening');
    t.states.length = 0;
    const run = t.controller.runTalkTurn(name.startsWith('blank') ? '  ' : 'hello');
    await settle();
    await drive(t, src);
    await run;
    expect(t.states).toEqual(expected);
    if (name.startsWith('blank')) expect(t.requests).toHaveLength(0);
    expect(t.clock.pending).toBe(0);
  });
});

describe('document mode', () => {
  it('text after the action goes to the document, which is saved and listed', async () => {
    const t = setup((path) =>
      path === '/api/documents'
        ? new Response(JSON.stringify({ id: 'doc-9' }), { status: 201 })
        : sseResponse([
            data({ text: 'Here you go.' }),
            data({ action: 'document_mode', title: 'Plan', doc_type: 'note' }),
            data({ text: '# Plan\n\n- step  one [emotion:calm]\n    - nested', action: 'open_url', url: 'https://x.org' }),
            'data: [DONE]\n',
          ]),
    );
    await turnToEnd(t, 'write a plan');
    await settle();
    const snap = t.controller.getSnapshot();
    expect(snap.shownReply).toBe('Here you go.');
    expect(snap.documentContent).toBe('# Plan\n\n- step  one\n    - nested');
    expect(t.services.openUrl).not.toHaveBeenCalled();
    expect(t.memory.saveExchange).toHaveBeenCalledWith('sess-1', 'write a plan', 'Here you go.');
    expect(t.requests.find((r) => r.path === '/api/documents')!.body).toEqual({
      title: 'Plan',
      doc_type: 'note',
      content: '# Plan\n\n- step  one\n    - nested',
    });
    expect(snap.documentPanelOpen).toBe(true);
    expect(snap.savedDocumentId).toBe('doc-9');
  });
});

describe('the body', () => {
  it('a stale shape answer never overrides a later shape', async () => {
    let answerCat!: (r: Response) => void;
    const t = setup((path) => {
      if (path.startsWith('/api/shapes/generate?name=cat')) return new Promise<Response>((r) => (answerCat = r));
      return sseResponse([data({ text: '[shape:cat] then [shape:cube]' }), 'data: [DONE]\n']);
    });
    await turnToEnd(t, 'cat then cube');
    expect(t.controller.getSnapshot().body.shape).toBe('cube');
    answerCat(new Response(JSON.stringify({ positions: [1, 2, 3] })));
    await settle();
    expect(t.controller.getSnapshot().body).toMatchObject({ shape: 'cube', customPositions: null, shapeLoading: false });
  });

  it('render_orb draws checked positions and the next turn resets the figure', async () => {
    let reply = [data({ action: 'render_orb', spec: { kind: 'bars', values: [1, 2], n: 100 } }), data({ action: 'render_orb', spec: 'bars' }), 'data: [DONE]\n'];
    const t = setup(() => sseResponse(reply));
    await turnToEnd(t, 'chart');
    expect(t.controller.getSnapshot().body.shape).toBe('data-viz');
    expect(t.controller.getSnapshot().body.customPositions).toHaveLength(300);
    reply = ['data: [DONE]\n'];
    await turnToEnd(t, 'next');
    expect(t.controller.getSnapshot().body).toMatchObject({ shape: 'sphere', customPositions: null });
  });
});

describe('the on-device path', () => {
  it('streams from the local model, sends nothing to the backend and drops a pending photo', async () => {
    const seen: unknown[] = [];
    const t = setup(() => sseResponse([]), {
      localModel: {
        localModelId: (mode) => (mode.startsWith('local:') ? 'model-q4' : null),
        streamLocalCompanionReply: async function* (id, history, options) {
          seen.push(id, history.length, options.system.language);
          yield 'Hel';
          yield 'lo [emotion:joyful]there';
        },
      },
    });
    t.controller.setInferenceMode('local:x');
    t.controller.setPendingAttachment({ base64: 'A', mimeType: 'image/png', label: 'p' });
    await turnToEnd(t, 'hi');
    expect(t.requests).toHaveLength(0);
    expect(seen).toEqual(['model-q4', 1, 'en']);
    expect(t.controller.getSnapshot().shownReply).toBe('Hello there');
    expect(t.states).toEqual(['thinking', 'speaking', 'listening']);
    t.controller.setInferenceMode('gemini');
    await turnToEnd(t, 'again');
    expect(t.requests[0]!.body).not.toHaveProperty('attachment');
  });
});
