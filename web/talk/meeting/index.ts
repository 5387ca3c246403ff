// Meetings on the talk page: the capture over the host's commands and events, its hook, the
// transcript pill and the notes.
export {
  CAPTURE_ERROR_EVENT,
  FINAL_TRANSCRIPT_WAIT_MS,
  NOTES_SETTLED_EVENT,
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
