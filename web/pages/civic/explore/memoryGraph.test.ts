import { describe, expect, it } from 'vitest';
import type { Entity, Relationship } from '../../../memory/graph';
import {
  buildMemoryGraph,
  drawGraph,
  entityKind,
  factSublabel,
  fitView,
  loadMemoryGraph,
  nodeAt,
  personaLabel,
  randomRing,
  stepForces,
  type GraphMemory,
  type GraphNode,
} from './memoryGraph';

/** A small seeded source (mulberry32), so layouts repeat. */
function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const entity = (id: string, type = 'person', confidence = 0.5): Entity => ({ id, type, name: `Name ${id}`, confidence, createdAt: 0 });
const rel = (fromId: string, toId: string, weight: number, type = 'knows'): Relationship => ({
  key: `${fromId}||${toId}||${type}`,
  fromId,
  toId,
  type,
  weight,
  updatedAt: 0,
});

function memory(over: Partial<{ profile: Record<string, unknown>; entities: Entity[]; relationships: Relationship[]; exchanges: number; persona: string }>): GraphMemory {
  return {
    profile: async () => over.profile ?? {},
    entities: async () => over.entities ?? [],
    relationships: async () => over.relationships ?? [],
    exchangeCount: async () => over.exchanges ?? 0,
    persona: async () => over.persona ?? '',
  };
}

const node = (id: string, x: number, y: number, r = 10, fixed = false): GraphNode => ({ id, label: id, kind: 'topic', x, y, vx: 0, vy: 0, r, fixed });

describe('graph building', () => {
  it('builds self, the first 12 facts, ranked entities, links and the pattern nodes', async () => {
    const profile: Record<string, unknown> = { name: 'Ada' };
    for (let i = 1; i <= 15; i++) profile[`fact_${i}`] = i === 1 ? 'x'.repeat(40) : `value ${i}`;
    // 25 entities; e5 and e20 are the most connected, the rest keep store order.
    const entities = Array.from({ length: 25 }, (_, i) => entity(`e${i}`, i === 3 ? 'City' : 'person', i === 5 ? 1 : 0));
    const relationships = [rel('e20', 'e5', 6), rel('e5', 'e20', 1.4, 'likes'), rel('e20', 'e24', 1.5), rel('e20', 'ghost', 20)];
    const { nodes, edges } = await buildMemoryGraph(400, 300, memory({ profile, entities, relationships, exchanges: 100, persona: 'Warm, curious and direct. Prefers brevity.' }), seeded(1));

    expect(nodes[0]).toMatchObject({ id: 'self', label: 'Ada', x: 400, y: 300, r: 26, fixed: true });
    const facts = nodes.filter((n) => n.kind === 'profile');
    expect(facts.map((n) => n.id)).toEqual(Array.from({ length: 12 }, (_, i) => `profile:fact_${i + 1}`));
    expect(facts[0]).toMatchObject({ label: 'x'.repeat(30), sublabel: 'fact' });
    const ents = nodes.filter((n) => ['person', 'place', 'org', 'topic'].includes(n.kind));
    expect(ents).toHaveLength(20);
    // e20 scores 27.5 (radius capped at 20), e5 7.4, e24 1.5; then score-0 entities in store order.
    expect(ents.slice(0, 5).map((n) => [n.id, n.r])).toEqual([
      ['e20', 20],
      ['e5', 11 + 7.4 * 0.8],
      ['e24', 11 + 1.5 * 0.8],
      ['e0', 11],
      ['e1', 11],
    ]);
    expect(nodes.find((n) => n.id === 'e3')?.kind).toBe('place');
    expect(edges.find((e) => e.a === 'self' && e.b === 'e5')?.strength).toBe(0.9);
    expect(edges.find((e) => e.a === 'self' && e.b === 'e0')?.strength).toBe(0.4);
    // Entity links: weight 6 caps at 0.6, 1.5 gives 0.18, 1.4 draws none, a missing end none.
    expect(edges.filter((e) => e.a !== 'self').map((e) => [e.a, e.b, e.strength])).toEqual([
      ['e20', 'e5', 0.6],
      ['e20', 'e24', 1.5 * 0.12],
    ]);
    expect(nodes.slice(-2).map((n) => [n.id, n.label])).toEqual([
      ['stat:turns', '100 conversations'],
      ['stat:persona', 'Warm, curious and direct'],
    ]);
    expect(nodes).toHaveLength(35);
    // Rings: facts 180–240 from the centre, entities 250–360.
    for (const n of facts) expect(Math.hypot(n.x - 400, n.y - 300)).toBeGreaterThanOrEqual(180);
    for (const n of ents) expect(Math.hypot(n.x - 400, n.y - 300)).toBeLessThan(360);
  });

  it('leaves only the self node, labelled You, for an empty memory', async () => {
    const { nodes, edges } = await buildMemoryGraph(0, 0, memory({}), seeded(2));
    expect(nodes.map((n) => n.label)).toEqual(['You']);
    expect(edges).toEqual([]);
  });

  it('fails when a read fails', async () => {
    await expect(buildMemoryGraph(0, 0, { ...memory({}), entities: () => Promise.reject(new Error('read')) })).rejects.toThrow('read');
  });

  it.each([
    ['hobby_3', 'hobby'],
    ['home_city', 'home city'],
    ['a_1_2', 'a 1'],
    ['favorite_food_2', 'favorite food'],
  ])('fact key %s reads %s', (key, label) => expect(factSublabel(key)).toBe(label));

  it.each([
    ['Warm, curious and direct. Prefers brevity.', 'Warm, curious and direct'],
    ['Hi!', null],
    ['   ', null],
    ['no full stop here', 'no full stop here'],
    ['y'.repeat(50), `${'y'.repeat(36)}…`],
    ['y'.repeat(38), 'y'.repeat(38)],
  ])('persona note %j gives %j', (note, label) => expect(personaLabel(note)).toBe(label));

  it.each([
    ['Person', 'person'],
    ['city', 'place'],
    ['country', 'place'],
    ['Location', 'place'],
    ['Brand', 'org'],
    ['company', 'org'],
    ['pet', 'topic'],
  ])('entity type %s is a %s', (type, kind) => expect(entityKind(type)).toBe(kind));

  it('places ring points within the distances', () => {
    const random = seeded(3);
    for (let i = 0; i < 50; i++) {
      const [x, y] = randomRing(10, 20, 200, 280, random);
      const d = Math.hypot(x - 10, y - 20);
      expect(d).toBeGreaterThanOrEqual(200);
      expect(d).toBeLessThan(280);
    }
  });
});

