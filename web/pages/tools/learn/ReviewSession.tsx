// One practice session: per card an answer phase (typed, picked or spoken) and a rating phase,
// then the summary. Ratings reach the page only when the last card is rated.

import { useState, type KeyboardEvent } from 'react';
import {
  answerText,
  isCorrect,
  passesMastery,
  RECALL_RATINGS,
  scoreSession,
  sm2Review,
  type Card,
  type Deck,
  type Question,
  type SessionResult,
} from './model';
import { CredentialPanel } from './SharingPanels';
import type { CredentialRecord } from './sharing';
import { isSpeechAvailable, SpeakAnswer, type SpokenAnswer } from './SpeakAnswer';
import { useLearnText } from './text';

const TONE: Record<'red' | 'amber' | 'green', string> = {
  red: 'border-red-500/40 text-red-300 hover:bg-red-500/10',
  amber: 'border-amber-500/40 text-amber-300 hover:bg-amber-500/10',
  green: 'border-emerald-500/40 text-emerald-300 hover:bg-emerald-500/10',
};

export interface McqOptionsProps {
  question: Question;
  picked: number | null;
  onPick?: (index: number) => void;
  /** Rating phase: the correct option green, a wrong pick red, the rest dimmed. */
  graded?: boolean;
}

export function McqOptions({ question, picked, onPick, graded = false }: McqOptionsProps) {
  return (
    <div className="grid gap-2 sm:grid-cols-2">
      {(question.options ?? []).map((option, i) => {
        const style = graded
          ? i === question.answer
            ? 'border-emerald-500/60 bg-emerald-500/10 text-emerald-200'
            : i === picked
              ? 'border-red-500/60 bg-red-500/10 text-red-200'
              : 'border-white/5 text-zinc-600'
          : i === picked
            ? 'border-white bg-white/10 text-white'
            : 'border-white/10 text-zinc-300 hover:border-white/30';
        return (
          <button
            key={`${i}-${option}`}
            type="button"
            disabled={graded}
            aria-pressed={i === picked}
            onClick={() => onPick?.(i)}
            className={`rounded-xl border px-4 py-3 text-start text-sm ${style}`}
          >
            {option}
          </button>
        );
      })}
    </div>
  );
}

export interface SessionSummaryProps {
  deck: Deck;
  result: SessionResult;
  credential: CredentialRecord | undefined;
  onCredential: (record: CredentialRecord) => void;
  onBack: () => void;
}

export function SessionSummary({ deck, result, credential, onCredential, onBack }: SessionSummaryProps) {
  const text = useLearnText();
  const pct = Math.round(result.pct * 100);
  const tone = pct >= 80 ? 'text-emerald-400' : pct >= 50 ? 'text-amber-400' : 'text-red-400';
  return (
    <div className="wrap-anywhere rounded-2xl border border-white/10 bg-zinc-950/60 p-6 text-center" data-testid="session-summary">
      <h2 className="text-lg font-medium text-white">{text('summaryTitle')}</h2>
      <p className={`mt-4 text-5xl font-semibold ${tone}`}>{pct}%</p>
      <p className="mt-2 text-sm text-zinc-400">{text('scoreLine', { correct: result.correct, total: result.total })}</p>
      <div className="mt-6 text-start">
        <p className="text-xs uppercase tracking-widest text-zinc-500">{text('weakTopics')}</p>
        {result.weakTopics.length > 0 ? (
          <ul className="mt-2 flex flex-wrap gap-2" data-testid="weak-topics">
            {result.weakTopics.map((topic) => (
              <li key={topic} className="rounded-full bg-amber-500/10 px-3 py-1 text-xs text-amber-300">
                {topic}
              </li>
            ))}
          </ul>
        ) : (
          <p className="mt-2 text-sm text-zinc-400">{text('noWeakTopics')}</p>
        )}
      </div>
      <p className="mt-6 text-xs text-zinc-500">{text('reviewScheduled')}</p>
      {(passesMastery(result.pct) || credential?.status === 'earned') && (
        <CredentialPanel
          deckId={deck.id}
          skill={deck.title}
          score={result.pct}
          record={credential}
          onRecord={onCredential}
          variant="summary"
        />
      )}
      <button type="button" onClick={onBack} className="mt-6 rounded-full bg-white px-5 py-2.5 text-xs font-medium text-black">
        {text('backToDecks')}
      </button>
    </div>
  );
}

export interface ReviewSessionProps {
  deck: Deck;
  batch: Card[];
  sessionAt: number;
  onFinish: (reviewed: Card[]) => void;
  onExit: () => void;
  credential: CredentialRecord | undefined;
  onCredential: (record: CredentialRecord) => void;
}

