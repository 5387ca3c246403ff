import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit, invoke, listen } from '../../shell/bridge';
import { installFakeBridge, uninstallFakeBridge, type FakeAnswer, type FakeHostRecord } from '../../shell/bridge/fake';
import type { DataAccess } from '../../memory/store';
import { createTalkController, realClock, type DesktopContext } from '../turn';
import { data, fakeServices, sseResponse } from '../turn/testKit';
import { quietListening } from '../page/listening';
import { CLIPBOARD_FRESH_MS, CONTEXT_COMMAND_LIMIT_MS, createDesktopContext } from './desktopContext';

// The desktop context over the bridge's fake (answers, errors and delays per command), a real
// turn controller whose requests are recorded, and the quiet listening stand-in.

const ALL_OFF: DataAccess = { calendar: false, reminders: false, email: false, clipboard: false, screen: false };
const ALL_ON: DataAccess = { calendar: true, reminders: true, email: true, clipboard: true, screen: true };

const ANSWERS: Record<string, FakeAnswer> = {
  get_active_window: { value: ['', 'notes.txt — Editor'] },
  get_focused_text: { value: 'selected words' },
  get_calendar_events: { value: '[{"title":"Stand-up"}]' },
  get_reminders: { value: '[{"title":"Milk"}]' },
  read_email: { value: '[{"subject":"Hi"}]' },
  get_battery_status: { value: '{"percent":80,"charging":false}' },
  get_focus_mode: { value: '{"enabled":false}' },
  capture_screen: { value: 'iVBORw0KGgo=' },
};

let host: FakeHostRecord;

function setup(access: DataAccess | (() => Promise<DataAccess>) = ALL_OFF, answers: Record<string, FakeAnswer> = ANSWERS) {
  host = installFakeBridge({ answers });
  const kit = fakeServices(() => sseResponse([data({ text: 'Sure.' }), 'data: [DONE]\n']), { accessToken: () => 'tok' });
  const controller = createTalkController(kit.services);
  const listening = quietListening(controller);
  kit.listening.returnToListening.mockImplementation(() => void listening.returnToListening());
  const written: Partial<DesktopContext>[] = [];
  const setDesktopContext = controller.setDesktopContext;
  controller.setDesktopContext = (patch) => {
    written.push(patch);
    setDesktopContext(patch);
  };
  const getDataAccess = vi.fn(typeof access === 'function' ? access : async () => access);
  const desktop = createDesktopContext({
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, (e) => handler(e.payload)),
    emit: (event, payload) => emit(event, payload),
    getDataAccess,
    clock: realClock,
    controller,
    listening,
  });
  const asked = () => host.calls.map((c) => c.cmd);
  /** A whole turn through the real controller; its chat request body. */
  const turn = async (text: string) => {
    const before = kit.requests.length;
    const queues = kit.speech.turns.length;
    const run = controller.runTalkTurn(text);
    for (let i = 0; i < 200 && kit.speech.turns.length === queues; i++) await vi.advanceTimersByTimeAsync(1);
    for (const s of kit.speech.turns) s.release();
    await vi.advanceTimersByTimeAsync(10);
    await run;
    return kit.requests.slice(before).find((r) => r.path === '/api/talk')?.body as Record<string, unknown>;
  };
  return { kit, controller, listening, desktop, written, getDataAccess, asked, turn };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  uninstallFakeBridge();
});

