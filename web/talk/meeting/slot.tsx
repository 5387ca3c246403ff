// The meeting capture as the talk screen places it: the button's state and action, and the pill.

import type { MeetingSlot } from '../page/runtime';
import type { MeetingCapture } from './meetingCapture';
import { MeetingPill } from './MeetingPill';
import { useMeetingCapture } from './useMeetingCapture';

export function meetingSlot(capture: MeetingCapture): MeetingSlot {
  return {
    useRunning: () => useMeetingCapture(capture).isCapturing,
    toggle: () => void capture.pressButton(),
    Pill: () => <MeetingPill capture={capture} />,
  };
}
