// The talk page: the companion's face and only screen. Mounted once by the root layout for the
// page's whole life; while another page is shown it renders nothing, yet its state, timers,
// listening and speech run on.

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type FormEvent } from 'react';
import { createPortal } from 'react-dom';
import { useHasAuthToken } from '../../shell/api';
import { useTranslator } from '../../shell/i18n';
import { useToast } from '../../shell/page/ToastContext';
import { canCaptureMeetings, fileAttachMode, photoCaptureMode } from '../../shell/platform';
import { LOCAL_MODELS, selectCloudMode, selectLocalModel, useInferenceMode, type PickerState } from '../inference';
import { AmplitudeOrb } from '../speech';
import type { PendingAttachment, PendingFile } from '../turn';
import { useVoiceStateMirror } from '../voice';
import { takeNoMicrophoneAtSetup } from '../listening/microphoneErrors';
import {
  captureScreenshot,
  capturePhotoFromCamera,
  pickPhotoFile,
  pickTextFileInput,
  pickTextFileNative,
} from './attachments';
import { DocumentPanel } from './DocumentPanel';
import { FeedbackForm, useFeedback } from './feedback';
import { useCanShareScreen, useHeightOf, useIsOffline } from './hooks';
import {
  BrainIcon,
  CameraIcon,
  CheckIcon,
  CopyIcon,
  CrossIcon,
  EyeIcon,
  EyeOffIcon,
  HelpCircleIcon,
  MicIcon,
  MicOffIcon,
  MonitorIcon,
  PaperClipIcon,
  PeopleIcon,
  SpeechBubbleIcon,
  StopSquareIcon,
} from './icons';
import { ModelPicker } from './ModelPicker';
import { createPageRuntime, type TalkRuntime } from './runtime';
import { runStartupLoad, startPeriodicSync, subscribeToPush, watchVisibility } from '../startup';
import { useWalkthroughPending, Walkthrough } from './walkthrough';
import { topModalLayer } from '../../shell/page/modalLayer';

const LazyHelpPanel = lazy(() => import('./HelpPanel'));

export const REPLY_COPIED_MS = 1500;

export interface TalkPageProps {
  initialSignedIn?: boolean;
  initialIsAdmin?: boolean;
  isVisible?: boolean;
  onboardingActive?: boolean;
  /** The controller, listening and browser services; the page builds its own when absent. */
  runtime?: TalkRuntime;
}

/** The chip's pending items: the image wins the text, one click drops both. */
interface Pending {
  image: PendingAttachment | null;
  file: PendingFile | null;
}

const ICON_BUTTON = 'rounded-full p-2.5 text-white/80 transition hover:bg-white/10 hover:text-white';

