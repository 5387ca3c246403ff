// Mission records of the country dashboards and the readers of their endpoints' answers.

export interface CommunityMission {
  id: string;
  title: string;
  description: string;
  category: string;
  steps?: string[];
  signup_count: number;
  completion_count: number;
  country?: string;
  my_status?: string;
  joined_at?: string;
}

export interface GovProgram {
  id: string;
  title: string;
  description: string;
  category: string;
  difficulty?: string | null;
  points?: number | string | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The list under the first of `keys` that holds one; undefined when none does. */
export function listIn<T>(body: unknown, keys: readonly string[]): T[] | undefined {
  if (!isRecord(body)) return undefined;
  for (const key of keys) {
    const value = body[key];
    if (Array.isArray(value)) return value as T[];
  }
  return undefined;
}

/** A program's points as a number: a numeric text counts, anything else is 0. */
export function programPoints(points: unknown): number {
  const n = typeof points === 'number' ? points : typeof points === 'string' ? Number(points) : 0;
  return Number.isFinite(n) ? n : 0;
}

/** A sign-up answer's mission, when it is a usable record of the same mission. */
export function signedUpMission(body: unknown, id: string): CommunityMission | undefined {
  if (!isRecord(body) || !isRecord(body.mission)) return undefined;
  const mission = body.mission as unknown as CommunityMission;
  return mission.id === id ? mission : undefined;
}

/** The mission ids of a partner enrolment list (`MyMission` records carry `missionId`). */
export function enrolledMissionIds(body: unknown): string[] {
  const list = listIn<Record<string, unknown>>(body, ['missions', 'data']) ?? [];
  return list.flatMap((m) => (isRecord(m) && typeof m.missionId === 'string' ? [m.missionId] : []));
}

/** One partner mission. */
export interface PartnerMission {
  id: string;
  title: string;
  description: string;
  status: string;
  difficultyLevel: string;
  currentParticipants: number;
  maxParticipants: number;
  estimatedDuration: number;
  location: string;
  missionType: string;
  startDate?: string | null;
  endDate?: string | null;
  goalName?: string | null;
}

/** The user's enrolment in a partner mission. */
export interface MyMission {
  id: string;
  missionId: string;
  status: string;
  joinedAt: string;
  completedAt?: string | null;
  mission: PartnerMission;
}

/** One recommendation. */
export interface MissionMatch {
  mission: PartnerMission;
  matchScore: number;
  reasons: string[];
}

/** The partner missions of a catalogue answer (`missions`, else `data`). */
export function partnerMissions(body: unknown): PartnerMission[] {
  return (listIn<unknown>(body, ['missions', 'data']) ?? []).filter(isRecord) as unknown as PartnerMission[];
}

/** The enrolments of the user's partner list (`missions`, else `data`); each keeps its mission. */
export function myMissions(body: unknown): MyMission[] {
  return (listIn<unknown>(body, ['missions', 'data']) ?? []).filter(
    (m) => isRecord(m) && isRecord(m.mission),
  ) as unknown as MyMission[];
}

/** The recommendations (`matches`, else `data`); a match without a mission is left out. */
export function missionMatches(body: unknown): MissionMatch[] {
  return (listIn<unknown>(body, ['matches', 'data']) ?? [])
    .filter((m) => isRecord(m) && isRecord(m.mission))
    .map((m) => {
      const match = m as Record<string, unknown>;
      return { ...match, reasons: Array.isArray(match.reasons) ? match.reasons.filter((r) => typeof r === 'string') : [] } as unknown as MissionMatch;
    });
}

/** The user's community missions (`missions` only). */
export function communityMissions(body: unknown): CommunityMission[] {
  return (listIn<unknown>(body, ['missions']) ?? []).filter(isRecord) as unknown as CommunityMission[];
}

/** A detail answer's mission: `mission`, else `data`, else the body itself; undefined when none is a record. */
export function detailMission(body: unknown): PartnerMission | undefined {
  if (!isRecord(body)) return undefined;
  for (const candidate of [body.mission, body.data, body]) {
    if (isRecord(candidate)) return candidate as unknown as PartnerMission;
  }
  return undefined;
}

/** A mission endpoint's path with the id as one path segment, whatever characters it holds. */
export function missionPath(prefix: string, id: string | number, suffix = ''): string {
  return `${prefix}${encodeURIComponent(String(id))}${suffix}`;
}

/** The message text of a failed join or leave answer (`message`), if any. */
export function failureMessage(body: unknown): string | undefined {
  return isRecord(body) && typeof body.message === 'string' && body.message !== '' ? body.message : undefined;
}

/** Badge tints (background 10 %, light text, border 15 %) by colour name. */
export const BADGE_TINTS = {
  emerald: 'bg-emerald-500/10 text-emerald-300 border-emerald-500/15',
  amber: 'bg-amber-500/10 text-amber-300 border-amber-500/15',
  red: 'bg-red-500/10 text-red-300 border-red-500/15',
  violet: 'bg-violet-500/10 text-violet-300 border-violet-500/15',
  blue: 'bg-blue-500/10 text-blue-300 border-blue-500/15',
  grey: 'bg-zinc-500/10 text-zinc-400 border-zinc-500/15',
} as const;

export const DIFFICULTY_STYLES: Readonly<Record<string, string>> = {
  beginner: BADGE_TINTS.emerald,
  intermediate: BADGE_TINTS.amber,
  advanced: BADGE_TINTS.red,
  expert: BADGE_TINTS.violet,
};

export const MISSION_STATUS_STYLES: Readonly<Record<string, string>> = {
  active: BADGE_TINTS.emerald,
  completed: BADGE_TINTS.blue,
  paused: BADGE_TINTS.amber,
  cancelled: BADGE_TINTS.grey,
};

export const MY_MISSION_STATUS_STYLES: Readonly<Record<string, string>> = {
  active: BADGE_TINTS.blue,
  in_progress: BADGE_TINTS.amber,
  completed: BADGE_TINTS.emerald,
  paused: BADGE_TINTS.grey,
};

/** The community status chip: colour and label key of namespace `missions`; unknown shows as joined. */
export function communityStatus(myStatus: unknown): { tint: string; labelKey: 'communityJoined' | 'communityActive' | 'communityCompleted' } {
  if (myStatus === 'active') return { tint: BADGE_TINTS.amber, labelKey: 'communityActive' };
  if (myStatus === 'completed') return { tint: BADGE_TINTS.emerald, labelKey: 'communityCompleted' };
  return { tint: BADGE_TINTS.blue, labelKey: 'communityJoined' };
}

/** The tint of a style table's entry; an own key only, so "constructor" and the like get none. */
export function tintOf(table: Readonly<Record<string, string>>, key: unknown): string {
  return typeof key === 'string' && Object.hasOwn(table, key) ? table[key]! : '';
}
