// Reflection: every tenth turn the backend reads the newest 20 exchanges and answers a persona
// addendum that closes the pattern context of later chat requests.

import { apiFetch, getAccessToken } from '../../shell/api';
import { latestExchanges } from '../exchanges';
import { getMeta, setMeta } from '../store';
import { memoryBelongsTo } from '../sync/owner';
import { isRecord, readJson, syncHeaders } from '../sync/requests';
import { scheduleSyncContextPush } from '../sync/schedule';

export const REFLECT_EVERY_TURNS = 10;
export const REFLECTION_COUNT_KEY = 'reflection_count';
export const PERSONA_ADDENDUM_KEY = 'persona_addendum';
/** How many of the newest exchanges a reflection reads. */
export const REFLECTION_TURNS = 20;

/** The turns since the last reflection (absent: 0; a stored text that is not a number counts as reached). */
export async function getReflectionCount(): Promise<number> {
  const stored = await getMeta(REFLECTION_COUNT_KEY);
  if (stored === '') return 0;
  const count = Number.parseInt(stored, 10);
  return Number.isFinite(count) ? count : REFLECT_EVERY_TURNS;
}

/** Stores the count plus 1 and gives it. */
export async function incrementReflectionCount(): Promise<number> {
  const next = (await getReflectionCount()) + 1;
  await setMeta(REFLECTION_COUNT_KEY, String(next));
  return next;
}

export async function resetReflectionCount(): Promise<void> {
  await setMeta(REFLECTION_COUNT_KEY, '0');
}

/** The latest persona addendum, "" when none. */
export async function getPersonaAddendum(): Promise<string> {
  return getMeta(PERSONA_ADDENDUM_KEY);
}

export async function setPersonaAddendum(text: string): Promise<void> {
  await setMeta(PERSONA_ADDENDUM_KEY, text);
}

/**
 * Counts one completed turn; on every tenth the counter goes back to "0" first (so a skipped or
 * failed reflection waits another ten turns) and, signed in as the store's owner, the newest 20
 * exchanges (newest first, texts in the clear) go to the backend. A non-empty addendum in the
 * answer replaces the stored one and schedules a context upload. Never rejects.
 */
export async function maybeReflect(): Promise<void> {
  try {
    const count = await incrementReflectionCount();
    if (count < REFLECT_EVERY_TURNS) return;
    await resetReflectionCount();
    const token = getAccessToken();
    if (!token || !(await memoryBelongsTo(token))) return;
    // A text that did not decrypt reads as ""; it says nothing worth reflecting on.
    const turns = (await latestExchanges(REFLECTION_TURNS))
      .filter((exchange) => !exchange.decryptFailed)
      .map(({ id, sessionId, userMessage, assistantMessage, createdAt }) => ({
        id,
        sessionId,
        userMessage,
        assistantMessage,
        createdAt,
      }));
    const response = await apiFetch('/api/memory/reflect', {
      method: 'POST',
      headers: syncHeaders(token, true),
      body: JSON.stringify({ turns }),
    });
    if (!response.ok) return;
    const answer = await readJson(response);
    const addendum = isRecord(answer) ? answer.personaAddendum : undefined;
    if (typeof addendum !== 'string' || addendum === '') return;
    await setPersonaAddendum(addendum);
    await scheduleSyncContextPush().catch(() => undefined);
  } catch {
    // background work: nothing is shown or retried
  }
}
