// The entity graph: people, places and topics the backend's memory extraction found, and the
// weighted relationships between them. Stored in the clear, on whichever back end the page
// runs on (chosen on every call).

import { isShell } from '../../shell/bridge';
import { compareIds } from '../exchanges/exchanges';
import { integerOf, requireCount, requireText } from '../exchanges/ids';
import { idbRequest, idbTransaction, openStorageDb, type StorageHandle } from '../store';

export interface Entity {
  id: string;
  type: string;
  name: string;
  confidence: number;
  createdAt: number;
}

export interface Relationship {
  key: string;
  fromId: string;
  toId: string;
  type: string;
  weight: number;
  updatedAt: number;
}

/** What a save takes: the entity without its creation time (further fields are kept in IndexedDB). */
export type EntityInput = Pick<Entity, 'id' | 'type' | 'name' | 'confidence'> & Record<string, unknown>;

interface EntityRow {
  id: unknown;
  type: unknown;
  name: unknown;
  confidence: unknown;
  created_at: unknown;
}

interface RelationshipRow {
  key: unknown;
  from_id: unknown;
  to_id: unknown;
  type: unknown;
  weight: unknown;
  updated_at: unknown;
}

const ENTITY_COLUMNS = 'id, type, name, confidence, created_at';
const RELATIONSHIP_COLUMNS = 'key, from_id, to_id, type, weight, updated_at';

function requireNumber(name: string, value: unknown): asserts value is number {
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new TypeError(`${name} must be a finite number`);
}

function entityFromRow(row: EntityRow): Entity {
  return {
    id: String(row.id),
    type: String(row.type ?? ''),
    name: String(row.name ?? ''),
    confidence: Number(row.confidence),
    createdAt: integerOf(row.created_at),
  };
}

function relationshipFromRow(row: RelationshipRow): Relationship {
  return {
    key: String(row.key),
    fromId: String(row.from_id ?? ''),
    toId: String(row.to_id ?? ''),
    type: String(row.type ?? ''),
    weight: Number(row.weight),
    updatedAt: integerOf(row.updated_at),
  };
}

async function shellHandle(): Promise<StorageHandle | null | undefined> {
  return isShell() ? openStorageDb() : undefined;
}

/** The key of one relationship: source, target and type joined by "||". */
export function relationshipKey(fromId: string, toId: string, type: string): string {
  return `${fromId}||${toId}||${type}`;
}

/** Every stored entity, in storage order. */
export async function listEntities(): Promise<Entity[]> {
  const db = await shellHandle();
  if (db === null) return [];
  if (db) return (await db.select<EntityRow>(`SELECT ${ENTITY_COLUMNS} FROM entities`)).map(entityFromRow);
  return idbTransaction('entities', 'readonly', (tx) =>
    idbRequest(tx.objectStore('entities').getAll() as IDBRequest<Entity[]>),
  );
}

/**
 * Inserts the entity, or updates the type, name and confidence of an existing one and keeps
 * its first creation time.
 */
export async function saveEntity(entity: EntityInput): Promise<void> {
  if (typeof entity !== 'object' || entity === null) throw new TypeError('an entity must be an object');
  requireText('the entity id', entity.id, false);
  requireText('the entity type', entity.type);
  requireText('the entity name', entity.name);
  requireNumber('the entity confidence', entity.confidence);
  const now = Date.now();
  const db = await shellHandle();
  if (db === null) return;
  if (db) {
    await db.execute(
      `INSERT INTO entities (${ENTITY_COLUMNS}) VALUES (?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET type = excluded.type, name = excluded.name, confidence = excluded.confidence`,
      [entity.id, entity.type, entity.name, entity.confidence, now],
    );
    return;
  }
  await idbTransaction('entities', 'readwrite', async (tx) => {
    const store = tx.objectStore('entities');
    const existing = (await idbRequest(store.get(entity.id))) as Entity | undefined;
    await idbRequest(store.put({ ...entity, createdAt: existing?.createdAt ?? now }));
  });
}