export function TalkPage({ initialSignedIn = false, isVisible = true, onboardingActive = false, runtime: given }: TalkPageProps) {
  const t = useTranslator('talk');
  const [runtime] = useState(() => given ?? createPageRuntime());
  const { controller, listening } = runtime;
  const snap = useSyncExternalStore(controller.subscribe, controller.getSnapshot, controller.getSnapshot);
  const heard = useSyncExternalStore(listening.subscribe, listening.getSnapshot, listening.getSnapshot);
  const { toast } = useToast();

  // The picker follows the current sign-in; the first value only counts before the first read.
  const hasToken = useHasAuthToken();
  const [tokenSeen, setTokenSeen] = useState(false);
  useEffect(() => setTokenSeen(true), []);
  const signedIn = tokenSeen ? hasToken : hasToken || initialSignedIn;

  // Without any sound output a reply cannot be heard: its text shows from the start.
  const [noSoundOutput] = useState(() => runtime.soundOutputMissing?.() ?? false);
  const [textHidden, setTextHidden] = useState(!noSoundOutput);
  const [replyCopied, setReplyCopied] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [onDeviceSupport, setOnDeviceSupport] = useState(false);
  const [cachedModels, setCachedModels] = useState<ReadonlySet<string>>(new Set());
  const [downloadingModel, setDownloadingModel] = useState<string | null>(null);
  const [downloadProgress, setDownloadProgress] = useState(0);
  const [downloadError, setDownloadError] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [walkthroughDismissed, setWalkthroughDismissed] = useState(false);
  const [walkthroughReplay, setWalkthroughReplay] = useState(false);
  const [pending, setPending] = useState<Pending>({ image: null, file: null });
  const offline = useIsOffline();
  const canShareScreen = useCanShareScreen();
  const walkthroughPending = useWalkthroughPending();
  const mode = useInferenceMode();
  const meetingRunning = runtime.meeting?.useRunning() ?? false;
  const facts = runtime.platform();
  const showMeeting = canCaptureMeetings(facts);

  const primary = useCallback(() => void listening.primary(), [listening]);
  useVoiceStateMirror(controller, runtime.host, primary);
  const ampRef = useMemo(
    () => ({
      get current() {
        return listening.levels.amplitude;
      },
    }),
    [listening],
  );

  // On-device support is decided once, at mount.
  useEffect(() => {
    let live = true;
    void runtime.hasWebGpu().then(
      (yes) => live && setOnDeviceSupport(yes),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [runtime]);

  useEffect(() => {
    controller.setInferenceMode(mode);
  }, [controller, mode]);

  // A new turn takes the pending items with it: the chip goes when the generation moves on.
  const seenGeneration = useRef(controller.generation);
  useEffect(
    () =>
      controller.subscribe(() => {
        if (controller.generation !== seenGeneration.current) {
          seenGeneration.current = controller.generation;
          setPending({ image: null, file: null });
          listening.clearBanner();
        }
      }),
    [controller, listening],
  );

  // Reply notices (a link opened, a text copied) go to the page's toasts.
  useEffect(() => {
    for (const n of snap.notices) {
      toast({
        type: 'info',
        message: n.kind === 'openedLink' ? t('openedLink', { url: n.url }) : n.truncated ? t('copiedTruncated', { count: n.length, preview: n.preview }) : t('copiedToClipboard', { preview: n.preview }),
      });
      controller.dismissNotice(n.id);
    }
  }, [snap.notices, controller, toast, t]);

  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (copyTimer.current && clearTimeout(copyTimer.current)), []);

  const refreshCachedModels = useCallback(() => {
    void Promise.all(LOCAL_MODELS.map(async (m) => ((await runtime.isLocalModelCached(m.id)) ? m.id : null))).then(
      (ids) => setCachedModels(new Set(ids.filter((id): id is string => id !== null))),
      () => {},
    );
  }, [runtime]);

  const togglePicker = () => {
    setPickerOpen((open) => {
      if (!open && onDeviceSupport) refreshCachedModels();
      return !open;
    });
  };

  const pickerState: PickerState = {
    currentMode: () => mode,
    setMode: () => {},
    setPickerOpen,
    setDownloadingModel,
    setDownloadProgress,
    addCachedModel: (id) => setCachedModels((set) => new Set([...set, id])),
    setPickerError: (key) => setDownloadError(key !== null),
  };

  const feedback = useFeedback({
    authFetch: runtime.authFetch,
    history: () => controller.history(),
    voiceState: () => controller.getVoiceState(),
    toggleDictation: (onText) => listening.toggleDictation(onText),
    stopDictation: () => listening.stopDictation(),
    setTimeout: runtime.setTimeout,
  });

  const attachImage = (image: PendingAttachment | null) => {
    if (!image) return;
    controller.setPendingAttachment(image);
    setPending((p) => ({ ...p, image }));
  };
  const attachFile = (file: PendingFile | null) => {
    if (!file) return;
    controller.setPendingFile(file);
    setPending((p) => ({ ...p, file }));
  };
  const takePhoto = () => {
    const capture = photoCaptureMode(facts) === 'media-devices' ? capturePhotoFromCamera(runtime.media()) : pickPhotoFile();
    void capture.then(attachImage);
  };
  const takeScreenshot = () => void captureScreenshot(runtime.media()).then(attachImage);
  const pickTextFile = () => {
    const pick = fileAttachMode(facts) === 'native-dialog' ? pickTextFileNative(runtime.invoke) : pickTextFileInput();
    void pick.then(attachFile);
  };
  const clearAttachments = () => {
    controller.setPendingAttachment(null);
    controller.setPendingFile(null);
    setPending({ image: null, file: null });
  };

  const onSubmitText = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    runtime.unlockAudio();
    const field = event.currentTarget.elements.namedItem('msg') as HTMLInputElement | null;
    const text = field?.value.trim() ?? '';
    const vs = controller.getVoiceState();
    if (!text || (vs !== 'listening' && vs !== 'idle')) return;
    if (field) field.value = '';
    controller.setTranscript(text);
    void controller.runTalkTurn(text);
  };

  const copyReply = () => {
    runtime.writeClipboard(snap.shownReply).then(
      () => {
        setReplyCopied(true);
        if (copyTimer.current) clearTimeout(copyTimer.current);
        copyTimer.current = setTimeout(() => setReplyCopied(false), REPLY_COPIED_MS);
      },
      () => {},
    );
  };

  const canRetry = snap.voiceState === 'idle' || snap.voiceState === 'listening';
  const retry = () => {
    if (!canRetry || !snap.lastAskedText) return;
    controller.clearError();
    listening.clearBanner();
    void controller.runTalkTurn(snap.lastAskedText);
  };

  const showWalkthrough = !onboardingActive && (walkthroughReplay || (walkthroughPending && !walkthroughDismissed));
  const onWalkthroughDone = useCallback(() => {
    setWalkthroughReplay(false);
    setWalkthroughDismissed(true);
  }, []);
  const closeHelp = useCallback(() => setHelpOpen(false), []);
  const replayWalkthrough = useCallback(() => {
    setHelpOpen(false);
    setWalkthroughDismissed(false);
    setWalkthroughReplay(true);
  }, []);

  // Escape interrupts a spoken reply, as the help panel lists, unless an overlay takes it.
  const overlayOpen = helpOpen || showWalkthrough || pickerOpen || feedback.state.open || snap.documentPanelOpen;
  useEffect(() => {
    if (!isVisible || overlayOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !topModalLayer() && controller.getVoiceState() === 'speaking') listening.interruptSpeech();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [isVisible, overlayOpen, controller, listening]);

  // Reached from setup without a microphone: the page starts at once, so that its microphone
  // screen and the text field it points to are up, and the field takes the keyboard.
  const fieldRef = useRef<HTMLInputElement | null>(null);
  const [focusField, setFocusField] = useState(false);
  useEffect(() => {
    if (!isVisible || onboardingActive || !takeNoMicrophoneAtSetup()) return;
    setFocusField(true);
    void listening.startListening();
  }, [isVisible, onboardingActive, listening]);
  const micScreenUp = heard.micScreen !== null;
  useEffect(() => {
    if (!focusField) return;
    if (micScreenUp) {
      fieldRef.current?.focus();
      setFocusField(false);
    } else if (heard.micReady) {
      setFocusField(false); // a microphone after all: the page listens
    }
  }, [focusField, micScreenUp, heard.micReady]);

  // The host listeners (desktop shell only), then the start-up and background tasks.
  useEffect(() => runtime.desktop?.attach(), [runtime]);
  useEffect(() => {
    if (runtime.startup) void subscribeToPush(runtime.startup);
  }, [runtime]);
  useEffect(() => {
    if (runtime.startup) void runStartupLoad(runtime.startup);
  }, [runtime]);
  // The embedding model loads once the talk page is first shown: the pages drawn over the
  // hidden talk page (the public site's among them) need none.
  useEffect(() => {
    if (isVisible) runtime.startup?.prewarmEmbeddings();
  }, [isVisible, runtime]);
  useEffect(() => (runtime.startup ? watchVisibility(runtime.startup) : undefined), [runtime]);
  useEffect(() => (runtime.startup ? startPeriodicSync(runtime.startup) : undefined), [runtime]);
  // At unmount: listening's timers, the microphone and the audio context are released.
  useEffect(() => () => runtime.listening.teardown(), [runtime]);
  const [barProbe, setBarProbe] = useState<HTMLDivElement | null>(null);
  const barHeight = useHeightOf(barProbe);

  if (!isVisible) return null;

  const errorText = snap.errorKey
    ? t(snap.errorKey)
    : heard.banner
      ? heard.banner.key === 'transcribeFailed'
        ? t('transcribeFailed', { status: heard.banner.status })
        : t('transcriptionUnreachable')
      : null;
  const chipText = pending.image ? t(pending.image.label === 'Screenshot' ? 'screenshotReady' : 'photoReady') : pending.file?.name;
  const micScreen = heard.micScreen;
  const MicScreen = runtime.MicrophoneScreen;
  const MeetingPill = runtime.meeting?.Pill;
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  // Nothing over the body filters its backdrop (no backdrop blur): such a filter is worked out
  // again every frame over the moving canvas, and the first time one shows (the text field on
  // focus) a software compositor compiles its shaders for most of a second, with no frame and
  // so no typed character painted meanwhile. Near-opaque fills keep the text readable instead.
  // The page paints no background of its own: the document's black shows where the body's
  // canvas (opaque black itself) does not. A fixed box with a fill is a full-window layer of
  // its own, which a software compositor would blend under the canvas on every drawn frame.
  // For the same reason the navigation bar paints no gradient over this page: the body draws
  // the bar's shade itself, over a band as tall as the bar (measured by a probe of no width).

  return (
    <div data-testid="talk-page" data-voice-state={snap.voiceState} className="fixed inset-0 z-0 select-none overflow-hidden text-white">
      <div ref={setBarProbe} aria-hidden="true" className="pointer-events-none invisible absolute start-0 top-0 w-0" style={{ height: 'var(--nav-bar-height)' }} />
      <div className="pointer-events-none absolute inset-0">
        <AmplitudeOrb
          topShade={barHeight}
          ampRef={ampRef}
          state={snap.voiceState}
          shape={snap.body.shape}
          customPositions={snap.body.customPositions}
          color={snap.body.color}
          animation={snap.body.animation ?? undefined}
          shapeLoading={snap.body.shapeLoading}
          className="h-full w-full"
        />
      </div>

      {!micScreen && <div data-testid="tap-layer" className="absolute inset-0 cursor-pointer" onClick={() => void listening.tap()} />}

      {/* Outside the page's root, whose stacking context lies below the navigation bar: the
          walkthrough dims the bar around the spotlit voice pill and menu, the help panel covers
          the bar, and its close button is what a click there reaches. */}
      {showWalkthrough &&
        createPortal(<Walkthrough onDone={onWalkthroughDone} avoid={micScreen && MicScreen ? `[data-testid=mic-screen-${micScreen}]` : undefined} />, document.body)}

      {helpOpen &&
        createPortal(
          <Suspense fallback={null}>
            <LazyHelpPanel onClose={closeHelp} onReplayWalkthrough={replayWalkthrough} />
          </Suspense>,
          document.body,
        )}

      <div className="pointer-events-none absolute inset-x-0 z-20 flex flex-col items-center gap-2" style={{ top: 'calc(var(--nav-bar-height) + 8px)' }}>
        {(heard.pttActive || heard.queued) && (
          <div data-testid="ptt-badge" className="flex items-center gap-2 rounded-full bg-neutral-900/85 px-3 py-1 text-xs text-white/80">
            <span className={`h-2 w-2 rounded-full ${heard.pttActive ? 'animate-pulse bg-red-500' : 'bg-amber-400'}`} />
            {heard.pttActive ? t('recording') : t('queued')}
          </div>
        )}
        {offline && (
          <div data-testid="offline-pill" className="flex items-center gap-2 rounded-full bg-neutral-900/85 px-3 py-1 text-xs text-white/80">
            <span className="h-2 w-2 rounded-full bg-red-500" />
            {t('noInternet')}
          </div>
        )}
        {noSoundOutput && (
          <div data-testid="no-sound-pill" role="status" className="flex max-w-[90vw] items-center gap-2 rounded-full bg-neutral-900/85 px-3 py-1 text-xs text-white/80">
            <span className="h-2 w-2 shrink-0 rounded-full bg-amber-400" />
            {t('noSoundOutput')}
          </div>
        )}
        {errorText && (
          <div data-testid="error-pill" role="alert" className="pointer-events-auto flex max-w-[90vw] items-center gap-3 rounded-full bg-red-950/60 px-4 py-1.5 text-xs text-red-200" onClick={stop}>
            <span>{errorText}</span>
            {snap.lastAskedText && (
              <button type="button" disabled={!canRetry} onClick={retry} className="rounded-full bg-white/15 px-2.5 py-0.5 font-medium text-white disabled:opacity-40">
                {t('retry')}
              </button>
            )}
          </div>
        )}
      </div>

      {/* The screen sits over the body only: the text field and the icon row below stay usable,
          so a user without a microphone can still type to the companion. */}
      {micScreen && MicScreen && (
        <div className="pointer-events-none absolute inset-0 z-30 flex items-center justify-center">
          <div className="pointer-events-auto" onClick={stop}>
            <MicScreen
              form={micScreen}
              missing={heard.micMissing}
              onOpenSettings={listening.openMicSettings}
              onTryAgain={micScreen === 'host' ? () => void listening.retryMicrophone() : listening.dismissMicScreen}
            />
          </div>
        </div>
      )}

      {/* The row across the bottom paints nothing itself: the faded text field and icon row are
          compositing layers of their own (will-change), so at rest the only layers over the
          moving body are these two and the bar's logo, pill and menu, none of them a strip the
          window's width. */}
      <div className="absolute inset-x-0 bottom-0 z-20 flex flex-col items-center px-4" style={{ paddingBottom: 'calc(env(safe-area-inset-bottom) + 12px)' }}>
        {!textHidden && (
          <div data-testid="text-lines" className="mb-3 w-full max-w-2xl self-start px-2 text-start sm:self-center" onClick={stop}>
            {(snap.transcript || snap.lastAskedText) && (
              <p data-testid="shown-transcript" className="truncate text-xs text-white/40" dir="auto">
                {snap.transcript || snap.lastAskedText}
              </p>
            )}
            {snap.shownReply && (
              <div className="group relative mt-1 pe-8">
                <p data-testid="shown-reply" className="max-h-[30vh] overflow-y-auto text-lg font-light leading-snug text-white/90" dir="auto">
                  {snap.shownReply}
                </p>
                <button
                  type="button"
                  title={replyCopied ? t('copied') : t('copy')}
                  aria-label={replyCopied ? t('copied') : t('copy')}
                  onClick={copyReply}
                  className="absolute end-0 top-0 rounded-full p-1.5 text-white/60 opacity-0 transition group-hover:opacity-100 focus:opacity-100"
                >
                  {replyCopied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
                </button>
              </div>
            )}
          </div>
        )}

        {chipText && (
          <button type="button" data-testid="attachment-chip" onClick={clearAttachments} className="mb-2 flex items-center gap-1.5 rounded-full bg-neutral-900/85 px-3 py-1 text-xs text-white/80 hover:bg-neutral-800/85">
            <span dir="auto" className="max-w-[60vw] truncate">{chipText}</span>
            <CrossIcon size={12} />
          </button>
        )}

        {MeetingPill && (
          <div className="mb-2" onClick={stop}>
            <MeetingPill />
          </div>
        )}

        {heard.started && (
          <form
              data-testid="text-input"
              onSubmit={onSubmitText}
              // Faded out until focused beside a working microphone; shown while the microphone
              // screen points the user to it.
              className={`mb-2 w-full max-w-md transition-opacity duration-300 will-change-[opacity] focus-within:opacity-100 ${micScreen ? 'opacity-100' : 'opacity-0'}`}
              onClick={stop}
            >
            <input
              ref={fieldRef}
              name="msg"
              autoComplete="off"
              placeholder={heard.micReady ? t('typeHerePrompt') : t('typeSomethingPrompt')}
              className="w-full rounded-full border border-white/15 bg-neutral-950/80 px-4 py-2 text-sm text-white placeholder-white/40 outline-none focus:border-white/30"
            />
          </form>
        )}

        <div data-testid="icon-row" className="flex items-center gap-1 opacity-40 transition-opacity duration-300 will-change-[opacity] hover:opacity-100 focus-within:opacity-100" onClick={stop}>
          {heard.started && (
            <button type="button" title={heard.muted ? t('unmuteMic') : t('muteMic')} onClick={listening.toggleMute} className={`${ICON_BUTTON} ${heard.muted ? 'text-red-400' : ''}`}>
              {heard.muted ? <MicOffIcon /> : <MicIcon />}
            </button>
          )}
          <button type="button" title={textHidden ? t('showText') : t('hideText')} onClick={() => setTextHidden((h) => !h)} className={ICON_BUTTON}>
            {textHidden ? <EyeIcon /> : <EyeOffIcon />}
          </button>
          <button type="button" title={t('sendPhoto')} onClick={takePhoto} className={ICON_BUTTON}>
            <CameraIcon />
          </button>
          {canShareScreen && (
            <button type="button" title={t('shareScreen')} onClick={takeScreenshot} className={ICON_BUTTON}>
              <MonitorIcon />
            </button>
          )}
          {showMeeting && (
            <button type="button" title={meetingRunning ? t('stopMeeting') : t('transcribeMeeting')} onClick={() => runtime.meeting?.toggle()} className={`${ICON_BUTTON} ${meetingRunning ? 'text-red-400' : ''}`}>
              {meetingRunning ? <StopSquareIcon /> : <PeopleIcon />}
            </button>
          )}
          <button type="button" title={t('attachFile')} onClick={pickTextFile} className={ICON_BUTTON}>
            <PaperClipIcon />
          </button>
          <button type="button" title={t('sendFeedback')} onClick={feedback.open} className={ICON_BUTTON}>
            <SpeechBubbleIcon />
          </button>
          <button type="button" title={t('switchInferenceMode')} aria-label={t('switchInferenceMode')} onClick={togglePicker} className={ICON_BUTTON}>
            <BrainIcon size={18} />
          </button>
          <button type="button" title={t('help')} aria-label={t('help')} onClick={() => setHelpOpen((o) => !o)} className={ICON_BUTTON}>
            <HelpCircleIcon />
          </button>
        </div>
      </div>

      {pickerOpen && (
        <ModelPicker
          signedIn={signedIn}
          currentMode={mode}
          onDeviceSupport={onDeviceSupport}
          cachedModels={cachedModels}
          downloadingModel={downloadingModel}
          downloadProgress={downloadProgress}
          downloadError={downloadError}
          onSelectCloud={(m) => selectCloudMode(m, pickerState)}
          onSelectLocal={(id) => void selectLocalModel(id, pickerState)}
          onClose={() => setPickerOpen(false)}
        />
      )}

      {feedback.state.open && <FeedbackForm feedback={feedback} dictating={heard.dictating} />}

      {snap.documentPanelOpen && (
        <DocumentPanel
          title={snap.documentTitle}
          content={snap.documentContent}
          savedId={snap.savedDocumentId}
          onClose={() => controller.closeDocumentPanel()}
          writeClipboard={runtime.writeClipboard}
        />
      )}
    </div>
  );
}
