// The missions page at "/missions": every partner mission, the user's own missions (community
// missions and government programs) and recommendations, in three tabs.

import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { authFetch, getAccessToken, getVorameToken, useHasAuthToken } from '../../../shell/api';
import { useTranslator, type Translator } from '../../../shell/i18n';
import { EmptyState, PageTabs } from '../../account/shared';
import { CommunityMissionRow, MatchCard, MyMissionCard, PartnerMissionCard, type CardTexts } from './MissionCards';
import {
  communityMissions,
  missionMatches,
  missionPath,
  myMissions,
  partnerMissions,
  type CommunityMission,
  type MissionMatch,
  type MyMission,
  type PartnerMission,
} from './records';

export const MY_MISSION_STATUS_LABELS: Readonly<Record<string, string>> = {
  active: 'statusEnrolled',
  in_progress: 'statusInProgress',
  completed: 'statusCompleted',
  paused: 'statusPaused',
};

type Tab = 'all' | 'my' | 'recommended';

/** The JSON of an OK answer, or undefined for any failure. */
async function okBody(path: string): Promise<unknown> {
  try {
    const res = await authFetch(path);
    if (!res.ok) return undefined;
    return (await res.json()) as unknown;
  } catch {
    return undefined;
  }
}

export function missionTexts(t: Translator): CardTexts {
  return {
    enrolled: t('enrolled'),
    participants: t('participants'),
    match: t('match'),
    myStatus: (status) => (MY_MISSION_STATUS_LABELS[status] ? t(MY_MISSION_STATUS_LABELS[status]) : ''),
    goal: (name) => `${t('goal')}: ${name}`,
    joined: (date) => t('joinedDate', { date }),
    due: (date) => t('dueDate', { date }),
    completedOn: (date) => t('completedDate', { date }),
    missionAccomplished: t('missionAccomplished'),
    community: (key) => t(key),
  };
}

/** The "my" count and the two tiles' counts. */
export function missionCounts(community: readonly CommunityMission[], mine: readonly MyMission[]) {
  return {
    my: community.length + mine.length,
    active:
      community.filter((m) => m.my_status !== 'completed').length +
      mine.filter((m) => m.status === 'active' || m.status === 'in_progress').length,
    completed: community.filter((m) => m.my_status === 'completed').length + mine.filter((m) => m.status === 'completed').length,
  };
}

function Placeholders() {
  return (
    <div className="space-y-3" data-testid="missions-loading">
      {[0, 1, 2].map((i) => (
        <div key={i} className="h-32 animate-pulse rounded-2xl bg-white/[0.04]" />
      ))}
    </div>
  );
}

export default function MissionsPage() {
  const t = useTranslator('missions');
  const signedIn = useHasAuthToken();
  const [tab, setTab] = useState<Tab>('my');
  const [all, setAll] = useState<PartnerMission[]>([]);
  const [mine, setMine] = useState<MyMission[]>([]);
  const [matches, setMatches] = useState<MissionMatch[]>([]);
  const [community, setCommunity] = useState<CommunityMission[]>([]);
  const [loaded, setLoaded] = useState(false);

  useEffect(() => {
    if (!getVorameToken() && !getAccessToken()) return;
    let live = true;
    void Promise.all([
      okBody('/missions/vorame/list'),
      okBody('/missions/vorame/mine'),
      okBody('/missions/vorame/matches'),
      okBody('/missions/mine'),
    ]).then(([list, my, recs, comm]) => {
      if (!live) return;
      setAll(partnerMissions(list));
      setMine(myMissions(my));
      setMatches(missionMatches(recs));
      setCommunity(communityMissions(comm));
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [signedIn]);

  const enrolled = new Set(mine.map((m) => String(m.missionId)));
  const counts = missionCounts(community, mine);
  const texts = missionTexts(t);

  return (
    <div className="mx-auto max-w-2xl px-4 pb-24 pt-4 text-white" data-testid="missions-page">
      <h1 className="text-2xl font-light">{t('heading')}</h1>
      <p className="mt-1 text-sm text-zinc-400">{t('subheading')}</p>
      <div className="mt-8">
        {!signedIn ? (
          <p className="text-sm text-zinc-400">
            <Link to="/signin" className="text-white underline">
              {t('signIn')}
            </Link>{' '}
            {t('signInPrompt')}
          </p>
        ) : !loaded ? (
          <Placeholders />
        ) : (
          <>
            <PageTabs
              tabs={[
                { id: 'all', label: `${t('tabAll')} (${all.length})` },
                { id: 'my', label: `${t('tabMy')} (${counts.my})` },
                { id: 'recommended', label: `${t('tabForYou')} (${matches.length})` },
              ]}
              active={tab}
              onChange={(id) => setTab(id as Tab)}
            />
            {tab === 'all' &&
              (all.length === 0 ? (
                <EmptyState title={t('noMissionsTitle')} description={t('noMissionsDesc')} />
              ) : (
                <div className="space-y-3">
                  {all.map((m) => (
                    <Link key={m.id} to={missionPath('/missions/', m.id)} className="block">
                      <PartnerMissionCard mission={m} enrolled={enrolled.has(String(m.id))} texts={texts} />
                    </Link>
                  ))}
                </div>
              ))}
            {tab === 'my' &&
              (counts.my === 0 ? (
                <EmptyState
                  title={t('noMyMissionsTitle')}
                  description={t('noMyMissionsDesc')}
                  action={{ label: t('browseCountryMissions'), onClick: () => setTab('all') }}
                />
              ) : (
                <div className="space-y-3">
                  <div className="grid grid-cols-2 gap-3">
                    <div className="rounded-2xl border border-white/[0.06] p-4 text-center">
                      <div className="text-2xl font-light" data-testid="stat-active">
                        {counts.active}
                      </div>
                      <div className="text-[11px] text-zinc-500">{t('statActive')}</div>
                    </div>
                    <div className="rounded-2xl border border-white/[0.06] p-4 text-center">
                      <div className="text-2xl font-light" data-testid="stat-completed">
                        {counts.completed}
                      </div>
                      <div className="text-[11px] text-zinc-500">{t('statCompleted')}</div>
                    </div>
                  </div>
                  {community.map((m) => (
                    <Link key={m.id} to={missionPath('/m/', m.id)} className="block">
                      <CommunityMissionRow mission={m} texts={texts} />
                    </Link>
                  ))}
                  {mine.length > 0 && (
                    <>
                      <h2 className="pt-4 text-[11px] uppercase tracking-widest text-zinc-500">{t('govPrograms')}</h2>
                      {mine.map((e) => (
                        <Link key={e.id} to={missionPath('/missions/', e.missionId)} className="block">
                          <MyMissionCard enrolment={e} texts={texts} />
                        </Link>
                      ))}
                    </>
                  )}
                </div>
              ))}
            {tab === 'recommended' &&
              (matches.length === 0 ? (
                <EmptyState title={t('noRecsTitle')} description={t('noRecsDesc')} />
              ) : (
                <div className="space-y-3">
                  {matches.map((m) => (
                    <Link key={m.mission.id} to={missionPath('/missions/', m.mission.id)} className="block">
                      <MatchCard match={m} texts={texts} />
                    </Link>
                  ))}
                </div>
              ))}
          </>
        )}
      </div>
    </div>
  );
}
