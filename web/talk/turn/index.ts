// The talk turn: the controller, its ports and the page's wiring.
export * from './types';
export { createTalkController, EMPTY_DESKTOP_CONTEXT, HEADERS_TIMEOUT_MS, INITIAL_BODY, RESPONSE_EVENT } from './controller';
export { STREAM_WATCHDOG_MS, readEventStream, StreamWatchdogError } from './sse';
export { SCREEN_REFERENCE_WORDS, mentionsScreen, buildChatRequestBody, MAX_REQUEST_MESSAGES } from './requestBody';
export {
  NO_LOCAL_MODEL,
  NO_MEMORY_EXTRAS,
  PAGE_MEMORY_EXTRAS,
  SILENT_SPEECH,
  pageTalkServices,
  realClock,
  speechPortFrom,
  type MemoryExtras,
  type PageServiceParts,
  type SpeechModuleTurn,
} from './services';
