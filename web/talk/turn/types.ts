// The turn controller's shape and the ports it is built from. The talk page, listening, spoken
// replies and desktop context plug into one controller; every outside service arrives through
// `TalkServices`, so each piece is tested without a screen, a network or a real clock.

export type VoiceState = 'idle' | 'listening' | 'thinking' | 'speaking';

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
}

export type Rgb = [number, number, number];

/** What the particle body draws; the talk page passes it to `ParticleOrb`. */
export interface BodyState {
  shape: string;
  customPositions: number[] | null;
  color: Rgb;
  animation: string | null;
  shapeLoading: boolean;
}

/** The desktop context gathered by the talk page (texts, empty until gathered). */
export interface DesktopContext {
  activeWindow: string;
  clipboardText: string;
  screenImage: string;
  focusedText: string;
  calendar: string;
  reminders: string;
  email: string;
  battery: string;
  focusMode: string;
}

/** Desktop values read for one turn's request, given the turn's text. */
export type TurnContextSource = (text: string) => Promise<Partial<DesktopContext>>;

export interface PendingAttachment {
  base64: string;
  mimeType: string;
  label: string;
}

export interface PendingFile {
  name: string;
  content: string;
}

export interface DocumentTitle {
  id: string;
  title: string;
  type: string;
}

export interface ShapeCatalogEntry {
  name: string;
  [field: string]: unknown;
}

export type TalkErrorKey = 'somethingWrong' | 'noConnection';

/** Everything the screen renders from the controller. A new object on every change. */
export interface TalkSnapshot {
  voiceState: VoiceState;
  /** The reply text shown so far (clean of control tags). */
  shownReply: string;
  /** The utterance currently shown as the transcript (set by whoever submitted it). */
  transcript: string;
  lastAskedText: string;
  /** A key of the `talk` catalog namespace, or null. */
  errorKey: TalkErrorKey | null;
  body: BodyState;
  documentTitle: string;
  documentType: string;
  documentContent: string;
  savedDocumentId: string | null;
  documentPanelOpen: boolean;
  /** Short announcements the page shows as toasts (a link the reply opened, a copy). */
  notices: readonly TalkNotice[];
}

export type TalkNotice =
  | { kind: 'openedLink'; url: string; id: number }
  | { kind: 'copied'; preview: string; length: number; truncated: boolean; id: number };

// ---------------------------------------------------------------------------------------------
// Ports

/**
 * One turn's speech queue. The speech side owns cutting: `push` hands it clean reply text as it
 * streams (it cuts at most one speakable piece per push and enqueues it); `flush` enqueues a
 * non-blank remainder whole; `drained` resolves once every piece has played, been skipped or been
 * cut short; `abort` stops this turn's speech at once (pending pieces dropped, the current one cut).
 */
export interface SpeechTurn {
  push(cleanText: string): void;
  flush(): void;
  drained(): Promise<void>;
  abort(): void;
  readonly signal: AbortSignal;
}

export interface SpeechPort {
  /**
   * A fresh queue for the turn of this generation; the controller also aborts the previous
   * turn's queue itself.
   */
  beginTurn(generation: number): SpeechTurn;
}

/** What the controller asks of listening around a turn. */
export interface ListeningPort {
  /** Stopping listening: pending tick and silence timer cancelled, a clip being recorded dropped. */
  stopListening(): void;
  /**
   * The turn finished and its speech drained: voice state "listening", then a queued utterance
   * starts the next turn, otherwise listening resumes. Called only for the current turn.
   */
  returnToListening(): void;
}

/** Subsystem 2 as the turn uses it (web/memory). */
export interface TurnMemory {
  recentExchanges(n: number): Promise<{ userMessage: string; assistantMessage: string }[]>;
  buildPatternContext(): Promise<string>;
  wantsRecall(text: string): boolean;
  embedText(text: string): Promise<number[]>;
  recallSimilar(vector: readonly number[], k: number): Promise<string[]>;
  getProfile(): Promise<Record<string, unknown>>;
  setProfileField(key: string, value: string | number | boolean): Promise<void>;
  saveExchange(sessionId: string, userText: string, reply: string): Promise<string>;
  saveEmbedding(id: string, text: string, vector: number[]): Promise<void>;
  scheduleSyncContextPush(): void;
  extractMemory(userText: string, reply: string): Promise<void>;
  maybeReflect(): Promise<void>;
}

