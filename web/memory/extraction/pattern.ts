// The pattern context: a few sentences condensing local memory for each chat request.

import { latestExchanges } from '../exchanges';
import { topEntities } from '../graph';
import { memoryVisible } from '../sync/owner';
import { getPersonaAddendum } from './reflection';

/** The part of the day of a local hour: 5-11 morning, 12-16 afternoon, 17-20 evening, else night. */
export function partOfDay(hour: number): 'morning' | 'afternoon' | 'evening' | 'night' {
  if (hour >= 5 && hour <= 11) return 'morning';
  if (hour >= 12 && hour <= 16) return 'afternoon';
  if (hour >= 17 && hour <= 20) return 'evening';
  return 'night';
}

/** The local hour most exchanges were made in (ties: the earliest hour of the day), or null. */
export function modalHour(times: readonly number[]): number | null {
  const counts = new Array<number>(24).fill(0);
  for (const time of times) {
    const hour = new Date(time).getHours();
    if (Number.isInteger(hour)) counts[hour] = (counts[hour] ?? 0) + 1;
  }
  let best: number | null = null;
  counts.forEach((count, hour) => {
    if (count > 0 && (best === null || count > (counts[best] ?? 0))) best = hour;
  });
  return best;
}

/**
 * Up to three sentences joined by a blank: when the user usually talks (from at least 5 of the
 * newest 200 exchanges), the names of the five most connected entities, and the trimmed persona
 * addendum; "" when there is nothing to say. Times and names fail together and are then left
 * out; a failure reading the addendum rejects (the turn counts it as ""). Gives "" for a
 * signed-in user who does not own the local store.
 */
export async function buildPatternContext(): Promise<string> {
  if (!(await memoryVisible())) return '';
  const sentences: string[] = [];
  try {
    const exchanges = await latestExchanges(200);
    if (exchanges.length >= 5) {
      const hour = modalHour(exchanges.map((e) => e.createdAt));
      if (hour !== null) sentences.push(`The user most often talks to Vora in the ${partOfDay(hour)}.`);
    }
    const top = await topEntities(8);
    if (top.length > 0) {
      sentences.push(`Recurring topics and people: ${top.slice(0, 5).map((e) => e.name).join(', ')}.`);
    }
  } catch {
    // both sentences are left out
  }
  const addendum = (await getPersonaAddendum()).trim();
  if (addendum) sentences.push(addendum);
  return sentences.join(' ');
}