describe('gathering on a toggle', () => {
  it.each<[string, DataAccess, string[], Partial<DesktopContext>]>([
    [
      'every switch off',
      ALL_OFF,
      ['get_active_window', 'get_focused_text', 'get_battery_status', 'get_focus_mode'],
      { calendar: '[]', reminders: '[]', email: '[]' },
    ],
    [
      'every switch on',
      ALL_ON,
      ['get_active_window', 'get_focused_text', 'get_calendar_events', 'get_reminders', 'read_email', 'get_battery_status', 'get_focus_mode'],
      { calendar: '[{"title":"Stand-up"}]', reminders: '[{"title":"Milk"}]', email: '[{"subject":"Hi"}]' },
    ],
    [
      'only the calendar on',
      { ...ALL_OFF, calendar: true },
      ['get_active_window', 'get_focused_text', 'get_calendar_events', 'get_battery_status', 'get_focus_mode'],
      { calendar: '[{"title":"Stand-up"}]', reminders: '[]', email: '[]' },
    ],
  ])('%s: only the sources whose switches are on are asked, the screen never', async (_n, access, commands, values) => {
    const t = setup(access);
    await t.desktop.gatherDesktopContext();
    expect([...t.asked()].sort()).toEqual([...commands].sort());
    expect(t.written).toEqual([
      {
        activeWindow: 'notes.txt — Editor',
        focusedText: 'selected words',
        battery: '{"percent":80,"charging":false}',
        focusMode: '{"enabled":false}',
        ...values,
      },
    ]);
    expect(host.calls.find((c) => c.cmd === 'get_calendar_events')?.args ?? { days: 7 }).toEqual({ days: 7 });
    expect(host.calls.find((c) => c.cmd === 'read_email')?.args ?? { count: 10 }).toEqual({ count: 10 });
  });

  it('a failing source gives its fallback and the others stay; two empty window texts give none', async () => {
    const t = setup(ALL_ON, {
      ...ANSWERS,
      get_active_window: { value: ['', ''] },
      get_reminders: { error: 'Reminders are not available on this system' },
      get_battery_status: { error: 'no battery' },
    });
    await t.desktop.gatherDesktopContext();
    expect(t.written[0]).toMatchObject({ activeWindow: '', reminders: '[]', battery: '', calendar: '[{"title":"Stand-up"}]' });
  });

  it('switches that cannot be read gather nothing, and the toggle still decides', async () => {
    const t = setup(() => Promise.reject(new Error('database is locked')));
    await t.desktop.toggle();
    expect(t.asked()).toEqual([]);
    expect(t.written).toEqual([]);
    expect(t.controller.getVoiceState()).toBe('listening');
  });

  it('a command that hangs neither delays the toggle nor holds the other values past its limit', async () => {
    const t = setup(ALL_ON, { ...ANSWERS, get_calendar_events: { hang: true }, get_battery_status: { value: '{}', delayMs: 60_000 } });
    void t.desktop.toggle();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.controller.getVoiceState()).toBe('listening');
    expect(t.written).toEqual([]);
    await vi.advanceTimersByTimeAsync(CONTEXT_COMMAND_LIMIT_MS);
    expect(t.written).toEqual([expect.objectContaining({ calendar: '[]', battery: '', activeWindow: 'notes.txt — Editor' })]);
  });

  it('a slow gathering that a later one overtook does not overwrite its values', async () => {
    const t = setup(ALL_OFF, { ...ANSWERS, get_active_window: { value: ['', 'Old'], delayMs: 1_000 } });
    const first = t.desktop.gatherDesktopContext();
    await vi.advanceTimersByTimeAsync(0);
    host.answer('get_active_window', { value: ['', 'New'] });
    await t.desktop.gatherDesktopContext();
    await vi.advanceTimersByTimeAsync(1_000);
    await first;
    expect(t.written.map((w) => w.activeWindow)).toEqual(['New']);
  });
});

