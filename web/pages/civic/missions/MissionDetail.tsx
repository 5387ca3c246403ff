// The mission page at "/missions/:id": one partner mission, joined or left through the
// government join path.

import { useEffect, useRef, useState } from 'react';
import { Link, useParams } from 'react-router';
import { authFetch, getAccessToken, useHasAuthToken } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { EmptyState } from '../../account/shared';
import { BADGE_TINTS, DIFFICULTY_STYLES, MISSION_STATUS_STYLES, detailMission, failureMessage, missionPath, myMissions, tintOf, type PartnerMission } from './records';
import { capitalise, Chip, formatMissionDate } from './MissionCards';

interface Loaded {
  mission: PartnerMission | undefined;
  enrolled: boolean;
}

/** The mission and the enrolled flag of one id; undefined mission when it is not found. */
async function loadMission(id: string): Promise<Loaded> {
  try {
    const [detail, mine] = await Promise.all([
      authFetch(missionPath('/missions/vorame/detail/', id)),
      authFetch('/missions/vorame/mine'),
    ]);
    if (!detail.ok) return { mission: undefined, enrolled: false };
    const mission = detailMission(await detail.json());
    const list = mine.ok ? myMissions(await mine.json()) : [];
    return { mission, enrolled: list.some((e) => String(e.missionId) === id && e.status !== 'completed') };
  } catch {
    return { mission: undefined, enrolled: false };
  }
}

export default function MissionDetail() {
  const { id = '' } = useParams();
  const t = useTranslator('missionDetail');
  const signedIn = useHasAuthToken();
  const [mission, setMission] = useState<PartnerMission | undefined>();
  const [enrolled, setEnrolled] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [notFound, setNotFound] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // The id the page shows now: a join or leave answer for an earlier id is dropped.
  const shownId = useRef(id);
  shownId.current = id;

  useEffect(() => {
    if (!signedIn || id === '') return;
    let live = true;
    void loadMission(id).then((result) => {
      // A late answer for an id the page has moved on from is dropped.
      if (!live) return;
      setMission(result.mission);
      setEnrolled(result.enrolled);
      setNotFound(result.mission === undefined);
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [id, signedIn]);

  const change = async (join: boolean) => {
    if (!getAccessToken() || !mission || busy) return;
    const forId = id;
    setBusy(true);
    setError('');
    try {
      const res = await authFetch(missionPath('/missions/gov/', mission.id, '/join'), { method: join ? 'POST' : 'DELETE' });
      if (shownId.current !== forId) return;
      if (!res.ok) {
        const body: unknown = await res.json().catch(() => undefined);
        if (shownId.current === forId) setError(failureMessage(body) ?? t('genericError'));
        return;
      }
      setEnrolled(join);
      setMission((m) => (m ? { ...m, currentParticipants: Math.max(0, (Number(m.currentParticipants) || 0) + (join ? 1 : -1)) } : m));
    } catch {
      if (shownId.current === forId) setError(t('genericError'));
    } finally {
      setBusy(false);
    }
  };

  const closed = mission?.status === 'cancelled' || mission?.status === 'completed';

  return (
    <div className="mx-auto max-w-2xl px-4 pb-24 pt-4 text-white" data-testid="mission-detail">
      <Link to="/missions" className="text-xs text-zinc-400 hover:text-white">
        ← {t('missionsLink')}
      </Link>
      <div className="mt-6">
        {!signedIn ? (
          <p className="text-sm text-zinc-400">
            <Link to="/signin" className="text-white underline">
              {t('signIn')}
            </Link>{' '}
            {t('signInPrompt')}
          </p>
        ) : !loaded ? (
          <div className="space-y-3" data-testid="mission-loading">
            <div className="h-6 w-1/2 animate-pulse rounded bg-white/[0.06]" />
            <div className="h-24 animate-pulse rounded-2xl bg-white/[0.04]" />
            <div className="h-24 animate-pulse rounded-2xl bg-white/[0.04]" />
          </div>
        ) : notFound || !mission ? (
          <EmptyState title={t('notFoundTitle')} description={t('notFoundDesc')} />
        ) : (
          <>
            <div className="flex flex-wrap gap-2">
              <Chip tint={tintOf(MISSION_STATUS_STYLES, mission.status)}>{capitalise(mission.status)}</Chip>
              <Chip tint={tintOf(DIFFICULTY_STYLES, mission.difficultyLevel)}>{capitalise(mission.difficultyLevel)}</Chip>
              {enrolled && <Chip tint={BADGE_TINTS.emerald} testId="enrolled-chip">{t('enrolled')}</Chip>}
            </div>
            <h1 className="mt-4 wrap-anywhere text-2xl font-light" dir="auto">{mission.title}</h1>
            <p className="mt-2 wrap-anywhere text-sm text-zinc-400" dir="auto">{mission.description}</p>
            <div className="mt-6 rounded-2xl border border-white/[0.06] p-4">
              <h2 className="text-[11px] uppercase tracking-widest text-zinc-500">{t('details')}</h2>
              <dl className="mt-3 grid grid-cols-2 gap-4 text-sm">
                <Detail label={t('participants')} testId="detail-participants">
                  {mission.currentParticipants} / {mission.maxParticipants}
                </Detail>
                <Detail label={t('duration')}>{t('durationEstimated', { hours: mission.estimatedDuration })}</Detail>
                <Detail label={t('type')}>{capitalise(mission.missionType)}</Detail>
                <Detail label={t('location')}>{mission.location}</Detail>
                {mission.startDate && <Detail label={t('starts')}>{formatMissionDate(mission.startDate)}</Detail>}
                {mission.endDate && <Detail label={t('ends')}>{formatMissionDate(mission.endDate)}</Detail>}
                {mission.goalName && (
                  <Detail label={t('goal')} wide>
                    {mission.goalName}
                  </Detail>
                )}
              </dl>
            </div>
            <div className="mt-6">
              {error && (
                <p className="mb-3 wrap-anywhere text-sm text-red-400" data-testid="mission-error">
                  {error}
                </p>
              )}
              {enrolled ? (
                <button
                  type="button"
                  disabled={busy}
                  onClick={() => void change(false)}
                  className="w-full rounded-full border border-white/20 py-3 text-sm disabled:opacity-50"
                >
                  {busy ? t('leaving') : t('leaveMission')}
                </button>
              ) : (
                <button
                  type="button"
                  disabled={busy || closed}
                  onClick={() => void change(true)}
                  className="w-full rounded-full bg-white py-3 text-sm font-medium text-black disabled:opacity-40"
                >
                  {busy ? t('joining') : t('joinMission')}
                </button>
              )}
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function Detail({ label, children, wide, testId }: { label: string; children: React.ReactNode; wide?: boolean; testId?: string }) {
  return (
    <div className={`min-w-0 ${wide ? 'col-span-2' : ''}`}>
      <dt className="text-[11px] text-zinc-500">{label}</dt>
      <dd dir="auto" className="mt-0.5 wrap-anywhere text-white" data-testid={testId}>
        {children}
      </dd>
    </div>
  );
}
