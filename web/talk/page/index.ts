// The talk page: its screen and controls, the walkthrough and help panel, attachments and feedback.
export { TalkPage, REPLY_COPIED_MS, type TalkPageProps } from './TalkPage';
export { createPageRuntime, type MeetingSlot, type TalkRuntime } from './runtime';
export { forwardingListeningPort, quietListening, type PageListening, type PageListeningSnapshot } from './listening';
export { useCanShareScreen, useIsOffline } from './hooks';
export { BrainIcon, PeopleIcon } from './icons';
export {
  SAFE_AREA_TOP,
  subscribeWalkthroughStorage,
  useWalkthroughPending,
  Walkthrough,
  WALKTHROUGH_CARDS,
  WALKTHROUGH_SEEN_KEY,
  WALKTHROUGH_SPOTLIGHTS,
  WalkthroughSpotlight,
  walkthroughPending,
} from './walkthrough';
export { FEEDBACK_CLOSE_MS, feedbackBody, useFeedback } from './feedback';
export { baseName, captureScreenshot, capturePhotoFromCamera, FILE_CONTEXT_CHARS, frameSize, readTextStart } from './attachments';
