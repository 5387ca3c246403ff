// The feedback form: a bug, an idea or a question, typed or dictated, sent with the last few
// messages and the voice state. Its state lives in the talk page (`useFeedback`) so that the
// form's timers run on while another page is shown.

import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslator } from '../../shell/i18n';
import type { ChatMessage, VoiceState } from '../turn';
import { topModalLayer, useModalLayer } from '../../shell/page/modalLayer';
import { CrossIcon, MicIcon } from './icons';

export type FeedbackType = 'bug' | 'idea' | 'question';
export const FEEDBACK_TYPES: readonly FeedbackType[] = ['bug', 'idea', 'question'];
export const FEEDBACK_CONTEXT_MESSAGES = 6;
export const FEEDBACK_CLOSE_MS = 2500;

export interface FeedbackBody {
  type: FeedbackType;
  message: string;
  context?: ChatMessage[];
  voice_state: VoiceState;
}

export function feedbackBody(type: FeedbackType, message: string, history: readonly ChatMessage[], voiceState: VoiceState): FeedbackBody {
  const context = history.slice(-FEEDBACK_CONTEXT_MESSAGES).map(({ role, content }) => ({ role, content }));
  return { type, message, ...(context.length > 0 ? { context } : {}), voice_state: voiceState };
}

export interface FeedbackDeps {
  authFetch(path: string, init?: RequestInit): Promise<Response>;
  history(): readonly ChatMessage[];
  voiceState(): VoiceState;
  toggleDictation(onText: (text: string) => void): void | Promise<void>;
  stopDictation(): void;
  setTimeout(fn: () => void, ms: number): unknown;
}

export interface FeedbackState {
  open: boolean;
  type: FeedbackType;
  message: string;
  sending: boolean;
  sent: boolean;
}

export function useFeedback(deps: FeedbackDeps) {
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const [state, setState] = useState<FeedbackState>({ open: false, type: 'idea', message: '', sending: false, sent: false });
  const stateRef = useRef(state);
  stateRef.current = state;
  const patch = useCallback((p: Partial<FeedbackState>) => {
    stateRef.current = { ...stateRef.current, ...p };
    setState(stateRef.current);
  }, []);

  const open = useCallback(() => patch({ open: true }), [patch]);
  const close = useCallback(() => {
    depsRef.current.stopDictation();
    patch({ open: false, message: '', sent: false });
  }, [patch]);
  const dismiss = useCallback(() => {
    if (!stateRef.current.sending) close();
  }, [close]);
  const setType = useCallback((type: FeedbackType) => patch({ type }), [patch]);
  const setMessage = useCallback((message: string) => patch({ message }), [patch]);
  const toggleDictation = useCallback(() => {
    void depsRef.current.toggleDictation((text) => {
      const m = stateRef.current.message;
      patch({ message: m ? `${m} ${text}` : text });
    });
  }, [patch]);

  const submitFeedback = useCallback(
    async (event?: FormEvent) => {
      event?.preventDefault();
      const { message, type, sending } = stateRef.current;
      if (!message.trim() || sending) return;
      const d = depsRef.current;
      patch({ sending: true });
      try {
        await d.authFetch('/api/feedback', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(feedbackBody(type, message, d.history(), d.voiceState())),
        });
        patch({ sent: true, message: '' });
        d.setTimeout(() => {
          depsRef.current.stopDictation();
          patch({ sent: false, open: false });
        }, FEEDBACK_CLOSE_MS);
      } catch {
        // no connection: the form stays open with its message
      } finally {
        patch({ sending: false });
      }
    },
    [patch],
  );

  return { state, open, close, dismiss, setType, setMessage, toggleDictation, submitFeedback };
}

export type FeedbackController = ReturnType<typeof useFeedback>;

