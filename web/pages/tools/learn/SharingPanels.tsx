// The sharing and credential pieces of the learning page: share codes, the code import, the
// community section, publishing, and the mastery credential.

import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ApiError } from '../../../shell/api/client';
import { getAccessToken } from '../../../shell/api/tokens';
import type { Deck } from './model';
import {
  communityToDeck,
  credentialIdOf,
  credentialOutcome,
  decodeShareCode,
  encodeShareCode,
  getCommunityDeck,
  issueCredential,
  listCommunityDecks,
  MASTERED_LEVEL,
  publishCommunityDeck,
  unpublishCommunityDeck,
  verificationUrl,
  type CommunityDeckSummary,
  type CredentialOutcome,
  type CredentialRecord,
} from './sharing';
import { useLearnText, type LearnText } from './text';

const SMALL_BUTTON = 'rounded-full border border-white/10 px-3 py-1 text-xs text-zinc-300 hover:border-white/30 disabled:opacity-40';

export function SharePanel({ deck }: { deck: Deck }) {
  const text = useLearnText();
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const code = open ? encodeShareCode(deck) : '';
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), 1500);
    } catch {
      // the code stays selectable in the box
    }
  };
  return (
    <>
      <button type="button" className={SMALL_BUTTON} onClick={() => setOpen(true)}>
        {text('shareDeck')}
      </button>
      {open && (
        <div className="mt-3 w-full rounded-xl border border-white/10 bg-black/60 p-3" data-testid="share-panel">
          <div className="flex items-center justify-between">
            <p className="text-xs text-zinc-400">{text('shareCodeLabel')}</p>
            <button type="button" className="text-xs text-zinc-500 hover:text-white" onClick={() => setOpen(false)}>
              {text('close')}
            </button>
          </div>
          <textarea
            readOnly
            rows={3}
            value={code}
            aria-label={text('shareCodeLabel')}
            onFocus={(e) => e.currentTarget.select()}
            className="mt-2 w-full resize-none rounded-lg border border-white/10 bg-zinc-950 p-2 font-mono text-[11px] text-zinc-300"
          />
          <button type="button" className={`${SMALL_BUTTON} mt-2`} onClick={() => void copy()}>
            {copied ? text('copied') : text('copyCode')}
          </button>
        </div>
      )}
    </>
  );
}

export function ImportCodePanel({ text, onImport }: { text: LearnText; onImport: (deck: Deck) => void }) {
  const [code, setCode] = useState('');
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const run = () => {
    const deck = decodeShareCode(code.trim(), Date.now());
    if (!deck) {
      setMessage({ ok: false, text: text('importInvalid') });
      return;
    }
    onImport(deck);
    setCode('');
    setMessage({ ok: true, text: text('importOk', { title: deck.title, n: deck.cards.length }) });
  };
  return (
    <section className="rounded-2xl border border-white/10 bg-zinc-950/40 p-5">
      <h3 className="text-sm font-medium text-white">{text('importCodeTitle')}</h3>
      <p className="mt-1 text-xs text-zinc-500">{text('importCodeHint')}</p>
      <textarea
        rows={3}
        value={code}
        aria-label={text('importCodeTitle')}
        placeholder={text('importCodePlaceholder')}
        onChange={(e) => {
          setCode(e.target.value);
          setMessage(null);
        }}
        className="mt-3 w-full resize-none rounded-lg border border-white/10 bg-black p-2 font-mono text-xs text-zinc-200"
      />
      <button
        type="button"
        disabled={code.trim() === ''}
        onClick={run}
        className="mt-2 rounded-full bg-white px-4 py-2 text-xs font-medium text-black disabled:opacity-40"
      >
        {text('importFromCode')}
      </button>
      {message && <p className={`mt-2 wrap-anywhere text-xs ${message.ok ? 'text-emerald-400' : 'text-red-400'}`}>{message.text}</p>}
    </section>
  );
}

