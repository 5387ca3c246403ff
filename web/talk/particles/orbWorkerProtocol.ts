// Messages between the page and the worker that draws a particle body off the page's thread.
import type { BodyProps } from './body';
import type { CanvasSize } from './renderer';

export type OrbWorkerMessage =
  | { type: 'start'; canvas: OffscreenCanvas; n: number; props: BodyProps; light: boolean; size: CanvasSize; topShade: number }
  | { type: 'props'; props: BodyProps; topShade: number }
  | { type: 'resize'; size: CanvasSize }
  | { type: 'shown'; shown: boolean }
  | { type: 'stop' };

/** The worker's one reply: it has no WebGL, so the page draws the body itself. */
export type OrbWorkerReply = { type: 'unavailable' };
