import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { data, fakeServices, settle, sseResponse } from '../turn/testKit';
import { createTalkController } from '../turn';
import { quietListening, type PageListeningSnapshot } from './listening';
import type { TalkRuntime } from './runtime';
import { TalkPage, type TalkPageProps } from './TalkPage';
import { FEEDBACK_CLOSE_MS } from './feedback';
import { WALKTHROUGH_SEEN_KEY } from './walkthrough';
import { emit, invoke, listen } from '../../shell/bridge';
import { installFakeBridge, uninstallFakeBridge } from '../../shell/bridge/fake';
import { createDesktopContext } from '../desktop';
import { createMeetingCapture, meetingSlot } from '../meeting';
import { realClock } from '../turn';
import type { StartupDeps } from '../startup';

// The talk page driven for real: the turn controller on recording fakes, the quiet listening
// stand-in, and the page's own state, timers and overlays.

type Handler = Parameters<typeof fakeServices>[0];

interface SetupOptions {
  handler?: Handler;
  webGpu?: boolean;
  cached?: string[];
  shell?: boolean;
  invoke?: TalkRuntime['invoke'];
  /** Fields laid over the listening snapshot (a banner, the push-to-talk badge). */
  heard?: Partial<PageListeningSnapshot>;
  /** Runtime parts built on the page's controller and listening (desktop, meeting, start-up). */
  extra?: (parts: { controller: ReturnType<typeof createTalkController>; listening: ReturnType<typeof quietListening> }) => Partial<TalkRuntime>;
}