const PLACEHOLDER: Record<FeedbackType, string> = {
  bug: 'fbBugPlaceholder',
  idea: 'fbIdeaPlaceholder',
  question: 'fbQuestionPlaceholder',
};
const TYPE_LABEL: Record<FeedbackType, string> = { bug: 'fbBug', idea: 'fbIdea', question: 'fbQuestion' };

export function FeedbackForm({ feedback, dictating }: { feedback: FeedbackController; dictating: boolean }) {
  const t = useTranslator('talk');
  const { state } = feedback;
  const area = useRef<HTMLTextAreaElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer);
  useEffect(() => {
    area.current?.focus();
  }, []);
  // Escape closes the dialog as a click beside it does (not while it sends).
  const { dismiss } = feedback;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && topModalLayer() === layer.current) dismiss();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [dismiss]);

  return (
    <div ref={layer} data-testid="feedback-layer" data-talk-control className="fixed inset-0 z-40 flex items-end justify-center sm:items-center" onClick={feedback.dismiss}>
      <div
        data-testid="feedback-form"
        role="dialog"
        aria-modal="true"
        aria-label={t('feedbackTitle')}
        className="outline-none w-full max-w-md rounded-t-2xl border border-black/10 bg-white p-5 text-neutral-900 shadow-2xl sm:rounded-2xl dark:border-white/10 dark:bg-neutral-900 dark:text-white"
        style={{ paddingBottom: 'max(1.25rem, env(safe-area-inset-bottom))' }}
        onClick={(e) => e.stopPropagation()}
      >
        {state.sent ? (
          <div data-testid="feedback-thanks" className="py-6 text-center">
            <p className="text-base font-medium">{t('thanksFeedback')}</p>
            <p className="mt-1 text-sm opacity-60">{t('meansALot')}</p>
          </div>
        ) : (
          <form onSubmit={(e) => void feedback.submitFeedback(e)}>
            <div className="flex items-center justify-between">
              <h2 className="text-sm font-semibold">{t('feedbackTitle')}</h2>
              <button type="button" aria-label={t('close')} onClick={feedback.close} className="rounded-full p-1 opacity-60 hover:opacity-100">
                <CrossIcon size={16} />
              </button>
            </div>
            <div className="mt-3 flex gap-2" role="group">
              {FEEDBACK_TYPES.map((type) => (
                <button
                  key={type}
                  type="button"
                  aria-pressed={state.type === type}
                  onClick={() => feedback.setType(type)}
                  className={`rounded-full border px-3 py-1 text-xs ${
                    state.type === type
                      ? 'border-transparent bg-neutral-900 text-white dark:bg-white dark:text-black'
                      : 'border-current/20 opacity-70'
                  }`}
                >
                  {t(TYPE_LABEL[type])}
                </button>
              ))}
            </div>
            <div className="relative mt-3">
              <textarea
                ref={area}
                name="feedback"
                rows={4}
                value={state.message}
                onChange={(e) => feedback.setMessage(e.target.value)}
                placeholder={dictating ? t('fbListeningPlaceholder') : t(PLACEHOLDER[state.type])}
                className="w-full resize-none rounded-xl border border-current/15 bg-transparent p-3 pe-10 text-sm outline-none focus:border-current/40"
              />
              <button
                type="button"
                title={dictating ? t('stopDictating') : t('dictateFeedback')}
                aria-label={dictating ? t('stopDictating') : t('dictateFeedback')}
                onClick={feedback.toggleDictation}
                className={`absolute bottom-3 end-2 rounded-full p-1.5 ${dictating ? 'bg-red-500 text-white' : 'opacity-50 hover:opacity-100'}`}
              >
                <MicIcon size={16} />
              </button>
            </div>
            <button
              type="submit"
              disabled={state.sending || !state.message.trim()}
              className="mt-3 w-full rounded-full bg-neutral-900 py-2 text-sm font-medium text-white disabled:opacity-40 dark:bg-white dark:text-black"
            >
              {state.sending ? t('sending') : t('send')}
            </button>
          </form>
        )}
      </div>
    </div>
  );
}