describe('force step', () => {
  it('repels, springs toward the rest length, pulls to the centre and damps', () => {
    const a = node('a', 0, 0);
    const b = node('b', 100, 0);
    stepForces([a, b], [], 50, 0);
    // Repulsion 2600 / 100² = 0.26 each way; centre pull 50 × 0.007 = 0.35; damping 0.85.
    expect(a.vx).toBeCloseTo((-0.26 + 0.35) * 0.85, 10);
    expect(b.vx).toBeCloseTo((0.26 - 0.35) * 0.85, 10);
    expect(a.x).toBeCloseTo(a.vx, 10);

    const c = node('c', 0, 0);
    const d = node('d', 400, 0);
    stepForces([c, d], [{ a: 'c', b: 'd', strength: 0.5 }], 200, 0);
    // Spring (400 − 170) × 0.04 × 0.5 = 4.6 pulls the ends together.
    const rep = 2600 / 400 ** 2;
    expect(c.vx).toBeCloseTo((-rep + 4.6 + 200 * 0.007) * 0.85, 10);
    expect(d.vx).toBeCloseTo((rep - 4.6 - 200 * 0.007) * 0.85, 10);
  });

  it('never moves a fixed node and survives two nodes on one spot', () => {
    const self = node('self', 5, 5, 26, true);
    const e = node('e', 5, 5);
    stepForces([self, e], [{ a: 'self', b: 'e', strength: 0.9 }, { a: 'self', b: 'missing', strength: 1 }], 5, 5);
    expect([self.x, self.y, self.vx, self.vy]).toEqual([5, 5, 0, 0]);
    expect(Number.isFinite(e.x) && Number.isFinite(e.y)).toBe(true);
  });

  it('settles a seeded graph without blowing up', async () => {
    const { nodes, edges } = await buildMemoryGraph(300, 300, memory({ profile: { a: '1', b: '2' }, entities: [entity('x'), entity('y')], relationships: [rel('x', 'y', 3)] }), seeded(4));
    for (let i = 0; i < 600; i++) stepForces(nodes, edges, 300, 300);
    for (const n of nodes) {
      expect(Math.hypot(n.vx, n.vy)).toBeLessThan(0.05);
      expect(Math.hypot(n.x - 300, n.y - 300)).toBeLessThan(400);
    }
  });
});