function setup(options: SetupOptions = {}) {
  const feedbackPosts: unknown[] = [];
  const handler: Handler =
    options.handler ?? (() => sseResponse([data({ text: 'Hello there.' }), 'data: [DONE]\n']));
  const kit = fakeServices(handler);
  const controller = createTalkController(kit.services);
  const listening = quietListening(controller);
  if (options.heard) {
    const base = listening.getSnapshot;
    let last: PageListeningSnapshot | null = null;
    let seen: PageListeningSnapshot | null = null;
    listening.getSnapshot = () => {
      const now = base();
      if (now !== seen) {
        seen = now;
        last = { ...now, ...options.heard };
      }
      return last!;
    };
  }
  kit.listening.returnToListening.mockImplementation(() => void listening.returnToListening());
  const tap = vi.spyOn(listening, 'tap');
  const runtime: TalkRuntime = {
    controller,
    listening,
    host: kit.services.host,
    invoke: options.invoke ?? (async () => null),
    authFetch: vi.fn(async (path: string, init?: RequestInit) => {
      feedbackPosts.push({ path, body: JSON.parse(String(init?.body)) });
      return new Response('', { status: 500 });
    }),
    writeClipboard: vi.fn(async () => {}),
    unlockAudio: vi.fn(),
    platform: () => ({ userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', hasShell: options.shell ?? false }),
    media: () => undefined,
    hasWebGpu: async () => options.webGpu ?? false,
    isLocalModelCached: async (id) => (options.cached ?? []).includes(id),
    setTimeout: (fn, ms) => kit.clock.setTimeout(fn, ms),
    ...options.extra?.({ controller, listening }),
  };
  const props = (p: Partial<TalkPageProps> = {}) => <TalkPage runtime={runtime} {...p} />;
  const view = render(<MemoryRouter>{props()}</MemoryRouter>);
  const rerender = (p: Partial<TalkPageProps>) => view.rerender(<MemoryRouter>{props(p)}</MemoryRouter>);
  return { ...kit, controller, listening, runtime, tap, view, rerender, feedbackPosts };
}

const button = (name: string) => screen.getByTitle(name);

async function start(t: ReturnType<typeof setup>) {
  await act(async () => {
    fireEvent.click(screen.getByTestId('tap-layer'));
    await settle();
  });
  expect(t.controller.getVoiceState()).toBe('listening');
}

async function typeMessage(text: string) {
  const field = screen.getByPlaceholderText('type something…') as HTMLInputElement;
  field.value = text;
  await act(async () => {
    fireEvent.submit(field.form!);
    await settle();
  });
  return field;
}

/** Runs a turn to its end: the fake speech queue of each turn is released. */
async function finishTurn(t: ReturnType<typeof setup>) {
  for (let i = 0; i < 30; i++) {
    await act(async () => {
      for (const s of t.speech.turns) s.release();
      await settle(4);
    });
    if (t.controller.getVoiceState() === 'listening') return;
  }
}

beforeEach(() => {
  localStorage.setItem(WALKTHROUGH_SEEN_KEY, '1');
});
afterEach(() => {
  localStorage.clear();
});

describe('the model picker', () => {
  it('enables only Gemini while signed out, and follows signing in and out', async () => {
    setup();
    fireEvent.click(button('Switch inference mode'));
    const rows = () => within(screen.getByTestId('model-picker')).getAllByRole('button').filter((b) => b.dataset.mode);
    expect(rows()).toHaveLength(9);
    expect(rows().filter((r) => !(r as HTMLButtonElement).disabled).map((r) => r.dataset.mode)).toEqual(['gemini']);
    expect(rows().filter((r) => r.textContent?.endsWith('Sign in'))).toHaveLength(8);

    act(() => {
      localStorage.setItem('vora_token', 'tok');
      window.dispatchEvent(new StorageEvent('storage', { key: 'vora_token' }));
    });
    expect(rows().every((r) => !(r as HTMLButtonElement).disabled)).toBe(true);

    act(() => {
      localStorage.removeItem('vora_token');
      window.dispatchEvent(new StorageEvent('storage', { key: 'vora_token' }));
    });
    expect(rows().filter((r) => !(r as HTMLButtonElement).disabled)).toHaveLength(1);
  });

  it.each([
    [false, [], null],
    [true, [], '0.9 GB'],
    [true, ['Llama-3.2-1B-Instruct-q4f16_1-MLC'], 'Ready'],
  ])('WebGPU %s, cached %j: on-device note %s', async (webGpu, cached, note) => {
    setup({ webGpu, cached });
    await act(async () => settle());
    fireEvent.click(button('Switch inference mode'));
    await act(async () => settle());
    const section = screen.queryByTestId('on-device-section');
    if (note === null) expect(section).toBeNull();
    else expect(within(section!).getByTestId('model-note').textContent).toBe(note);
  });

  it('a click on the layer closes it; choosing Gemini stores the mode and closes it', () => {
    setup();
    fireEvent.click(button('Switch inference mode'));
    fireEvent.click(screen.getByTestId('model-picker-layer'));
    expect(screen.queryByTestId('model-picker')).toBeNull();
    fireEvent.click(button('Switch inference mode'));
    fireEvent.click(screen.getByText('Gemini'));
    expect(localStorage.getItem('vora_inference_mode')).toBe('gemini');
    expect(screen.queryByTestId('model-picker')).toBeNull();
  });
});

describe('typed messages, text lines and retry', () => {
  it('the input appears once started; a typed message runs a turn, one while thinking stays in the field', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const t = setup({
      handler: async () => {
        await gate;
        return sseResponse([data({ text: 'Fine, thanks.' }), 'data: [DONE]\n']);
      },
    });
    expect(screen.queryByTestId('text-input')).toBeNull();
    expect(screen.queryByTitle('Mute mic (M)')).toBeNull();
    await start(t);
    expect(button('Mute mic (M)')).toBeTruthy();

    expect((await typeMessage('   ')).value).toBe('   ');
    expect(t.requests).toHaveLength(0);

    const field = await typeMessage('how are you');
    expect(field.value).toBe('');
    expect(t.runtime.unlockAudio).toHaveBeenCalled();
    expect(t.controller.getVoiceState()).toBe('thinking');

    await typeMessage('second thought');
    expect(field.value).toBe('second thought');
    expect(t.requests.filter((r) => r.path.startsWith('/api/talk'))).toHaveLength(1);

    release();
    await finishTurn(t);
    // Text is hidden until asked for; then the asked text and the reply show.
    expect(screen.queryByTestId('text-lines')).toBeNull();
    fireEvent.click(button('Show text'));
    expect(screen.getByTestId('shown-transcript').textContent).toBe('how are you');
    expect(screen.getByTestId('shown-reply').textContent).toBe('Fine, thanks.');
    fireEvent.click(screen.getByTitle('Copy'));
    await act(async () => settle());
    expect(t.runtime.writeClipboard).toHaveBeenCalledWith('Fine, thanks.');
    expect(screen.getByTitle('Copied')).toBeTruthy();
  });

  it('without any sound output the page says replies cannot be heard and shows their text unasked', async () => {
    const t = setup({ extra: () => ({ soundOutputMissing: () => true }) });
    expect(screen.getByTestId('no-sound-pill').textContent).toBe("No speaker was found, so Vora's replies can't be heard. They are shown here as text.");
    await start(t);
    await typeMessage('how are you');
    await finishTurn(t);
    expect(screen.getByTestId('shown-reply').textContent).toBe('Hello there.');
    expect(screen.getByTestId('no-sound-pill')).toBeTruthy();
    cleanup();

    // With a sound output (or a host that says nothing) there is no such line.
    setup({ extra: () => ({ soundOutputMissing: () => false }) });
    expect(screen.queryByTestId('no-sound-pill')).toBeNull();
    expect(screen.queryByTestId('text-lines')).toBeNull();
  });

  it('a transcription error before any turn shows without a retry, with the push-to-talk badge', () => {
    setup({ heard: { banner: { key: 'transcribeFailed', status: 502 }, pttActive: true } });
    const pill = screen.getByTestId('error-pill');
    expect(pill.textContent).toBe("Couldn't transcribe (502). Check the backend / API base.");
    expect(within(pill).queryByRole('button')).toBeNull();
    expect(screen.getByTestId('ptt-badge').textContent).toBe('recording');
  });

  it('Retry after a failed turn sends the same text again and is disabled while speaking', async () => {
    let fail = true;
    const t = setup({
      handler: () => (fail ? new Response('down', { status: 500 }) : sseResponse([data({ text: 'Back.' }), 'data: [DONE]\n'])),
    });
    await start(t);
    await typeMessage('hello?');
    await finishTurn(t);
    const pill = screen.getByTestId('error-pill');
    expect(pill.textContent).toContain('Something went wrong. Try again.');
    const retry = within(pill).getByRole('button', { name: 'Retry' }) as HTMLButtonElement;

    act(() => t.controller.setVoiceState('speaking'));
    expect(retry.disabled).toBe(true);
    fireEvent.click(retry);
    expect(t.requests.filter((r) => r.path.startsWith('/api/talk'))).toHaveLength(1);

    act(() => t.controller.setVoiceState('listening'));
    fail = false;
    fireEvent.click(retry);
    await finishTurn(t);
    const asked = t.requests.filter((r) => r.path.startsWith('/api/talk')).map((r) => (r.body as { messages: { content: string }[] }).messages.at(-1)!.content);
    expect(asked).toEqual(['hello?', 'hello?']);
    expect(screen.queryByTestId('error-pill')).toBeNull();
  });
});

describe('taps and visibility', () => {
  it('no button, field or panel click counts as a tap', async () => {
    const t = setup();
    await start(t);
    t.tap.mockClear();
    for (const b of within(screen.getByTestId('icon-row')).getAllByRole('button')) {
      if (b.title === 'Send a photo' || b.title === 'Attach file') continue;
      fireEvent.click(b);
    }
    fireEvent.click(screen.getByTestId('feedback-form'));
    fireEvent.click(screen.getByPlaceholderText('type something…'));
    expect(t.tap).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('tap-layer'));
    expect(t.tap).toHaveBeenCalledTimes(1);
  });

  it('hidden, it renders nothing, yet its state and timers live on', async () => {
    const t = setup();
    await start(t);
    fireEvent.click(button('Show text'));
    fireEvent.click(button('Send feedback'));
    fireEvent.change(screen.getByPlaceholderText('What would make Vora better?'), { target: { value: 'Lovely' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Send' }));
      await settle();
    });
    expect(screen.getByTestId('feedback-thanks')).toBeTruthy();

    t.rerender({ isVisible: false });
    expect(t.view.container.innerHTML).toBe('');
    await typeMessageWhileHidden(t, 'are you there');
    act(() => t.clock.advance(FEEDBACK_CLOSE_MS));
    await finishTurn(t);

    t.rerender({ isVisible: true });
    expect(screen.queryByTestId('feedback-layer')).toBeNull();
    expect(screen.getByTestId('shown-reply').textContent).toBe('Hello there.');
  });
});

async function typeMessageWhileHidden(t: ReturnType<typeof setup>, text: string) {
  await act(async () => {
    void t.controller.runTalkTurn(text);
    await settle();
  });
}

describe('walkthrough and help', () => {
  it('shows when pending once onboarding is over; Skip stores the flag and hides it for good', async () => {
    localStorage.removeItem(WALKTHROUGH_SEEN_KEY);
    const t = setup();
    t.rerender({ onboardingActive: true });
    expect(screen.queryByTestId('walkthrough')).toBeNull();
    t.rerender({ onboardingActive: false });
    expect(screen.getByTestId('walkthrough').dataset.step).toBe('1');
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.getByTestId('walkthrough').dataset.step).toBe('2');
    fireEvent.click(screen.getByRole('button', { name: 'Skip' }));
    expect(screen.queryByTestId('walkthrough')).toBeNull();
    expect(localStorage.getItem(WALKTHROUGH_SEEN_KEY)).toBe('1');
  });

  it('replay from help runs all five steps, Enter finishes on the last, the flag stays set', async () => {
    setup();
    expect(screen.queryByTestId('walkthrough')).toBeNull();
    fireEvent.click(button('Help'));
    fireEvent.click(await screen.findByRole('button', { name: 'Replay tour' }));
    expect(screen.queryByTestId('help-panel')).toBeNull();
    expect(screen.getByTestId('walkthrough').dataset.step).toBe('1');
    for (let i = 2; i <= 5; i++) {
      fireEvent.keyDown(window, { code: 'Space', key: ' ' });
      expect(screen.getByTestId('walkthrough').dataset.step).toBe(String(i));
    }
    expect(screen.queryByRole('button', { name: 'Skip' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Go' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(screen.queryByTestId('walkthrough')).toBeNull();
    expect(localStorage.getItem(WALKTHROUGH_SEEN_KEY)).toBe('1');
  });

  it('one Escape closes the help panel and skips the walkthrough', async () => {
    localStorage.removeItem(WALKTHROUGH_SEEN_KEY);
    setup();
    fireEvent.click(button('Help'));
    await screen.findByTestId('help-panel');
    expect(screen.getByTestId('walkthrough')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('help-panel')).toBeNull();
    expect(screen.queryByTestId('walkthrough')).toBeNull();
    expect(localStorage.getItem(WALKTHROUGH_SEEN_KEY)).toBe('1');
  });

  it('Escape interrupts a spoken reply when no overlay is open', async () => {
    const t = setup();
    await start(t);
    const interrupt = vi.spyOn(t.listening, 'interruptSpeech');
    act(() => t.controller.setVoiceState('speaking'));
    fireEvent.click(button('Help'));
    await screen.findByTestId('help-panel');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(interrupt).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(interrupt).toHaveBeenCalledTimes(1);
  });
});

describe('attachments and feedback', () => {
  it('a file from the host dialog shows its name, rides with the next turn, cut to 8,000 characters, and the chip goes', async () => {
    const invoke = vi.fn(async (cmd: string) => (cmd === 'plugin:dialog|open' ? 'C:\\Docs\\notes.md' : 'x'.repeat(20000)));
    const t = setup({ shell: true, invoke });
    await start(t);
    fireEvent.click(button('Attach file'));
    await waitFor(() => expect(screen.getByTestId('attachment-chip').textContent).toBe('notes.md'));
    expect(invoke).toHaveBeenCalledWith('plugin:dialog|open', {
      options: { multiple: false, filters: [{ name: 'Text', extensions: ['txt', 'md', 'csv', 'json', 'py', 'js', 'ts', 'html', 'css', 'xml'] }] },
    });
    expect(invoke).toHaveBeenCalledWith('plugin:fs|read_text_file', { path: 'C:\\Docs\\notes.md' });
    await typeMessage('summarise it');
    await finishTurn(t);
    const body = t.requests.find((r) => r.path.startsWith('/api/talk'))!.body as { fileContext: string };
    expect(body.fileContext).toBe(`[File: notes.md]\n${'x'.repeat(8000)}`);
    expect(screen.queryByTestId('attachment-chip')).toBeNull();
  });

  it('a chip click drops the pending file; a cancelled dialog changes nothing', async () => {
    let answer: string | null = '/home/ana/todo.txt';
    const invoke = vi.fn(async (cmd: string) => (cmd === 'plugin:dialog|open' ? answer : 'buy milk'));
    const t = setup({ shell: true, invoke });
    fireEvent.click(button('Attach file'));
    await waitFor(() => expect(screen.getByTestId('attachment-chip').textContent).toBe('todo.txt'));
    answer = null;
    fireEvent.click(button('Attach file'));
    await act(async () => settle());
    expect(screen.getByTestId('attachment-chip').textContent).toBe('todo.txt');
    fireEvent.click(screen.getByTestId('attachment-chip'));
    expect(screen.queryByTestId('attachment-chip')).toBeNull();
    await start(t);
    await typeMessage('anything?');
    await finishTurn(t);
    expect(t.requests.find((r) => r.path.startsWith('/api/talk'))!.body).not.toHaveProperty('fileContext');
  });

  it('feedback: blank cannot be sent; the body carries the last six messages; a 500 still thanks and closes after 2,500 ms', async () => {
    const t = setup();
    act(() =>
      t.controller.seedHistory(
        Array.from({ length: 20 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: `m${i}` }) as const),
      ),
    );
    fireEvent.click(button('Send feedback'));
    const area = screen.getByPlaceholderText('What would make Vora better?');
    expect(document.activeElement).toBe(area);
    fireEvent.click(screen.getByRole('button', { name: 'Bug' }));
    expect(screen.getByPlaceholderText('What went wrong?')).toBe(area);
    fireEvent.change(area, { target: { value: '   ' } });
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(area, { target: { value: '  the orb froze' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Send' }));
      await settle();
    });
    expect(t.feedbackPosts).toEqual([
      {
        path: '/api/feedback',
        body: {
          type: 'bug',
          message: '  the orb froze',
          context: ['m14', 'm15', 'm16', 'm17', 'm18', 'm19'].map((content, i) => ({ role: i % 2 ? 'assistant' : 'user', content })),
          voice_state: 'idle',
        },
      },
    ]);
    expect(screen.getByText('Thanks for the feedback.')).toBeTruthy();
    act(() => t.clock.advance(FEEDBACK_CLOSE_MS - 1));
    expect(screen.getByTestId('feedback-layer')).toBeTruthy();
    act(() => t.clock.advance(1));
    expect(screen.queryByTestId('feedback-layer')).toBeNull();
    // The chosen type is kept for the next opening.
    fireEvent.click(button('Send feedback'));
    expect(screen.getByRole('button', { name: 'Bug' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('feedback without a conversation has no context; a failed request keeps the form and its message', async () => {
    const t = setup();
    vi.mocked(t.runtime.authFetch).mockImplementationOnce((path: string, init?: RequestInit) => {
      t.feedbackPosts.push({ path, body: JSON.parse(String(init?.body)) });
      return Promise.reject(new TypeError('Failed to fetch'));
    });
    fireEvent.click(button('Send feedback'));
    fireEvent.change(screen.getByPlaceholderText('What would make Vora better?'), { target: { value: 'dark mode' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Send' }));
      await settle();
    });
    expect(t.feedbackPosts).toEqual([{ path: '/api/feedback', body: { type: 'idea', message: 'dark mode', voice_state: 'idle' } }]);
    expect((screen.getByPlaceholderText('What would make Vora better?') as HTMLTextAreaElement).value).toBe('dark mode');
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy();
  });

  it('Escape closes the feedback dialog as a click beside it does', () => {
    setup();
    fireEvent.click(button('Send feedback'));
    fireEvent.change(screen.getByPlaceholderText('What would make Vora better?'), { target: { value: 'half typed' } });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('feedback-layer')).toBeNull();
    fireEvent.click(button('Send feedback'));
    expect((screen.getByPlaceholderText('What would make Vora better?') as HTMLTextAreaElement).value).toBe('');
  });
});

describe('the document panel', () => {
  it('opens with the generated document, links to it once saved, and closes from outside', async () => {
    const t = setup({
      handler: (path) =>
        path === '/api/documents'
          ? new Response(JSON.stringify({ id: 'd7' }), { status: 201 })
          : sseResponse([
              data({ action: 'document_mode', title: 'Plan', doc_type: 'action_plan' }),
              data({ text: '# Steps\n\n- [x] one\n- [ ] two\n' }),
              'data: [DONE]\n',
            ]),
    });
    t.signIn();
    await start(t);
    await typeMessage('write a plan');
    await finishTurn(t);
    const panel = await screen.findByTestId('document-panel');
    expect(within(panel).getByText('Plan')).toBeTruthy();
    expect(await within(panel).findByRole('heading', { name: 'Steps' })).toBeTruthy();
    await waitFor(() => expect(within(panel).getByRole('link', { name: 'View in Documents' }).getAttribute('href')).toBe('/documents/d7'));
    fireEvent.click(panel);
    expect(screen.queryByTestId('document-panel')).toBeNull();
  });
});

describe('host listeners, the meeting button and the start-up tasks', () => {
  afterEach(() => uninstallFakeBridge());

  function startupFakes(controller: ReturnType<typeof createTalkController>) {
    const intervals = new Set<unknown>();
    let next = 0;
    const startup: StartupDeps = {
      requestPersistentStorage: async () => {},
      purgeOldExchanges: async () => {},
      prewarmEmbeddings: () => {},
      recentExchanges: async () => [{ userMessage: 'hi', assistantMessage: 'Hello [shape:star]again' }],
      accessToken: () => null,
      refreshFingerprint: async () => '',
      deviceName: () => 'Vora on Linux',
      authFetch: async () => new Response(null, { status: 204 }),
      refreshContext: async () => {},
      refreshShapeCatalog: async () => {},
      getShapeCatalog: async () => [],
      controller,
      setDocumentTitles: () => {},
      push: { serviceWorker: null, permission: () => 'default', publicKey: '' },
      timers: {
        setInterval: () => {
          const h = ++next;
          intervals.add(h);
          return h;
        },
        clearInterval: (h) => void intervals.delete(h),
      },
      document: null,
    };
    return { startup, intervals };
  }

  it('mount: the host listeners, the seeded reply and the periodic timer; unmount releases all of them', async () => {
    const host = installFakeBridge({ answers: { get_active_window: { value: ['', 'Terminal'] } } });
    let fakes: ReturnType<typeof startupFakes> | null = null;
    const teardown = vi.fn<() => void>();
    const t = setup({
      shell: true,
      extra: ({ controller, listening }) => {
        fakes = startupFakes(controller);
        listening.teardown = teardown;
        return {
          startup: fakes.startup,
          desktop: createDesktopContext({
            invoke: (cmd, args) => invoke(cmd, args),
            listen: (event, handler) => listen(event, (e) => handler(e.payload)),
            emit: (event, payload) => emit(event, payload),
            getDataAccess: async () => ({ calendar: false, reminders: false, email: false, clipboard: false, screen: false }),
            clock: realClock,
            controller,
            listening,
          }),
        };
      },
    });
    await act(async () => settle());
    expect(host.listeners('vora://toggle')).toBe(1);
    expect(host.listeners('vora://clipboard')).toBe(1);
    expect(host.emitted).toContainEqual({ event: 'vora://clipboard-switch', payload: false });
    expect(t.controller.getSnapshot().shownReply).toBe('Hello again');
    expect(fakes!.intervals.size).toBe(1);

    await act(async () => {
      host.deliver('vora://toggle');
      await settle();
    });
    expect(t.controller.getVoiceState()).toBe('listening');

    t.view.unmount();
    expect(host.listeners('vora://toggle')).toBe(0);
    expect(host.listeners('vora://clipboard')).toBe(0);
    expect(fakes!.intervals.size).toBe(0);
    expect(teardown).toHaveBeenCalledTimes(1);
  });

  it('the meeting button starts a capture, shows the pill, and stops it again', async () => {
    const host = installFakeBridge({ answers: { start_meeting_capture: { value: { captureId: 7 } }, stop_meeting_capture: { value: null } } });
    setup({
      shell: true,
      extra: ({ controller }) => ({
        meeting: meetingSlot(
          createMeetingCapture({
            isShell: () => true,
            invoke: (cmd, args) => invoke(cmd, args),
            listen: (event, handler) => listen(event, (e) => handler(e.payload)),
            emit: (event, payload) => emit(event, payload),
            authFetch: async () => new Response('', { status: 500 }),
            clock: realClock,
            locale: () => 'en',
            now: () => new Date(),
            onTranscript: (text) => controller.setMeetingTranscript(text),
            onDocumentSaved: () => {},
          }),
        ),
      }),
    });
    await act(async () => {
      fireEvent.click(button('Transcribe meeting audio'));
      await settle();
    });
    expect(screen.getByTestId('meeting-pill').textContent).toBe('Transcribing…');
    act(() => host.deliver('meeting_segment', { speaker: 'You', text: 'hello team', timestamp: 1, captureId: 7 }));
    await act(async () => {
      fireEvent.click(button('Stop meeting transcription'));
      await settle();
    });
    expect(host.calls.map((c) => c.cmd)).toEqual(['start_meeting_capture', 'stop_meeting_capture']);
    act(() => host.deliver('meeting_transcript_ready', { segments: [], captureId: 7 }));
    await act(async () => settle());
    expect(button('Transcribe meeting audio')).toBeTruthy();
    expect(screen.getByTestId('meeting-pill').textContent).toBe('Save failed — tap to dismiss');
  });
});