/** The on-device model path (web/talk/inference). */
export interface LocalModelPort {
  localModelId(mode: string): string | null;
  streamLocalCompanionReply(
    modelId: string,
    history: readonly ChatMessage[],
    options: {
      signal: AbortSignal;
      system: {
        profile: Record<string, unknown>;
        memoryContext: string;
        semanticContext: string;
        patternContext: string;
        language: string;
      };
    },
  ): AsyncIterable<string>;
}

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface HostPort {
  /** True inside the desktop host. */
  isShell(): boolean;
  emit(event: string, payload: unknown): Promise<void>;
}

export interface TalkServices {
  /** `authFetch` of the API client: bearer added, one silent refresh and retry on 401. */
  authFetch(path: string, init?: RequestInit): Promise<Response>;
  /** `apiFetch`: the plain call, no refresh (the shape catalog list). */
  apiFetch(path: string, init?: RequestInit): Promise<Response>;
  host: HostPort;
  clock: Clock;
  /** Local storage (tokens are only read through `accessToken`). */
  storage: KeyValueStorage;
  /** The access token present at this moment, or null. */
  accessToken(): string | null;
  /** Sign-out through the token module (`clearTokens`: keys, cookie, "storage" event). */
  signOut(): void;
  memory: TurnMemory;
  /** Shape catalog metadata (`getMeta`/`setMeta` of the local store). */
  meta: { get(key: string): Promise<string>; set(key: string, value: string): Promise<void> };
  speech: SpeechPort;
  listening: ListeningPort;
  localModel: LocalModelPort;
  /** `dataVizPositions` of the particle body. */
  dataVizPositions(spec: unknown): ArrayLike<number>;
  sessionId(): string;
  language(): string;
  /** document.hidden and the page's push subscription endpoint (null when none). */
  pageHidden(): boolean;
  pushEndpoint(): Promise<string | null>;
  /** Opens a checked http(s) URL in a new window (the host's opener inside the shell). */
  openUrl(url: string): void;
  writeClipboard(text: string): Promise<void>;
  log(level: 'info' | 'warn' | 'error', message: string, detail?: unknown): void;
}

export interface TalkController {
  runTalkTurn(text: string | null | undefined): Promise<void>;
  /**
   * An utterance has ended and its words are being recognised: the memory the next turn reads
   * whatever the words are is read now, for a turn that starts soon with no other between.
   */
  prepareTurn(): void;
  /**
   * Interruption: aborts the reply stream and the speech queue of the current turn. The turn
   * then ends silently (nothing stored, history kept) and leaves the voice state to the caller.
   * Returns true when a turn was in flight.
   */
  interruptTurn(): boolean;

  getVoiceState(): VoiceState;
  /** Writes the synchronous copy first, then notifies subscribers. */
  setVoiceState(vs: VoiceState): void;
  setTranscript(text: string): void;
  clearError(): void;

  getSnapshot(): TalkSnapshot;
  subscribe(listener: () => void): () => void;

  /** Current turn generation; bumps at every turn start. */
  readonly generation: number;
  /** The conversation history (read-only view); seeded by the page at mount. */
  history(): readonly ChatMessage[];
  /** Seeds the history (at mount), and the reply shown until the first turn when given. */
  seedHistory(messages: readonly ChatMessage[], shownReply?: string): void;

  // Context the other pieces keep current.
  setInferenceMode(mode: string): void;
  /** The emotion heard in the user's voice: sent with the next request and tints the body. */
  setVoiceEmotion(label: string): void;
  setDesktopContext(patch: Partial<DesktopContext>): void;
  /** Read by each cloud turn just before its request is built; its values override the held ones. */
  setTurnContextSource(source: TurnContextSource | null): void;
  setMeetingTranscript(text: string): void;
  setPendingAttachment(a: PendingAttachment | null): void;
  setPendingFile(f: PendingFile | null): void;
  setDocumentTitles(list: readonly DocumentTitle[]): void;
  setShapeCatalog(list: readonly ShapeCatalogEntry[]): void;
  dismissNotice(id: number): void;
  closeDocumentPanel(): void;
}
