// The learning page: decks on this device, practice sessions, the library and the create tab.

import { useCallback, useEffect, useRef, useState } from 'react';
import { EmptyState, PageTabs } from '../../account/shared';
import { CATALOG_DECKS } from './catalog';
import { CatalogCard, DeckBuilder, DeckGenerator } from './CreateForms';
import { deckStats, dueCards, dueIn, isMastered, masteryScore, type Card, type Deck } from './model';
import { ReviewSession } from './ReviewSession';
import {
  loadCredentials,
  loadPublishedIds,
  savePublishedIds,
  setCredentialRecord,
  type CredentialRecord,
  type Credentials,
  type PublishedIds,
} from './sharing';
import { CommunitySection, CredentialPanel, DeckPublishPanel, ImportCodePanel, SharePanel } from './SharingPanels';
import { loadDecks, removeDeck, restoreSeeds, upsertDeck, type DeckLoadProblem } from './storage';
import { useLearnText, type LearnText } from './text';

type Tab = 'decks' | 'library' | 'create';

interface Session {
  deckId: string;
  batch: Card[];
  at: number;
}

const REVIEW_AHEAD = 12;

function Placeholders() {
  return (
    <div className="space-y-3" aria-hidden data-testid="decks-loading">
      {[0, 1, 2].map((i) => (
        <div key={i} className="h-32 animate-pulse rounded-2xl bg-white/[0.03]" />
      ))}
    </div>
  );
}

interface DeckTileProps {
  deck: Deck;
  now: number;
  publishedId: string | undefined;
  credential: CredentialRecord | undefined;
  onPractice: (deck: Deck, ahead: boolean) => void;
  onDelete: (deck: Deck) => void;
  onPublished: (deckId: string, communityId: string) => void;
  onUnpublished: (deckId: string) => void;
  onCredential: (deckId: string, record: CredentialRecord) => void;
}

export function DeckTile({ deck, now, publishedId, credential, onPractice, onDelete, onPublished, onUnpublished, onCredential }: DeckTileProps) {
  const text = useLearnText();
  const stats = deckStats(deck, now);
  const figure = (label: string, value: number, highlight = false) => (
    <div>
      <p className={`text-lg font-semibold ${highlight ? 'text-amber-300' : 'text-white'}`}>{value}</p>
      <p className="text-[11px] uppercase tracking-widest text-zinc-600">{label}</p>
    </div>
  );
  return (
    <li className="rounded-2xl border border-white/10 bg-zinc-950/40 p-5" data-testid="deck-tile" data-deck={deck.id}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0 wrap-anywhere">
          <h3 className="text-base text-white" dir="auto">{deck.title}</h3>
          <p className="mt-0.5 text-xs text-zinc-500">
            {deck.subtitle ? `${deck.subtitle} · ` : ''}
            {text('cardsCount', { n: stats.total })}
          </p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <SharePanel deck={deck} />
          {!deck.seeded && (
            <button
              type="button"
              onClick={() => onDelete(deck)}
              className="rounded-full border border-white/10 px-3 py-1 text-xs text-zinc-400 hover:border-red-500/40 hover:text-red-300"
            >
              {text('deleteDeck')}
            </button>
          )}
        </div>
      </div>
      <div className="mt-4 grid grid-cols-3 gap-3" data-testid="deck-figures">
        {figure(text('newLabel'), stats.fresh)}
        {figure(text('dueLabel'), stats.due, stats.due > 0)}
        {figure(text('learnedLabel'), stats.learned)}
      </div>
      <div className="mt-4 flex flex-wrap items-center gap-3">
        {stats.due > 0 ? (
          <button
            type="button"
            onClick={() => onPractice(deck, false)}
            className="rounded-full bg-white px-5 py-2 text-xs font-medium text-black"
          >
            {text('practiceDue', { n: stats.due })}
          </button>
        ) : (
          <>
            <span className="text-xs text-zinc-500">
              {stats.nextDueAtMs !== null
                ? text('nextReview', { when: dueIn(stats.nextDueAtMs, now, text) })
                : text('allCaughtUp')}
            </span>
            <button
              type="button"
              disabled={stats.total === 0}
              onClick={() => onPractice(deck, true)}
              className="rounded-full border border-white/20 px-4 py-2 text-xs text-white disabled:opacity-40"
            >
              {text('reviewAhead')}
            </button>
          </>
        )}
      </div>
      {!deck.seeded && (
        <DeckPublishPanel
          deck={deck}
          publishedId={publishedId}
          onPublished={(id) => onPublished(deck.id, id)}
          onUnpublished={() => onUnpublished(deck.id)}
        />
      )}
      {(isMastered(deck, now) || credential?.status === 'earned') && (
        <CredentialPanel
          deckId={deck.id}
          skill={deck.title}
          score={masteryScore(deck, now)}
          record={credential}
          onRecord={(r) => onCredential(deck.id, r)}
          variant="card"
        />
      )}
    </li>
  );
}

