import { describe, expect, it } from 'vitest';
import { realClock } from './services';
import { warmReplyReading } from './warm';

describe('warming the reply reading', () => {
  it('reads its made-up stream to the end through the tag stream, leaving no timer behind', async () => {
    const timers = new Set<unknown>();
    const clock = {
      now: realClock.now,
      setTimeout: (fn: () => void, ms: number) => {
        const handle = realClock.setTimeout(fn, ms);
        timers.add(handle);
        return handle;
      },
      clearTimeout: (handle: unknown) => {
        timers.delete(handle);
        realClock.clearTimeout(handle);
      },
    };
    const clean = await warmReplyReading(clock);
    expect(clean.trim()).toBe('Sure, here is what I found. More follows.');
    expect(timers.size).toBe(0);
  });
});
