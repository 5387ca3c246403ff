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
