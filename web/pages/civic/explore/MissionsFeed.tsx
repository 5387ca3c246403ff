// The missions tab of the explore view: the partner catalogue, the user's enrolments and the
// recommendations, read-only, each card linking to its mission page.

import { useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { authFetch, getAccessToken } from '../../../shell/api';
import { useTranslator, type Translator } from '../../../shell/i18n';
import { EmptyState } from '../../account/shared';
import { MatchCard, MyMissionCard, PartnerMissionCard, type CardTexts } from '../missions/MissionCards';
import { missionMatches, missionPath, myMissions, partnerMissions, type MissionMatch, type MyMission, type PartnerMission } from '../missions/records';

const FEED_STATUS_KEYS: Readonly<Record<string, string>> = {
  active: 'myStatusActive',
  in_progress: 'myStatusInProgress',
  completed: 'myStatusCompleted',
  paused: 'myStatusPaused',
};

function feedTexts(t: Translator): CardTexts {
  return {
    enrolled: t('enrolled'),
    participants: t('participants'),
    match: t('match'),
    myStatus: (status) => (FEED_STATUS_KEYS[status] ? t(FEED_STATUS_KEYS[status]) : ''),
    goal: (goal) => t('goalLabel', { goal }),
    joined: (date) => t('joined', { date }),
    due: (date) => t('due', { date }),
    completedOn: (date) => t('completedOn', { date }),
    missionAccomplished: t('missionAccomplished'),
  };
}

/** An answer's JSON; undefined for a failure status; rejects on a network failure or a body that is not JSON. */
async function listBody(path: string): Promise<unknown> {
  const res = await authFetch(path);
  if (!res.ok) return undefined;
  return (await res.json()) as unknown;
}

type SubTab = 'all' | 'my' | 'recommended';

export function MissionsFeed({ active }: { active: boolean }) {
  const t = useTranslator('explore');
  const [all, setAll] = useState<PartnerMission[]>([]);
  const [mine, setMine] = useState<MyMission[]>([]);
  const [matches, setMatches] = useState<MissionMatch[]>([]);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [sub, setSub] = useState<SubTab>('all');
  const loadedRef = useRef(false);

  useEffect(() => {
    if (!active || loadedRef.current || !getAccessToken()) return;
    // Cleared when the tab is left or the view closes: the answers are dropped then.
    let live = true;
    setLoading(true);
    void Promise.all([listBody('/missions/vorame/list'), listBody('/missions/vorame/mine'), listBody('/missions/vorame/matches')]).then(
      ([list, my, recs]) => {
        if (!live) return;
        setAll(partnerMissions(list));
        setMine(myMissions(my));
        setMatches(missionMatches(recs));
        loadedRef.current = true;
        setLoaded(true);
        setLoading(false);
      },
      () => {
        if (live) setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [active]);

  const texts = feedTexts(t);
  const enrolled = new Set(mine.map((m) => String(m.missionId)));
  const label = (key: string, n: number) => (n > 0 ? `${t(key)} (${n})` : t(key));
  const signedIn = getAccessToken() !== null;

  return (
    <div className="absolute inset-0 overflow-y-auto pb-20 pt-4" data-testid="missions-feed">
      <div className="mx-auto max-w-[42rem] px-4">
        <div className="text-xs uppercase tracking-widest text-white/70">{t('missionsTitle')}</div>
        <div className="mt-1 text-sm text-white/40">{t('missionsSubtitle')}</div>
        <div className="mt-6">
          {!signedIn ? (
            <p className="text-sm text-zinc-400">
              <Link to="/signin" className="text-white underline">
                {t('signIn')}
              </Link>{' '}
              {t('toBrowseMissions')}
            </p>
          ) : loading ? (
            <div className="space-y-3" data-testid="feed-loading">
              {[0, 1, 2].map((i) => (
                <div key={i} className="h-32 animate-pulse rounded-2xl bg-white/[0.04]" />
              ))}
            </div>
          ) : (
            <>
              <div className="mb-4 grid grid-cols-3 rounded-full border border-white/10 p-1 text-xs">
                {(
                  [
                    ['all', 'tabAll', all.length],
                    ['my', 'tabMy', mine.length],
                    ['recommended', 'tabForYou', matches.length],
                  ] as const
                ).map(([id, key, n]) => (
                  <button
                    key={id}
                    type="button"
                    aria-pressed={sub === id}
                    onClick={() => setSub(id)}
                    className={`rounded-full py-1.5 ${sub === id ? 'bg-white text-black' : 'text-zinc-400'}`}
                  >
                    {label(key, loaded ? n : 0)}
                  </button>
                ))}
              </div>
              <div className="space-y-3">
                {sub === 'all' &&
                  (all.length === 0 ? (
                    <EmptyState title={t('noMissionsAvailable')} description={t('noMissionsAvailableDesc')} />
                  ) : (
                    all.map((m) => (
                      <Link key={m.id} to={missionPath('/missions/', m.id)} className="block">
                        <PartnerMissionCard mission={m} enrolled={enrolled.has(String(m.id))} texts={texts} />
                      </Link>
                    ))
                  ))}
                {sub === 'my' &&
                  (mine.length === 0 ? (
                    <EmptyState
                      title={t('noMissionsYet')}
                      description={t('noMissionsYetDesc')}
                      action={{ label: t('browseMissions'), onClick: () => setSub('all') }}
                    />
                  ) : (
                    <>
                      <div className="grid grid-cols-2 gap-3">
                        <div className="rounded-2xl border border-white/[0.06] p-4 text-center">
                          <div className="text-2xl font-light">{mine.filter((m) => m.status === 'active' || m.status === 'in_progress').length}</div>
                          <div className="text-[11px] text-zinc-500">{t('active')}</div>
                        </div>
                        <div className="rounded-2xl border border-white/[0.06] p-4 text-center">
                          <div className="text-2xl font-light">{mine.filter((m) => m.status === 'completed').length}</div>
                          <div className="text-[11px] text-zinc-500">{t('completed')}</div>
                        </div>
                      </div>
                      {mine.map((e) => (
                        <Link key={e.id} to={missionPath('/missions/', e.missionId)} className="block">
                          <MyMissionCard enrolment={e} texts={texts} />
                        </Link>
                      ))}
                    </>
                  ))}
                {sub === 'recommended' &&
                  (matches.length === 0 ? (
                    <EmptyState title={t('noRecommendations')} description={t('noRecommendationsDesc')} />
                  ) : (
                    matches.map((m) => (
                      <Link key={m.mission.id} to={missionPath('/missions/', m.mission.id)} className="block">
                        <MatchCard match={m} texts={texts} />
                      </Link>
                    ))
                  ))}
              </div>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