export function ReviewSession({ deck, batch, sessionAt, onFinish, onExit, credential, onCredential }: ReviewSessionProps) {
  const text = useLearnText();
  const [index, setIndex] = useState(0);
  const [phase, setPhase] = useState<'answer' | 'rate'>('answer');
  const [picked, setPicked] = useState<number | null>(null);
  const [typed, setTyped] = useState('');
  const [answers, setAnswers] = useState<Record<string, number | string>>({});
  const [reviewed, setReviewed] = useState<Card[]>([]);
  const [speaking, setSpeaking] = useState(false);
  const [heard, setHeard] = useState<string | null>(null);
  const [result, setResult] = useState<SessionResult | null>(null);

  if (result) {
    return <SessionSummary deck={deck} result={result} credential={credential} onCredential={onCredential} onBack={onExit} />;
  }

  const card = batch[index];
  if (!card) return null;
  const q = card.question;
  const given = answers[q.id];
  const expected = answerText(q);
  const canSpeak =
    isSpeechAvailable() && (q.kind === 'short' || (q.kind === 'mcq' && (q.options?.length ?? 0) > 0)) && expected.trim() !== '';
  const speakOpen = canSpeak && speaking;
  const canSubmit = q.kind === 'mcq' ? picked !== null : typed.trim() !== '';

  const record = (value: number | string) => {
    setAnswers((a) => ({ ...a, [q.id]: value }));
    setPhase('rate');
  };

  const submit = () => {
    if (!canSubmit) return;
    record(q.kind === 'mcq' ? picked! : typed);
  };

  const rate = (rating: number, withAnswers: Record<string, number | string> = answers) => {
    const next = [...reviewed, { question: q, review: sm2Review(card.review, rating, sessionAt) }];
    setReviewed(next);
    setPicked(null);
    setTyped('');
    setHeard(null);
    setPhase('answer');
    if (index + 1 >= batch.length) {
      setResult(scoreSession(batch, withAnswers));
      onFinish(next);
    } else {
      setIndex(index + 1);
    }
  };

  const skip = () => {
    const withSkip = { ...answers, [q.id]: '' };
    setAnswers(withSkip);
    rate(0, withSkip);
  };

  const spoken = (r: SpokenAnswer) => {
    const value = r.ok ? expected : r.transcript;
    setTyped(value);
    setHeard(r.transcript);
    record(value);
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      submit();
    }
  };

  const correct = isCorrect(q, given);
  return (
    <div className="wrap-anywhere rounded-2xl border border-white/10 bg-zinc-950/60 p-6" data-testid="review-session">
      <div className="flex items-center justify-between text-xs text-zinc-500">
        <span data-testid="card-of">{text('cardOf', { i: index + 1, n: batch.length })}</span>
        <button type="button" onClick={onExit} className="text-zinc-400 hover:text-white">
          {text('endSession')}
        </button>
      </div>
      <div className="mt-3 h-1 overflow-hidden rounded-full bg-white/5">
        <div className="h-full bg-white/60" style={{ width: `${(index / batch.length) * 100}%` }} />
      </div>
      {q.topic && <p className="mt-5 text-xs uppercase tracking-widest text-zinc-500">{q.topic}</p>}
      <p className="mt-2 text-lg text-white" data-testid="prompt">
        {q.prompt}
      </p>
      <div className="mt-5">
        {phase === 'answer' ? (
          <>
            {q.kind === 'mcq' ? (
              <McqOptions question={q} picked={picked} onPick={setPicked} />
            ) : (
              <input
                aria-label={text('typeAnswer')}
                value={typed}
                onChange={(e) => setTyped(e.target.value)}
                onKeyDown={onKey}
                inputMode={q.kind === 'numeric' ? 'decimal' : 'text'}
                placeholder={speakOpen ? text('speakTypeInstead') : text('typeAnswer')}
                className="w-full rounded-xl border border-white/10 bg-black px-4 py-3 text-sm text-white outline-none focus:border-white/40"
              />
            )}
            {canSpeak && (
              <button
                type="button"
                aria-pressed={speaking}
                onClick={() => setSpeaking((s) => !s)}
                className="mt-3 rounded-full border border-white/10 px-3 py-1 text-xs text-zinc-300"
              >
                {text('speakToggle')}
              </button>
            )}
            {speakOpen && (
              <SpeakAnswer
                key={q.id}
                expected={expected}
                ignoreDiacritics
                onResult={spoken}
                onUnavailable={() => setSpeaking(false)}
              />
            )}
            <div className="mt-4 flex gap-3">
              <button
                type="button"
                disabled={!canSubmit}
                onClick={submit}
                className="rounded-full bg-white px-5 py-2 text-xs font-medium text-black disabled:opacity-40"
              >
                {text('submit')}
              </button>
              <button type="button" onClick={skip} className="rounded-full border border-white/10 px-5 py-2 text-xs text-zinc-300">
                {text('skip')}
              </button>
            </div>
          </>
        ) : (
          <>
            {q.kind === 'mcq' && <McqOptions question={q} picked={typeof given === 'number' ? given : null} graded />}
            <div
              className={`mt-4 rounded-xl px-4 py-3 text-sm ${correct ? 'bg-emerald-500/10 text-emerald-300' : 'bg-red-500/10 text-red-300'}`}
              data-testid="verdict"
            >
              <p className="font-medium">{correct ? text('correct') : text('incorrect')}</p>
              {(!correct || q.kind !== 'mcq') && <p className="mt-1 text-xs opacity-80">{text('answerWas', { answer: expected })}</p>}
              {heard !== null && <p className="mt-1 text-xs opacity-80">{text('speakHeard', { heard })}</p>}
            </div>
            <p className="mt-5 text-xs text-zinc-400">{text('rateRecall')}</p>
            <div className="mt-2 grid grid-cols-3 gap-2 sm:grid-cols-6">
              {RECALL_RATINGS.map((r) => (
                <button
                  key={r.value}
                  type="button"
                  onClick={() => rate(r.value)}
                  className={`rounded-xl border px-2 py-2 text-xs ${TONE[r.tone]}`}
                >
                  <span className="block text-base font-semibold">{r.value}</span>
                  {text(r.key)}
                </button>
              ))}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
