// Which animation frames draw the body, by what drawing has been costing. The body steps on
// every frame (a step is cheap, and stepping keeps its motion in time), but where drawing is slow
// (a software rasteriser) a frame that draws holds its thread for tens of milliseconds. So after
// a slow drawn frame the next draw waits at least as long again, leaving the thread free for half
// the time or more; at rest it draws at most 30 frames a second as the talk page does, and once
// drawing has been slow the forming body does too.

/** The shortest time between two capped draws (ms): a 30th of a second, less a frame's jitter. */
export const CAPPED_INTERVAL_MS = 1000 / 30 - 4;
/** A drawn frame whose work took longer than this (ms) counts as slow. */
export const SLOW_FRAME_MS = 8;

export class FrameBudget {
  private m_lastStart = Number.NEGATIVE_INFINITY;
  private m_lastWork = 0;
  private m_slow = false;

  /** Whether the frame starting at `now` (ms) draws; `atRest` caps it at 30 frames a second. */
  shouldDraw(now: number, atRest: boolean): boolean {
    const since = now - this.m_lastStart;
    // A clock that went back (a new time origin) starts afresh.
    if (since < 0) return true;
    if ((atRest || this.m_slow) && since < CAPPED_INTERVAL_MS) return false;
    return since >= 2 * this.m_lastWork;
  }

  /** Records a drawn frame: started at `start`, its work done at `end` (ms). */
  drawn(start: number, end: number): void {
    this.m_lastStart = start;
    this.m_lastWork = Math.max(0, end - start);
    if (this.m_lastWork > SLOW_FRAME_MS) this.m_slow = true;
  }

  /** True once a drawn frame has been slow: from then on the body draws at most 30 times a second. */
  get slow(): boolean {
    return this.m_slow;
  }
}