/** Deletes the entity; relationships that name it stay. */
export async function deleteEntity(id: string): Promise<void> {
  requireText('the entity id', id);
  const db = await shellHandle();
  if (db === null) return;
  if (db) {
    await db.execute('DELETE FROM entities WHERE id = ?', [id]);
    return;
  }
  await idbTransaction('entities', 'readwrite', (tx) => idbRequest(tx.objectStore('entities').delete(id)));
}

/** Every stored relationship, in storage order. */
export async function listRelationships(): Promise<Relationship[]> {
  const db = await shellHandle();
  if (db === null) return [];
  if (db) {
    return (await db.select<RelationshipRow>(`SELECT ${RELATIONSHIP_COLUMNS} FROM relationships`)).map(
      relationshipFromRow,
    );
  }
  return idbTransaction('relationships', 'readonly', (tx) =>
    idbRequest(tx.objectStore('relationships').getAll() as IDBRequest<Relationship[]>),
  );
}

/** Adds `weight` (default 1) to the relationship from, to and type name, creating it at that weight. */
export async function addRelationship(fromId: string, toId: string, type: string, weight = 1): Promise<void> {
  requireText('the source entity id', fromId);
  requireText('the target entity id', toId);
  requireText('the relationship type', type);
  requireNumber('the relationship weight', weight);
  const key = relationshipKey(fromId, toId, type);
  const now = Date.now();
  const db = await shellHandle();
  if (db === null) return;
  if (db) {
    await db.execute(
      `INSERT INTO relationships (${RELATIONSHIP_COLUMNS}) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(key) DO UPDATE SET weight = relationships.weight + excluded.weight, updated_at = excluded.updated_at`,
      [key, fromId, toId, type, weight, now],
    );
    return;
  }
  await idbTransaction('relationships', 'readwrite', async (tx) => {
    const store = tx.objectStore('relationships');
    const existing = (await idbRequest(store.get(key))) as Relationship | undefined;
    const stored = typeof existing?.weight === 'number' ? existing.weight : 0;
    await idbRequest(store.put({ key, fromId, toId, type, weight: stored + weight, updatedAt: now } satisfies Relationship));
  });
}

/**
 * The n entities of highest graph weight (the weights of all relationships from it plus all to
 * it; a relationship to itself counts twice, none weighs 0), ties in ascending id.
 */
export async function topEntities(n = 8): Promise<Entity[]> {
  requireCount('the number of entities', n);
  const db = await shellHandle();
  if (db === null) return [];
  if (db) {
    const rows = await db.select<EntityRow>(
      `SELECT e.id AS id, e.type AS type, e.name AS name, e.confidence AS confidence, e.created_at AS created_at
       FROM entities e
       LEFT JOIN (
         SELECT from_id AS eid, SUM(weight) AS w FROM relationships GROUP BY from_id
         UNION ALL
         SELECT to_id AS eid, SUM(weight) AS w FROM relationships GROUP BY to_id
       ) s ON s.eid = e.id
       GROUP BY e.id
       ORDER BY COALESCE(SUM(s.w), 0) DESC, e.id ASC
       LIMIT ?`,
      [n],
    );
    return rows.map(entityFromRow);
  }
  const [entities, relationships] = await idbTransaction(['entities', 'relationships'], 'readonly', (tx) =>
    Promise.all([
      idbRequest(tx.objectStore('entities').getAll() as IDBRequest<Entity[]>),
      idbRequest(tx.objectStore('relationships').getAll() as IDBRequest<Relationship[]>),
    ]),
  );
  return rankEntities(entities, relationships, n);
}

/** The browser's ranking, shared with the tests: the same order the SQL statement gives. */
export function rankEntities(entities: readonly Entity[], relationships: readonly Relationship[], n: number): Entity[] {
  const score = new Map<string, number>();
  for (const relationship of relationships) {
    const weight = Number(relationship.weight) || 0;
    score.set(relationship.fromId, (score.get(relationship.fromId) ?? 0) + weight);
    score.set(relationship.toId, (score.get(relationship.toId) ?? 0) + weight);
  }
  return [...entities]
    .sort((a, b) => (score.get(b.id) ?? 0) - (score.get(a.id) ?? 0) || compareIds(a.id, b.id))
    .slice(0, n);
}