describe('the toggle decision', () => {
  it('starts, then pauses and resumes in the order of the presses, each on the state the one before left', async () => {
    const t = setup();
    const start = t.listening.startListening;
    // A microphone that takes a while to open: the second press waits for the first.
    t.listening.startListening = () => new Promise<void>((resolve) => setTimeout(() => void start().then(resolve), 300));
    const states: string[] = [];
    t.controller.subscribe(() => {
      const vs = t.controller.getVoiceState();
      if (states.at(-1) !== vs) states.push(vs);
    });
    void t.desktop.toggle();
    void t.desktop.toggle();
    void t.desktop.toggle();
    await vi.advanceTimersByTimeAsync(300);
    await t.desktop.idle();
    expect(states).toEqual(['listening', 'idle', 'listening']);
    expect(t.listening.getSnapshot()).toMatchObject({ started: true, paused: false });
  });

  it.each([['thinking' as const], ['speaking' as const]])('while %s only refreshes the context', async (vs) => {
    const t = setup();
    await t.listening.startListening();
    t.controller.setVoiceState(vs);
    await t.desktop.toggle();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.controller.getVoiceState()).toBe(vs);
    expect(t.written).toHaveLength(1);
  });
});

describe('host events', () => {
  it('listens while attached, tells the clipboard watcher the switch, and a late registration is released at once', async () => {
    const t = setup({ ...ALL_OFF, clipboard: true });
    const detach = t.desktop.attach();
    detach();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.listeners('vora://toggle')).toBe(0);
    expect(host.listeners('vora://clipboard')).toBe(0);

    const again = t.desktop.attach();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.listeners('vora://toggle')).toBe(1);
    expect(host.emitted).toEqual([{ event: 'vora://clipboard-switch', payload: true }]);
    host.deliver('vora://toggle');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.controller.getVoiceState()).toBe('listening');
    again();
    expect(host.listeners('vora://toggle')).toBe(0);
  });
});

describe('what a turn carries', () => {
  it('a clipboard text rides with the next turn only, and only while its switch is on', async () => {
    let access: DataAccess = { ...ALL_OFF, clipboard: true };
    const t = setup(async () => access);
    t.desktop.attach();
    await t.desktop.clipboard('x'.repeat(5_000));
    const first = await t.turn('summarise it');
    const second = await t.turn('and again');
    expect(first.clipboardText).toBe('x'.repeat(2_000));
    expect(second).not.toHaveProperty('clipboardText');

    await t.desktop.clipboard('secret');
    access = { ...access, clipboard: false };
    expect(await t.turn('what did I copy')).not.toHaveProperty('clipboardText');

    await t.desktop.clipboard('while off');
    access = { ...access, clipboard: true };
    expect(await t.turn('what did I copy')).not.toHaveProperty('clipboardText');
  });

  it('a clipboard text older than its freshness limit is not sent', async () => {
    const t = setup({ ...ALL_OFF, clipboard: true });
    t.desktop.attach();
    await t.desktop.clipboard('stale');
    await vi.advanceTimersByTimeAsync(CLIPBOARD_FRESH_MS + 1);
    expect(await t.turn('paste that')).not.toHaveProperty('clipboardText');
  });

  it.each<[string, boolean, string, boolean]>([
    ['screen on, words about the screen', true, 'what is on my screen', true],
    ['screen on, other words', true, 'tell me a joke', false],
    ['screen off, words about the screen', false, 'what is on my screen', false],
  ])('%s: captured at the turn only when both hold', async (_n, screen, words, captured) => {
    const t = setup({ ...ALL_OFF, screen });
    t.desktop.attach();
    await t.desktop.toggle();
    expect(t.asked()).not.toContain('capture_screen');
    const body = await t.turn(words);
    expect(t.asked().includes('capture_screen')).toBe(captured);
    if (captured) expect(body.screenImage).toBe('iVBORw0KGgo=');
    else expect(body).not.toHaveProperty('screenImage');
    expect(body.activeWindow).toBe('notes.txt — Editor');
  });

  it('a host without a display sends no screen image and the turn goes on', async () => {
    const t = setup({ ...ALL_OFF, screen: true }, { ...ANSWERS, capture_screen: { error: 'no display found' } });
    t.desktop.attach();
    const body = await t.turn('look at my screen');
    expect(body).not.toHaveProperty('screenImage');
    expect(body.messages).toEqual([{ role: 'user', content: 'look at my screen' }]);
  });
});