export function CommunityDeckCard({
  summary,
  onInstall,
  onVanished,
}: {
  summary: CommunityDeckSummary;
  onInstall: (deck: Deck) => void;
  onVanished: () => void;
}) {
  const text = useLearnText();
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const install = async () => {
    setBusy(true);
    setFailed(false);
    try {
      const full = await getCommunityDeck(summary.id);
      const deck = communityToDeck(full, Date.now());
      if (!deck) throw new Error('the community deck has no usable questions');
      onInstall(deck);
    } catch (error) {
      if (error instanceof ApiError && error.status === 404) onVanished();
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <li className="rounded-xl border border-white/10 bg-black/40 p-4" data-testid="community-deck">
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0 wrap-anywhere">
          <p className="text-sm text-white" dir="auto">{summary.title}</p>
          <p className="mt-0.5 text-xs text-zinc-500">
            {summary.tag ? `${summary.tag} · ` : ''}
            {text('installsCount', { n: summary.install_count })}
          </p>
        </div>
        <button type="button" disabled={busy} onClick={() => void install()} className={SMALL_BUTTON}>
          {busy ? text('installing') : text('installDeck')}
        </button>
      </div>
      {summary.description && <p className="mt-2 wrap-anywhere text-xs text-zinc-400" dir="auto">{summary.description}</p>}
      {failed && <p className="mt-2 text-xs text-red-400">{text('installError')}</p>}
    </li>
  );
}

type CommunityList = { state: 'loading' } | { state: 'error' } | { state: 'ready'; decks: CommunityDeckSummary[] };

function Placeholders() {
  return (
    <div className="space-y-2" aria-hidden>
      {[0, 1, 2].map((i) => (
        <div key={i} className="h-16 animate-pulse rounded-xl bg-white/[0.03]" />
      ))}
    </div>
  );
}

export function CommunitySection({ onInstall }: { onInstall: (deck: Deck) => void }) {
  const text = useLearnText();
  const [field, setField] = useState('');
  const [query, setQuery] = useState('');
  const [list, setList] = useState<CommunityList>({ state: 'loading' });
  const request = useRef(0);

  const load = useCallback(async (q: string) => {
    const mine = ++request.current;
    setList({ state: 'loading' });
    try {
      const decks = await listCommunityDecks(q ? { q } : {});
      if (mine === request.current) setList({ state: 'ready', decks: Array.isArray(decks) ? decks : [] });
    } catch {
      if (mine === request.current) setList({ state: 'error' });
    }
  }, []);

  useEffect(() => {
    void load(query);
  }, [query, load]);

  const search = () => setQuery(field.trim());
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      search();
    }
  };
  return (
    <section className="rounded-2xl border border-white/10 bg-zinc-950/40 p-5" data-testid="community">
      <h3 className="text-sm font-medium text-white">{text('communityHeading')}</h3>
      <p className="mt-1 text-xs text-zinc-500">{text('communityHint')}</p>
      <div className="mt-3 flex gap-2">
        <input
          value={field}
          aria-label={text('communitySearchPlaceholder')}
          placeholder={text('communitySearchPlaceholder')}
          onChange={(e) => setField(e.target.value)}
          onKeyDown={onKey}
          className="min-w-0 flex-1 rounded-full border border-white/10 bg-black px-4 py-2 text-xs text-white"
        />
        <button type="button" onClick={search} className={SMALL_BUTTON}>
          {text('communitySearch')}
        </button>
        {query && (
          <button
            type="button"
            onClick={() => {
              setField('');
              setQuery('');
            }}
            className={SMALL_BUTTON}
          >
            {text('communityClear')}
          </button>
        )}
      </div>
      <div className="mt-4">
        {list.state === 'loading' && <Placeholders />}
        {list.state === 'error' && (
          <div className="text-xs text-red-400">
            <p>{text('communityError')}</p>
            <button type="button" onClick={() => void load(query)} className={`${SMALL_BUTTON} mt-2`}>
              {text('communityRetry')}
            </button>
          </div>
        )}
        {list.state === 'ready' &&
          (list.decks.length === 0 ? (
            <p className="text-xs text-zinc-500">{query ? text('communityNoResults') : text('communityEmpty')}</p>
          ) : (
            <ul className="space-y-2">
              {list.decks.map((d) => (
                <CommunityDeckCard key={d.id} summary={d} onInstall={onInstall} onVanished={() => void load(query)} />
              ))}
            </ul>
          ))}
      </div>
    </section>
  );
}

