// The mission cards of the missions pages and the explore view's feed. They are presentational:
// the caller gives the texts of its own namespace and wraps each card in its link.

import { getLocale } from '../../../shell/i18n';
import {
  BADGE_TINTS,
  communityStatus,
  DIFFICULTY_STYLES,
  MISSION_STATUS_STYLES,
  MY_MISSION_STATUS_STYLES,
  tintOf,
  type CommunityMission,
  type MissionMatch,
  type MyMission,
  type PartnerMission,
} from './records';

/** The texts the cards show, from the caller's namespace. */
export interface CardTexts {
  enrolled: string;
  participants: string;
  match: string;
  myStatus: (status: string) => string;
  goal: (name: string) => string;
  joined: (date: string) => string;
  due: (date: string) => string;
  completedOn: (date: string) => string;
  missionAccomplished: string;
  community?: (key: 'communityJoined' | 'communityActive' | 'communityCompleted' | 'joined' | 'completed') => string;
}

export function capitalise(text: unknown): string {
  const s = typeof text === 'string' ? text : '';
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/** A date text as a numeric date in the browser's own locale; "" when it is not a date. */
export function browserDate(text: unknown): string {
  if (typeof text !== 'string' || text === '') return '';
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString();
}

/** The date alone in the application's locale (Mar 5, 2026 in English). */
export function formatMissionDate(text: string): string {
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return '';
  return new Intl.DateTimeFormat(getLocale(), { year: 'numeric', month: 'short', day: 'numeric' }).format(d);
}

export function Chip({ tint, children, testId }: { tint: string; children?: React.ReactNode; testId?: string }) {
  return (
    <span data-testid={testId} className={`inline-flex min-h-[1.25rem] min-w-0 items-center wrap-anywhere rounded-full border px-2 py-0.5 text-[10px] font-medium ${tint || 'border-white/10 text-zinc-300'}`}>
      {children}
    </span>
  );
}

export function PartnerMissionCard({ mission, enrolled, texts }: { mission: PartnerMission; enrolled: boolean; texts: CardTexts }) {
  return (
    <div data-testid="partner-mission-card" className="rounded-2xl border border-white/[0.06] bg-white/[0.03] p-4">
      <div className="flex items-center gap-2">
        <Chip tint={tintOf(MISSION_STATUS_STYLES, mission.status)}>{capitalise(mission.status)}</Chip>
        {enrolled && <Chip tint={BADGE_TINTS.emerald} testId="enrolled-chip">{texts.enrolled}</Chip>}
        <span className="ml-auto">
          <Chip tint={tintOf(DIFFICULTY_STYLES, mission.difficultyLevel)}>{capitalise(mission.difficultyLevel)}</Chip>
        </span>
      </div>
      <h3 className="mt-3 wrap-anywhere text-sm font-medium text-white" dir="auto">{mission.title}</h3>
      <p className="mt-1 line-clamp-2 wrap-anywhere text-xs text-zinc-400" dir="auto">{mission.description}</p>
      <div className="mt-3 flex gap-3 text-[11px] text-zinc-500">
        <span data-testid="participants">
          {mission.currentParticipants}/{mission.maxParticipants} {texts.participants}
        </span>
        <span>{mission.estimatedDuration}h</span>
        <span dir="auto" className="truncate">{mission.location}</span>
      </div>
      <div dir="auto" className="mt-3 wrap-anywhere border-t border-white/[0.06] pt-2 text-[10px] uppercase tracking-widest text-zinc-500">{mission.missionType}</div>
    </div>
  );
}

export function MatchCard({ match, texts }: { match: MissionMatch; texts: CardTexts }) {
  const m = match.mission;
  return (
    <div data-testid="match-card" className="rounded-2xl border border-violet-500/20 bg-violet-500/[0.04] p-4">
      <div className="flex items-center gap-2">
        <Chip tint={tintOf(MISSION_STATUS_STYLES, m.status)}>{capitalise(m.status)}</Chip>
        <span className="ml-auto">
          <Chip tint={BADGE_TINTS.violet}>
            {match.matchScore}% {texts.match}
          </Chip>
        </span>
      </div>
      <h3 className="mt-3 wrap-anywhere text-sm font-medium text-white" dir="auto">{m.title}</h3>
      <p className="mt-1 line-clamp-2 wrap-anywhere text-xs text-zinc-400" dir="auto">{m.description}</p>
      {match.reasons.slice(0, 2).map((reason, i) => (
        <div dir="auto" key={i} data-testid="match-reason" className="mt-1 wrap-anywhere text-[11px] text-violet-300/80">
          · {reason}
        </div>
      ))}
      <div className="mt-3 flex gap-3 text-[11px] text-zinc-500">
        <span>
          {m.currentParticipants}/{m.maxParticipants}
        </span>
        <span>{m.estimatedDuration}h</span>
        <span dir="auto" className="truncate">{m.location}</span>
      </div>
    </div>
  );
}

export function MyMissionCard({ enrolment, texts }: { enrolment: MyMission; texts: CardTexts }) {
  const m = enrolment.mission;
  const completed = enrolment.status === 'completed';
  const tint = tintOf(MY_MISSION_STATUS_STYLES, enrolment.status);
  return (
    <div
      data-testid="my-mission-card"
      className={`rounded-2xl border p-4 ${completed ? 'border-emerald-500/20 bg-emerald-500/[0.04]' : 'border-white/[0.06] bg-white/[0.03]'}`}
    >
      <Chip tint={tint}>{tint ? texts.myStatus(enrolment.status) : ''}</Chip>
      <h3 className="mt-3 wrap-anywhere text-sm font-medium text-white" dir="auto">{m.title}</h3>
      <p className="mt-1 line-clamp-2 wrap-anywhere text-xs text-zinc-400" dir="auto">{m.description}</p>
      <div className="mt-2 space-y-0.5 text-[11px] text-zinc-500">
        {m.goalName && <div className="wrap-anywhere">{texts.goal(m.goalName)}</div>}
        <div>{texts.joined(browserDate(enrolment.joinedAt))}</div>
        {m.endDate && !completed && <div>{texts.due(browserDate(m.endDate))}</div>}
        {completed && enrolment.completedAt && <div className="text-emerald-400">{texts.completedOn(browserDate(enrolment.completedAt))}</div>}
      </div>
      {completed && <div className="mt-3 border-t border-emerald-500/20 pt-2 text-xs text-emerald-400">{texts.missionAccomplished}</div>}
    </div>
  );
}

export function CommunityMissionRow({ mission, texts }: { mission: CommunityMission; texts: CardTexts }) {
  const status = communityStatus(mission.my_status);
  const label = texts.community ?? (() => '');
  const completions = Number(mission.completion_count) || 0;
  return (
    <div
      data-testid="community-mission-row"
      className={`rounded-2xl border p-4 ${mission.my_status === 'completed' ? 'border-emerald-500/20 bg-emerald-500/[0.04]' : 'border-white/[0.06] bg-white/[0.03]'}`}
    >
      <div className="flex items-center gap-2">
        <Chip tint={status.tint}>{label(status.labelKey)}</Chip>
        <span className="min-w-0 wrap-anywhere font-mono text-[10px] text-zinc-500">{mission.country}</span>
        <span dir="auto" className="min-w-0 wrap-anywhere text-[11px] text-zinc-400">{capitalise(String(mission.category ?? '').replace(/_/g, ' '))}</span>
      </div>
      <h3 className="mt-3 wrap-anywhere text-sm font-medium text-white" dir="auto">{mission.title}</h3>
      <p className="mt-1 line-clamp-2 wrap-anywhere text-xs text-zinc-400" dir="auto">{mission.description}</p>
      <div className="mt-2 flex gap-3 text-[11px] text-zinc-500">
        <span>
          {Number(mission.signup_count) || 0} {label('joined')}
        </span>
        {completions > 0 && (
          <span>
            {completions} {label('completed')}
          </span>
        )}
        {mission.joined_at && <span>{texts.joined(browserDate(mission.joined_at))}</span>}
      </div>
    </div>
  );
}
