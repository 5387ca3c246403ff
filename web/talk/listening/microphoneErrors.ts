// Telling a missing microphone from a refused one by the error a capture request failed with,
// and what the setup wizard found out about the microphone for the talk page that follows it.

/**
 * True when the failure says there is no audio input to capture from: "NotFoundError" (and
 * "DevicesNotFoundError", older Chromium's name), or the "OverconstrainedError" that the
 * desktop program's web view (WebKitGTK) raises when no capture source exists. The requests
 * end with plain `{ audio: true }`, which no present microphone can fail to satisfy, so an
 * over-constrained plain request means that nothing can be captured; a refusal is
 * "NotAllowedError".
 */
export function isMissingMicrophone(err: unknown): boolean {
  const name = typeof err === 'object' && err !== null ? (err as { name?: unknown }).name : undefined;
  return name === 'NotFoundError' || name === 'DevicesNotFoundError' || name === 'OverconstrainedError';
}

let noMicrophoneAtSetup = false;

/** The setup wizard found no microphone and the user went on without one (or found one after all). */
export function noteNoMicrophoneAtSetup(missing: boolean): void {
  noMicrophoneAtSetup = missing;
}

/** Whether the user went on from setup without a microphone; asked once, then forgotten. */
export function takeNoMicrophoneAtSetup(): boolean {
  const missing = noMicrophoneAtSetup;
  noMicrophoneAtSetup = false;
  return missing;
}
