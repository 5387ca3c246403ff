// Desktop context of the talk page (desktop host only): what the host's commands tell about the
// foreground window, focused text, calendar, reminders, e-mail, battery and focus mode,
// refreshed on every "vora://toggle", and the clipboard texts of "vora://clipboard". The toggle
// then starts, pauses or resumes listening.
//
// The screen and the clipboard are the sensitive sources: the screen is captured only by the
// turn whose words ask about it, and a clipboard text rides with one turn at most, only while
// fresh. Each command has a time limit; the toggle's decision never waits for the gathering.

import type { DataAccess } from '../../memory/store';
import { mentionsScreen, type Clock, type DesktopContext, type TalkController, type TurnContextSource } from '../turn';
import type { PageListening } from '../page/listening';

/** Longest wait for one desktop command; a slower source yields its fallback. */
export const CONTEXT_COMMAND_LIMIT_MS = 4_000;
/** How long a copied text may still ride with a turn. */
export const CLIPBOARD_FRESH_MS = 5 * 60_000;
/** Longest wait of a toggle's decision for the one before it (a microphone start that hangs). */
export const TOGGLE_DECISION_LIMIT_MS = 10_000;

export const TOGGLE_EVENT = 'vora://toggle';
export const CLIPBOARD_EVENT = 'vora://clipboard';
export const CLIPBOARD_SWITCH_EVENT = 'vora://clipboard-switch';

/** The gathered values; the clipboard and the screen are read per turn instead. */
export type GatheredContext = Omit<DesktopContext, 'clipboardText' | 'screenImage'>;

export interface DesktopContextDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload: unknown): Promise<void>;
  getDataAccess(): Promise<DataAccess>;
  clock: Clock;
  controller: Pick<TalkController, 'setDesktopContext' | 'getVoiceState' | 'setTurnContextSource'>;
  listening: Pick<PageListening, 'getSnapshot' | 'startListening' | 'resumeListening' | 'pauseListening'>;
}

export interface DesktopContextHost {
  /** Registers the host listeners and the turn's source; the result releases them. */
  attach(): () => void;
  /** One toggle: a gathering, and the decision queued behind the earlier ones. */
  toggle(): Promise<void>;
  gatherDesktopContext(): Promise<void>;
  /** A clipboard text from the host's watcher. */
  clipboard(payload: unknown): Promise<void>;
  /** What one turn's request adds: a fresh clipboard text once, the screen when asked about. */
  forTurn: TurnContextSource;
  /** Settles when every queued toggle decision has run (tests). */
  idle(): Promise<void>;
}

/** The active-window answer [application, title] as one text: the non-empty parts joined. */
export function activeWindowText(answer: unknown): string {
  if (!Array.isArray(answer)) return typeof answer === 'string' ? answer : '';
  return answer.filter((part): part is string => typeof part === 'string' && part !== '').join(' — ');
}

/** A command's answer as held text: texts as they are, other JSON as its text. */
function answerText(answer: unknown, fallback: string): string {
  if (typeof answer === 'string') return answer;
  if (answer === null || answer === undefined) return fallback;
  try {
    return JSON.stringify(answer);
  } catch {
    return fallback;
  }
}

