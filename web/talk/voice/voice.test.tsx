import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createTalkController } from '../turn/controller';
import { fakeServices } from '../turn/testKit';
import type { TalkController } from '../turn/types';
import { createVoiceStateMirror, useVoiceState, useVoiceStateMirror, VoiceStatePill, VoiceStateProvider, type VoiceStateValue } from '.';

function Probe({ onValue }: { onValue: (v: VoiceStateValue) => void }) {
  const v = useVoiceState();
  onValue(v);
  return <VoiceStatePill vs={v.vs} onTalk={v.primaryAction} />;
}

function TalkPageStandIn({ controller, host, primary }: { controller: TalkController; host: ReturnType<typeof shellHost>; primary: () => void }) {
  useVoiceStateMirror(controller, host, primary);
  return null;
}

function shellHost() {
  const events: unknown[] = [];
  return { events, isShell: () => true, emit: vi.fn(async (_e: string, p: unknown) => void events.push(p)) };
}

describe('voice state without a provider', () => {
  it('is idle, the pill reads "Tap to continue" and its click does nothing', () => {
    let seen!: VoiceStateValue;
    render(<Probe onValue={(v) => (seen = v)} />);
    expect(seen.vs).toBe('idle');
    expect(screen.getByTestId('voice-state-pill').textContent).toBe('Tap to continue');
    expect(() => fireEvent.click(screen.getByTestId('voice-state-pill'))).not.toThrow();
  });
});

describe('the provider', () => {
  it('merges partial updates, keeps its operations and calls the registered action', () => {
    const values: VoiceStateValue[] = [];
    render(
      <VoiceStateProvider>
        <Probe onValue={(v) => values.push(v)} />
      </VoiceStateProvider>,
    );
    const first = values.at(-1)!;
    act(() => first.setVoiceState({ vs: 'listening', transcript: 'hi', lastResponse: 'hello' }));
    act(() => values.at(-1)!.setVoiceState({ vs: 'thinking' }));
    const now = values.at(-1)!;
    expect(now).toMatchObject({ vs: 'thinking', transcript: 'hi', lastResponse: 'hello' });
    expect(now.setVoiceState).toBe(first.setVoiceState);
    expect(now.primaryAction).toBe(first.primaryAction);
    expect(screen.getByTestId('voice-state-pill').textContent).toBe('Thinking');

    const action = vi.fn();
    act(() => now.registerControl(action));
    fireEvent.click(screen.getByTestId('voice-state-pill'));
    expect(action).toHaveBeenCalledTimes(1);
    act(() => now.registerControl(null));
    fireEvent.click(screen.getByTestId('voice-state-pill'));
    expect(action).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['listening', 'Listening'],
    ['thinking', 'Thinking'],
    ['speaking', 'Stop'],
    ['idle', 'Tap to continue'],
    ['bogus', 'Tap to continue'],
  ])('the pill for %s reads %s', (vs, text) => {
    render(<VoiceStatePill vs={vs} onTalk={() => {}} />);
    expect(screen.getByTestId('voice-state-pill').textContent).toBe(text);
  });
});

describe('mirroring the talk page', () => {
  it('emits "idle" once at mount, then one event per change, and feeds the context', () => {
    const kit = fakeServices(() => new Response(''));
    const controller = createTalkController(kit.services);
    const host = shellHost();
    const values: VoiceStateValue[] = [];
    const primary = vi.fn();
    render(
      <VoiceStateProvider>
        <TalkPageStandIn controller={controller} host={host} primary={primary} />
        <Probe onValue={(v) => values.push(v)} />
      </VoiceStateProvider>,
    );
    act(() => {
      controller.setVoiceState('listening');
      controller.setVoiceState('listening');
      controller.setTranscript('hello there');
      controller.setVoiceState('thinking');
    });
    expect(host.events).toEqual(['idle', 'listening', 'thinking']);
    expect(values.at(-1)).toMatchObject({ vs: 'thinking', transcript: 'hello there' });
    fireEvent.click(screen.getByTestId('voice-state-pill'));
    expect(primary).toHaveBeenCalledTimes(1);
  });

  it('emits nothing in a browser and survives a refused emit', async () => {
    const browser = { isShell: () => false, emit: vi.fn(async () => {}) };
    createVoiceStateMirror(browser).update('listening');
    expect(browser.emit).not.toHaveBeenCalled();

    const failing = { isShell: () => true, emit: vi.fn(async (_e: string, _p: unknown) => Promise.reject(new Error('refused'))) };
    const m = createVoiceStateMirror(failing);
    m.update('listening');
    await Promise.resolve();
    m.update('thinking');
    expect(failing.emit.mock.calls.map((c) => c[1])).toEqual(['listening', 'thinking']);
  });
});