export function DeckPublishPanel({
  deck,
  publishedId,
  onPublished,
  onUnpublished,
}: {
  deck: Deck;
  publishedId: string | undefined;
  onPublished: (communityId: string) => void;
  onUnpublished: () => void;
}) {
  const text = useLearnText();
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);

  const publish = async () => {
    if (!getAccessToken()) {
      setMessage({ ok: false, text: text('publishSignedOut') });
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      const body: { title: string; questions: Deck['cards'][number]['question'][]; description?: string } = {
        title: deck.title,
        questions: deck.cards.map((c) => c.question),
      };
      const description = deck.subtitle?.trim();
      if (description) body.description = description;
      const reply = await publishCommunityDeck(body);
      if (typeof reply?.id !== 'string' || reply.id === '') throw new Error('the backend answered no id');
      onPublished(reply.id);
      setMessage({ ok: true, text: text('publishOk') });
    } catch (error) {
      const signIn = error instanceof ApiError && error.status === 401;
      setMessage({ ok: false, text: text(signIn ? 'publishSignedOut' : 'publishError') });
    } finally {
      setBusy(false);
    }
  };

  const unpublish = async () => {
    if (!publishedId || !window.confirm(text('confirmUnpublish'))) return;
    setBusy(true);
    setMessage(null);
    try {
      await unpublishCommunityDeck(publishedId);
      onUnpublished();
      setMessage({ ok: true, text: text('unpublishOk') });
    } catch (error) {
      if (error instanceof ApiError && error.status === 404) {
        onUnpublished();
        setMessage({ ok: true, text: text('unpublishOk') });
      } else {
        setMessage({ ok: false, text: text('unpublishError') });
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="mt-3 flex flex-wrap items-center gap-2 border-t border-white/5 pt-3" data-testid="publish-panel">
      <span className="text-xs text-zinc-500">{publishedId ? text('published') : text('publishDeck')}</span>
      {publishedId ? (
        <button type="button" disabled={busy} onClick={() => void unpublish()} className={SMALL_BUTTON}>
          {busy ? text('unpublishing') : text('unpublishDeck')}
        </button>
      ) : (
        <button type="button" disabled={busy} onClick={() => void publish()} className={SMALL_BUTTON}>
          {busy ? text('publishing') : text('publishDeck')}
        </button>
      )}
      {message && <p className={`w-full text-xs ${message.ok ? 'text-emerald-400' : 'text-red-400'}`}>{message.text}</p>}
    </div>
  );
}

const OUTCOME_TEXT: Record<CredentialOutcome, string> = {
  comingSoon: 'credentialComingSoon',
  signIn: 'credentialSignIn',
  needsSetup: 'credentialNeedsSetup',
  retry: 'credentialRetry',
};

export interface CredentialPanelProps {
  deckId: string;
  skill: string;
  score: number;
  record: CredentialRecord | undefined;
  onRecord: (record: CredentialRecord) => void;
  variant: 'card' | 'summary';
}

export function CredentialPanel({ skill, score, record, onRecord, variant }: CredentialPanelProps) {
  const text = useLearnText();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<CredentialOutcome | null>(
    record?.status === 'attempted' ? (record.lastOutcome ?? 'retry') : null,
  );

  if (record?.status === 'earned') {
    return (
      <div className="mt-4 rounded-xl border border-emerald-500/30 bg-emerald-500/10 p-4 text-start" data-testid="credential-panel">
        <p className="text-sm font-medium text-emerald-300">🏅 {text('credentialEarned')}</p>
        <p className="mt-1 text-xs text-emerald-200/80">{text('credentialEarnedHint')}</p>
        {record.vcId && (
          <div className="mt-2 wrap-anywhere text-xs text-emerald-200/80">
            <span>{text('credentialId')}</span> <code dir="ltr" className="font-mono">{record.vcId}</code>{' '}
            <a href={verificationUrl(record.vcId)} target="_blank" rel="noopener noreferrer" className="underline">
              {text('viewCredential')}
            </a>
          </div>
        )}
      </div>
    );
  }

  const earn = async () => {
    if (!getAccessToken()) {
      setOutcome('signIn');
      onRecord({ status: 'attempted', lastOutcome: 'signIn', at: Date.now() });
      return;
    }
    setBusy(true);
    try {
      const reply = await issueCredential({ skill, level: MASTERED_LEVEL, score, evidence: skill });
      setOutcome(null);
      onRecord({ status: 'earned', vcId: credentialIdOf(reply), at: Date.now() });
    } catch (error) {
      const o = credentialOutcome(error);
      setOutcome(o);
      onRecord({ status: 'attempted', lastOutcome: o, at: Date.now() });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div
      className={`mt-4 rounded-xl border border-violet-500/30 bg-violet-500/10 p-4 ${variant === 'summary' ? 'text-center' : 'text-start'}`}
      data-testid="credential-panel"
    >
      <p className="text-sm font-medium text-violet-200">🏅 {text('mastered')}</p>
      <p className="mt-1 text-xs text-violet-200/80">
        {variant === 'summary' ? text('masteredSessionHint') : text('masteredDeckHint')}
      </p>
      <p className="mt-1 text-[11px] text-violet-200/60">{text('credentialSelfAttested')}</p>
      <button
        type="button"
        disabled={busy}
        onClick={() => void earn()}
        className="mt-3 rounded-full bg-violet-400 px-4 py-2 text-xs font-medium text-black disabled:opacity-50"
      >
        {busy ? text('earningCredential') : text('earnCredential')}
      </button>
      {outcome && (
        <p className={`mt-2 text-xs ${outcome === 'comingSoon' ? 'text-zinc-400' : 'text-amber-400'}`} data-testid="credential-outcome">
          {text(OUTCOME_TEXT[outcome])}
        </p>
      )}
    </div>
  );
}
