// The frames on which the talk page's resting motion is drawn. At rest (idle or listening, with
// nothing else moving) nothing on screen moves more than a fraction of a pixel per 60 Hz frame,
// yet every frame that changes something costs WebKit a whole composite of the page, which a
// software renderer pays for with tens of milliseconds of CPU. So the particle body, the
// listening dot's ring and the idle pill's pulse change on at most 30 frames a second (every
// other frame at 60 Hz, every frame when frames come no faster than that), all on the same
// frames: the page is then composited at most 30 times a second.

/** The shortest time between two resting frames (ms): a 30th of a second, less a frame's jitter. */
const REST_INTERVAL_MS = 1000 / 30 - 4;

let lastStamp = Number.NaN;
let lastDrawn = Number.NEGATIVE_INFINITY;
let drawThisFrame = false;

/**
 * Whether the animation frame of time stamp `now` is one on which resting motion is drawn.
 * Every callback of one frame receives the same time stamp and so the same answer, whichever
 * of them asks first.
 */
export function isRestFrame(now: number): boolean {
  if (now !== lastStamp) {
    lastStamp = now;
    drawThisFrame = !(now - lastDrawn < REST_INTERVAL_MS && now >= lastDrawn);
    if (drawThisFrame) lastDrawn = now;
  }
  return drawThisFrame;
}