export function createDesktopContext(deps: DesktopContextDeps): DesktopContextHost {
  const { clock } = deps;
  let gatherSeq = 0;
  let written = 0;
  let decisions: Promise<void> = Promise.resolve();
  let clip: { text: string; at: number } | null = null;
  let announcedSwitch: boolean | null = null;

  /** A command with the time limit; a refusal, a time-out or nothing at all gives null. */
  function timed(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    return new Promise((resolve) => {
      const timer = clock.setTimeout(() => resolve(null), CONTEXT_COMMAND_LIMIT_MS);
      let call: Promise<unknown>;
      try {
        call = deps.invoke(cmd, args);
      } catch {
        call = Promise.resolve(null);
      }
      call.then(
        (value) => {
          clock.clearTimeout(timer);
          resolve(value);
        },
        () => {
          clock.clearTimeout(timer);
          resolve(null);
        },
      );
    });
  }

  async function readSwitches(): Promise<DataAccess | null> {
    try {
      const access = await deps.getDataAccess();
      announceClipboardSwitch(access.clipboard);
      return access;
    } catch {
      return null;
    }
  }

  /** The host's clipboard watcher reads the clipboard only while the page says the switch is on. */
  function announceClipboardSwitch(on: boolean): void {
    if (announcedSwitch === on) return;
    announcedSwitch = on;
    void deps.emit(CLIPBOARD_SWITCH_EVENT, on).catch(() => {});
  }

  async function gatherDesktopContext(): Promise<void> {
    const seq = ++gatherSeq;
    const access = await readSwitches();
    if (!access) return;
    const source = (cmd: string, on: boolean, fallback: string, args?: Record<string, unknown>) =>
      on ? timed(cmd, args).then((v) => answerText(v, fallback)) : Promise.resolve(fallback);
    const [activeWindow, focusedText, calendar, reminders, email, battery, focusMode] = await Promise.all([
      timed('get_active_window').then(activeWindowText),
      source('get_focused_text', true, ''),
      source('get_calendar_events', access.calendar, '[]', { days: 7 }),
      source('get_reminders', access.reminders, '[]'),
      source('read_email', access.email, '[]', { count: 10 }),
      source('get_battery_status', true, ''),
      source('get_focus_mode', true, ''),
    ]);
    // A gathering that a later one has overtaken keeps its older values to itself.
    if (seq < written) return;
    written = seq;
    const gathered: GatheredContext = { activeWindow, focusedText, calendar, reminders, email, battery, focusMode };
    deps.controller.setDesktopContext(gathered);
  }

  /** Start, pause or resume, on the state as it stands when this decision's turn comes. */
  async function decide(): Promise<void> {
    const { started, paused } = deps.listening.getSnapshot();
    const vs = deps.controller.getVoiceState();
    if (!started) await deps.listening.startListening();
    else if (paused) await deps.listening.resumeListening();
    else if (vs === 'listening') deps.listening.pauseListening();
    else if (vs === 'idle') await deps.listening.resumeListening();
  }

  function bounded(step: Promise<void>): Promise<void> {
    return new Promise((resolve) => {
      const timer = clock.setTimeout(resolve, TOGGLE_DECISION_LIMIT_MS);
      step.then(
        () => {
          clock.clearTimeout(timer);
          resolve();
        },
        () => {
          clock.clearTimeout(timer);
          resolve();
        },
      );
    });
  }

  function toggle(): Promise<void> {
    void gatherDesktopContext().catch(() => {});
    decisions = decisions.then(() => bounded(Promise.resolve().then(decide)));
    return decisions;
  }

  async function clipboard(payload: unknown): Promise<void> {
    if (typeof payload !== 'string') return;
    const access = await readSwitches();
    if (!access?.clipboard) return;
    clip = { text: payload, at: clock.now() };
  }

  async function forTurn(text: string): Promise<Partial<DesktopContext>> {
    const held = clip;
    clip = null;
    const access = await readSwitches();
    const out: Partial<DesktopContext> = { clipboardText: '', screenImage: '' };
    if (access?.clipboard && held && clock.now() - held.at <= CLIPBOARD_FRESH_MS) out.clipboardText = held.text;
    if (access?.screen && mentionsScreen(text)) {
      const image = await timed('capture_screen');
      out.screenImage = typeof image === 'string' ? image : '';
    }
    return out;
  }

  function attach(): () => void {
    let released = false;
    const offs: Array<() => void> = [];
    const register = (event: string, handler: (payload: unknown) => void) => {
      deps.listen(event, handler).then(
        (off) => {
          if (released) off();
          else offs.push(off);
        },
        () => {},
      );
    };
    register(TOGGLE_EVENT, () => void toggle());
    register(CLIPBOARD_EVENT, (payload) => void clipboard(payload));
    deps.controller.setTurnContextSource(forTurn);
    void readSwitches();
    return () => {
      released = true;
      for (const off of offs.splice(0)) off();
      deps.controller.setTurnContextSource(null);
    };
  }

  return { attach, toggle, gatherDesktopContext, clipboard, forTurn, idle: () => decisions };
}