export function LibraryTab({ text, decks, onImport }: { text: LearnText; decks: Deck[]; onImport: (deck: Deck) => void }) {
  const have = new Set(decks.map((d) => d.id));
  return (
    <div className="space-y-6" data-testid="library-tab">
      <p className="text-sm text-zinc-400">{text('libraryHint')}</p>
      <CommunitySection onInstall={onImport} />
      <ImportCodePanel text={text} onImport={onImport} />
      <section>
        <h3 className="mb-3 text-sm font-medium text-white">{text('catalogHeading')}</h3>
        <ul className="grid gap-3 md:grid-cols-2">
          {CATALOG_DECKS.map((entry) => (
            <CatalogCard key={entry.id} entry={entry} imported={have.has(entry.id)} onImport={onImport} />
          ))}
        </ul>
      </section>
    </div>
  );
}

export function LearnPage() {
  const text = useLearnText();
  const [decks, setDecks] = useState<Deck[] | null>(null);
  const [problem, setProblem] = useState<DeckLoadProblem>(null);
  const [now, setNow] = useState(() => Date.now());
  const [tab, setTab] = useState<Tab>('decks');
  const [session, setSession] = useState<Session | null>(null);
  const [published, setPublished] = useState<PublishedIds>({});
  const [credentials, setCredentials] = useState<Credentials>({});
  // Latest values for the handlers; a change is applied only once its write succeeded.
  const decksRef = useRef<Deck[]>([]);
  const publishedRef = useRef<PublishedIds>({});
  const credentialsRef = useRef<Credentials>({});

  const load = useCallback(async () => {
    setDecks(null);
    const at = Date.now();
    const loaded = await loadDecks(at);
    decksRef.current = loaded.decks;
    setProblem(loaded.problem);
    setNow(at);
    setDecks(loaded.decks);
  }, []);

  useEffect(() => {
    void load();
    void loadPublishedIds().then((ids) => {
      publishedRef.current = ids;
      setPublished(ids);
    });
    void loadCredentials().then((map) => {
      credentialsRef.current = map;
      setCredentials(map);
    });
  }, [load]);

  /** Applies a deck change once stored; an unreadable store takes no writes. */
  const change = async (write: (list: Deck[]) => Promise<Deck[]>): Promise<boolean> => {
    if (problem === 'unreadable') return false;
    try {
      const next = await write(decksRef.current);
      decksRef.current = next;
      setDecks(next);
      return true;
    } catch (error) {
      console.error('[learn] deck change not stored:', error);
      return false;
    }
  };

  const addDeck = async (deck: Deck) => {
    if (await change((list) => upsertDeck(list, deck))) {
      setNow(Date.now());
      setTab('decks');
    }
  };

  const deleteDeck = async (deck: Deck) => {
    if (!window.confirm(text('confirmDelete'))) return;
    if (!(await change((list) => removeDeck(list, deck.id)))) return;
    if (Object.hasOwn(publishedRef.current, deck.id)) {
      const { [deck.id]: _gone, ...rest } = publishedRef.current;
      publishedRef.current = rest;
      setPublished(rest);
      void savePublishedIds(rest);
    }
  };

  const setPublishedId = (deckId: string, communityId: string | null) => {
    const current = publishedRef.current;
    if (communityId === null && !Object.hasOwn(current, deckId)) return;
    const next = { ...current };
    if (communityId === null) delete next[deckId];
    else next[deckId] = communityId;
    publishedRef.current = next;
    setPublished(next);
    void savePublishedIds(next);
  };

  const storeCredential = (deckId: string, record: CredentialRecord) => {
    const next = { ...credentialsRef.current, [deckId]: record };
    credentialsRef.current = next;
    setCredentials(next);
    void setCredentialRecord(credentialsRef.current, deckId, record);
  };

  const practice = (deck: Deck, ahead: boolean) => {
    const at = Date.now();
    setNow(at);
    const batch = ahead
      ? [...deck.cards].sort((a, b) => a.review.dueAtMs - b.review.dueAtMs).slice(0, REVIEW_AHEAD)
      : dueCards(deck.cards, at);
    if (batch.length === 0) return;
    setSession({ deckId: deck.id, batch, at });
  };

  const finish = (deckId: string, reviewed: Card[]) => {
    const byId = new Map(reviewed.map((c) => [c.question.id, c]));
    void change(async (list) => {
      const deck = list.find((d) => d.id === deckId);
      if (!deck) return list;
      return upsertDeck(list, { ...deck, cards: deck.cards.map((c) => byId.get(c.question.id) ?? c) });
    });
  };

  const endSession = () => {
    setSession(null);
    setNow(Date.now());
  };

  const sessionDeck = session && decks ? decks.find((d) => d.id === session.deckId) : undefined;
  const totalDue = (decks ?? []).reduce((sum, d) => sum + deckStats(d, now).due, 0);

  return (
    <main data-page="learn" className="min-h-full bg-black px-6 pb-24 pt-4 text-zinc-200" data-testid="learn-page">
      <div className="mx-auto w-full max-w-3xl">
      <h1 className="wrap-anywhere text-2xl font-semibold text-white">
        {session && sessionDeck ? text('sessionTitle', { deck: sessionDeck.title }) : text('title')}
      </h1>
      {!session && <p className="mt-2 mb-8 text-sm text-zinc-500">{text('subtitle')}</p>}
      {session && sessionDeck ? (
        <div className="mt-6">
          <ReviewSession
            key={`${session.deckId}-${session.at}`}
            deck={sessionDeck}
            batch={session.batch}
            sessionAt={session.at}
            onFinish={(reviewed) => finish(session.deckId, reviewed)}
            onExit={endSession}
            credential={credentials[session.deckId]}
            onCredential={(r) => storeCredential(session.deckId, r)}
          />
        </div>
      ) : (
        <>
          <PageTabs
            tabs={[
              { id: 'decks', label: totalDue > 0 ? `${text('tabDecks')} (${totalDue})` : text('tabDecks') },
              { id: 'library', label: text('tabLibrary') },
              { id: 'create', label: text('tabCreate') },
            ]}
            active={tab}
            onChange={(id) => setTab(id as Tab)}
          />
          {problem === 'unreadable' && (
            <div role="alert" className="mb-6 rounded-xl border border-red-500/30 bg-red-500/10 p-4 text-sm text-red-300">
              <p>{text('loadError')}</p>
              <button
                type="button"
                onClick={() => void load()}
                className="mt-2 rounded-full border border-red-400/40 px-3 py-1 text-xs"
              >
                {text('loadRetry')}
              </button>
            </div>
          )}
          {tab === 'decks' &&
            (decks === null ? (
              <Placeholders />
            ) : decks.length === 0 ? (
              problem === 'unreadable' ? null : (
                <EmptyState
                  title={text('noDecks')}
                  description={text('noDecksHint')}
                  action={{ label: text('tabCreate'), onClick: () => setTab('create') }}
                />
              )
            ) : (
              <>
                <ul className="space-y-4">
                  {decks.map((deck) => (
                    <DeckTile
                      key={deck.id}
                      deck={deck}
                      now={now}
                      publishedId={published[deck.id]}
                      credential={credentials[deck.id]}
                      onPractice={practice}
                      onDelete={(d) => void deleteDeck(d)}
                      onPublished={(id, communityId) => setPublishedId(id, communityId)}
                      onUnpublished={(id) => setPublishedId(id, null)}
                      onCredential={storeCredential}
                    />
                  ))}
                </ul>
                <button
                  type="button"
                  onClick={() => void change((list) => restoreSeeds(list, Date.now())).then(() => setNow(Date.now()))}
                  className="mt-6 text-xs text-zinc-500 hover:text-white"
                >
                  {text('restoreStarters')}
                </button>
              </>
            ))}
          {tab === 'library' && <LibraryTab text={text} decks={decks ?? []} onImport={(d) => void addDeck(d)} />}
          {tab === 'create' && (
            <div className="space-y-8" data-testid="create-tab">
              <section>
                <h3 className="text-sm font-medium text-white">{text('generateHeading')}</h3>
                <p className="mt-1 mb-4 text-xs text-zinc-500">{text('generateHint')}</p>
                <DeckGenerator now={() => Date.now()} onCreate={(d) => void addDeck(d)} />
              </section>
              <div className="flex items-center gap-3 text-xs text-zinc-600">
                <span className="h-px flex-1 bg-white/10" />
                {text('orDivider')}
                <span className="h-px flex-1 bg-white/10" />
              </div>
              <section>
                <p className="mb-4 text-xs text-zinc-500">{text('createHint')}</p>
                <DeckBuilder now={() => Date.now()} onCreate={(d) => void addDeck(d)} />
              </section>
            </div>
          )}
        </>
      )}
      </div>
    </main>
  );
}

export default LearnPage;
