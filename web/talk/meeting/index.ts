// Meetings on the talk page: the capture over the host's commands and events, its hook, the
// transcript pill and the notes.
export {
  FINAL_TRANSCRIPT_WAIT_MS,
  SEGMENT_EVENT,
  TRANSCRIPT_READY_EVENT,
  createMeetingCapture,
  type MeetingCapture,
  type MeetingDeps,
  type MeetingSnapshot,
} from './meetingCapture';
export { useMeetingCapture, type MeetingCaptureView } from './useMeetingCapture';
export { MeetingPill } from './MeetingPill';
export { meetingSlot } from './slot';
export { DOCUMENT_TITLES_LIMIT, fallbackMeetingTitle, pillWordCount, withNewTitle, wordCount } from './notes';