describe('fit and hover', () => {
  it.each([
    // No nodes: identity.
    [[], 800, 600, { scale: 1, tx: 0, ty: 0 }],
    // A small graph is never shown above scale 1 and is centred.
    [[node('a', 0, 0, 12)], 800, 600, { scale: 1, tx: 400, ty: 300 }],
    // A wide graph: box 1080 × 80 → scale 800 / 1080 × 0.88.
    [[node('a', -500, 0, 12), node('b', 500, 0, 12)], 800, 600, { scale: (800 / 1080) * 0.88, tx: 400, ty: 300 }],
  ])('fits %j into %i × %i', (nodes, w, h, expected) => {
    const fit = fitView(nodes, w, h);
    expect(fit.scale).toBeCloseTo(expected.scale, 10);
    expect(fit.tx).toBeCloseTo(expected.tx, 10);
    expect(fit.ty).toBeCloseTo(expected.ty, 10);
  });

  it('hovers the first node in order within r + 10', () => {
    const nodes = [node('self', 0, 0, 26), node('fact', 30, 0, 15), node('far', 200, 0, 10)];
    expect(nodeAt(nodes, 20, 0)?.id).toBe('self');
    expect(nodeAt(nodes, 45, 0)?.id).toBe('fact');
    expect(nodeAt(nodes, 219.9, 0)?.id).toBe('far');
    expect(nodeAt(nodes, 220, 0)).toBeNull();
  });

  it('draws each label in the direction of its first letter, whatever the page direction', () => {
    const drawn: Array<[string, CanvasDirection]> = [];
    const ctx = {
      canvas: { width: 800, height: 600 },
      direction: 'inherit' as CanvasDirection,
      fillText(text: string) {
        drawn.push([text, this.direction]);
      },
    };
    for (const name of ['save', 'restore', 'setTransform', 'clearRect', 'translate', 'scale', 'beginPath', 'moveTo', 'lineTo', 'stroke', 'arc', 'fill']) {
      (ctx as Record<string, unknown>)[name] = () => {};
    }
    const labelled = (id: string, label: string, sublabel?: string): GraphNode => ({ ...node(id, 0, 0, 10), label, ...(sublabel ? { sublabel } : {}) });
    const nodes = [labelled('turns', '3 conversations'), labelled('name', 'سارة', '2024 زيارة'), labelled('mixed', '12 — علي and Bob'), labelled('digits', '2024')];
    drawGraph(ctx as unknown as CanvasRenderingContext2D, nodes, [], 'name', 0, { scale: 1, tx: 0, ty: 0 });
    expect(drawn).toEqual([
      ['3 conversations', 'ltr'],
      ['سارة', 'rtl'],
      ['2024 زيارة', 'rtl'],
      ['12 — علي and Bob', 'rtl'],
      ['2024', 'ltr'],
    ]);
  });
});

describe('loading', () => {
  const two = { nodes: [node('self', 0, 0), node('x', 1, 1)], edges: [] };
  it.each([
    ['no token', null, true, 'ok', two, false, 'ready'],
    ['signed in, sync on', 't', true, 'ok', two, true, 'ready'],
    ['signed in, sync off', 't', false, 'ok', two, false, 'ready'],
    ['a failed download', 't', true, 'fail', two, true, 'ready'],
    ['only the user', 't', true, 'ok', { nodes: [node('self', 0, 0)], edges: [] }, true, 'empty'],
    ['a failed build', 't', true, 'ok', null, true, 'empty'],
  ] as const)('%s', async (_, token, syncOn, pullResult, built, pulled, state) => {
    const pulls: string[] = [];
    const result = await loadMemoryGraph({
      token,
      syncOn,
      pull: async (t) => {
        pulls.push(t);
        if (pullResult === 'fail') throw new Error('offline');
      },
      build: async () => {
        if (!built) throw new Error('bad record');
        return { nodes: [...built.nodes], edges: [] };
      },
    });
    expect(pulls).toEqual(pulled ? ['t'] : []);
    expect(result === null ? 'empty' : 'ready').toBe(state);
  });
});
