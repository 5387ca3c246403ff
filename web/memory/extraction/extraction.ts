// Memory extraction: after each exchange the backend names the entities and relationships it
// holds (and entities to forget), and they are applied to the local graph.

import { apiFetch, getAccessToken } from '../../shell/api';
import { addRelationship, deleteEntity, saveEntity, type EntityInput } from '../graph';
import { mergeMark, readForgetMarks, writeForgetMarks } from '../sync/forgotten';
import { memoryBelongsTo } from '../sync/owner';
import { isRecord, readJson, syncHeaders } from '../sync/requests';
import { scheduleSyncContextPush } from '../sync/schedule';

export interface ExtractedRelationship {
  fromId: string;
  toId: string;
  type: string;
  weight: number;
}

export interface ExtractionResult {
  entities: EntityInput[];
  relationships: ExtractedRelationship[];
  deletions: string[];
}

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/**
 * The usable part of an extraction answer, or null when it is unreadable (not an object, or
 * without the entities or relationships list). Items without a usable id, name, type,
 * confidence or weight are left out; a relationship without a weight weighs 1.
 */
export function readExtraction(answer: unknown): ExtractionResult | null {
  if (!isRecord(answer) || !Array.isArray(answer.entities) || !Array.isArray(answer.relationships)) return null;
  const entities: EntityInput[] = [];
  for (const item of answer.entities) {
    if (!isRecord(item) || !nonEmptyText(item.id) || typeof item.type !== 'string') continue;
    if (typeof item.name !== 'string' || !finite(item.confidence)) continue;
    entities.push(item as EntityInput);
  }
  const relationships: ExtractedRelationship[] = [];
  for (const item of answer.relationships) {
    if (!isRecord(item) || !nonEmptyText(item.fromId) || !nonEmptyText(item.toId) || typeof item.type !== 'string') continue;
    if (item.weight !== undefined && !finite(item.weight)) continue;
    relationships.push({ fromId: item.fromId, toId: item.toId, type: item.type, weight: (item.weight as number | undefined) ?? 1 });
  }
  const deletions = Array.isArray(answer.deletions) ? answer.deletions.filter(nonEmptyText) : [];
  return { entities, relationships, deletions };
}

/**
 * Applies an extraction: the deletions first (all at once), then every entity and relationship
 * (all at once), so an entity both deleted and listed ends up stored. The forgets are marked
 * for the other devices; a listed entity that had been forgotten is marked known again.
 */
export async function applyExtraction(result: ExtractionResult, now = Date.now()): Promise<void> {
  if (result.deletions.length > 0 || result.entities.length > 0) {
    const marks = await readForgetMarks();
    let changed = false;
    for (const id of result.deletions) changed = mergeMark(marks, { id, state: 'forgotten', at: now }) || changed;
    for (const entity of result.entities) {
      if (marks.get(entity.id)?.state === 'forgotten') {
        changed = mergeMark(marks, { id: entity.id, state: 'known', at: now + 1 }) || changed;
      }
    }
    if (changed) await writeForgetMarks(marks);
  }
  if (result.deletions.length > 0) await Promise.all(result.deletions.map((id) => deleteEntity(id)));
  await Promise.all([
    ...result.entities.map((entity) => saveEntity(entity)),
    ...result.relationships.map((r) => addRelationship(r.fromId, r.toId, r.type, r.weight)),
  ]);
}

/**
 * Sends the exchange to the backend's extraction and applies the answer, then schedules a
 * context upload. Only signed in as the local store's owner; every failure ends it silently.
 * Never rejects.
 */
export async function extractMemory(userMessage: string, assistantMessage: string): Promise<void> {
  try {
    const token = getAccessToken();
    if (!token || !(await memoryBelongsTo(token))) return;
    const response = await apiFetch('/api/memory/extract', {
      method: 'POST',
      headers: syncHeaders(token, true),
      body: JSON.stringify({ userMessage, assistantMessage }),
    });
    if (!response.ok) return;
    const result = readExtraction(await readJson(response));
    if (!result) return;
    await applyExtraction(result);
    await scheduleSyncContextPush().catch(() => undefined);
  } catch {
    // background work: nothing is shown or retried
  }
}
