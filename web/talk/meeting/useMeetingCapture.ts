// The talk page's hook over its meeting capture: the capture's state for rendering, its
// operations, and the event registrations removed when the page goes away.

import { useEffect, useSyncExternalStore } from 'react';
import type { MeetingCapture } from './meetingCapture';

export interface MeetingCaptureView {
  isSupported: boolean;
  isCapturing: boolean;
  transcript: string;
  startCapture(): Promise<void>;
  stopCapture(): Promise<boolean>;
  clearTranscript(): void;
  error: string | null;
}

export function useMeetingCapture(capture: MeetingCapture): MeetingCaptureView {
  const snap = useSyncExternalStore(capture.subscribe, capture.getSnapshot, capture.getSnapshot);
  useEffect(() => () => capture.dispose(), [capture]);
  return {
    isSupported: snap.isSupported,
    isCapturing: snap.isCapturing,
    transcript: snap.transcript,
    startCapture: capture.startCapture,
    stopCapture: capture.stopCapture,
    clearTranscript: capture.clearTranscript,
    error: snap.error,
  };
}
