// The memory graph of the explore view: built from local memory around the user, moved by a
// small force simulation, fitted into the canvas and drawn on its 2D context.

import { latestExchanges } from '../../../memory/exchanges';
import { getPersonaAddendum, getProfile } from '../../../memory/extraction';
import { listEntities, listRelationships, type Entity, type Relationship } from '../../../memory/graph';

export type NodeKind = 'self' | 'profile' | 'person' | 'place' | 'topic' | 'org' | 'stat';

export interface GraphNode {
  id: string;
  label: string;
  sublabel?: string;
  kind: NodeKind;
  x: number;
  y: number;
  vx: number;
  vy: number;
  r: number;
  fixed: boolean;
}

export interface GraphEdge {
  a: string;
  b: string;
  strength: number;
}

export interface ViewTransform {
  scale: number;
  tx: number;
  ty: number;
}

export const NODE_COLORS: Readonly<Record<NodeKind, string>> = {
  self: '#ffffff',
  profile: '#c4b5fd',
  person: '#fb923c',
  place: '#22d3ee',
  topic: '#34d399',
  org: '#a78bfa',
  stat: '#60a5fa',
};

export const REPULSION = 2600;
export const SPRING_LENGTH = 170;
export const SPRING_K = 0.04;
export const CENTER_PULL = 0.007;
export const DAMPING = 0.85;

/** What the graph reads of local memory. */
export interface GraphMemory {
  profile(): Promise<Record<string, unknown>>;
  entities(): Promise<Entity[]>;
  relationships(): Promise<Relationship[]>;
  exchangeCount(): Promise<number>;
  persona(): Promise<string>;
}

export const localMemory: GraphMemory = {
  profile: getProfile,
  entities: listEntities,
  relationships: listRelationships,
  exchangeCount: async () => (await latestExchanges(100)).length,
  persona: getPersonaAddendum,
};

export type RandomSource = () => number;

export function entityKind(type: string): NodeKind {
  const t = type.toLowerCase();
  if (t === 'person') return 'person';
  if (t === 'place' || t === 'location' || t === 'city' || t === 'country') return 'place';
  if (t === 'organization' || t === 'company' || t === 'brand') return 'org';
  return 'topic';
}

/** A point at a distance uniform in [rMin, rMax) from the centre, at a uniform angle. */
export function randomRing(cx: number, cy: number, rMin: number, rMax: number, random: RandomSource = Math.random): [number, number] {
  const angle = random() * Math.PI * 2;
  const distance = rMin + random() * (rMax - rMin);
  return [cx + Math.cos(angle) * distance, cy + Math.sin(angle) * distance];
}

/** A profile key as a label: one trailing "_<digits>" dropped, then "_" as blanks. */
export function factSublabel(key: string): string {
  return key.replace(/_\d+$/, '').replace(/_/g, ' ');
}

/** The persona note's first sentence as a label, or null when it is 4 characters or fewer. */
export function personaLabel(note: string): string | null {
  if (!/\S/.test(note)) return null;
  const first = note.split(/[.!]/)[0]!.trim();
  if (first.length <= 4) return null;
  return first.length > 38 ? `${first.slice(0, 36)}…` : first;
}

export async function buildMemoryGraph(
  cx: number,
  cy: number,
  memory: GraphMemory = localMemory,
  random: RandomSource = Math.random,
): Promise<{ nodes: GraphNode[]; edges: GraphEdge[] }> {
  const [profile, entities, relationships, exchanges, persona] = await Promise.all([
    memory.profile(),
    memory.entities(),
    memory.relationships(),
    memory.exchangeCount(),
    memory.persona(),
  ]);
  const nodes: GraphNode[] = [];
  const edges: GraphEdge[] = [];
  const ids = new Set<string>();
  const addNode = (node: Omit<GraphNode, 'vx' | 'vy' | 'fixed'> & { fixed?: boolean }) => {
    if (ids.has(node.id)) return;
    ids.add(node.id);
    nodes.push({ vx: 0, vy: 0, fixed: false, ...node });
  };
  const addEdge = (a: string, b: string, strength: number) => {
    if (ids.has(a) && ids.has(b)) edges.push({ a, b, strength });
  };
  const place = (rMin: number, rMax: number) => {
    const [x, y] = randomRing(cx, cy, rMin, rMax, random);
    return { x, y };
  };

  const name = profile.name;
  addNode({ id: 'self', label: name !== undefined && name !== null && String(name) !== '' ? String(name) : 'You', kind: 'self', x: cx, y: cy, r: 26, fixed: true });

  const facts = Object.entries(profile).filter(([key]) => key !== 'name').slice(0, 12);
  for (const [key, value] of facts) {
    addNode({ id: `profile:${key}`, label: String(value).slice(0, 30), sublabel: factSublabel(key), kind: 'profile', ...place(180, 240), r: 15 });
    addEdge('self', `profile:${key}`, 0.9);
  }

  const score = new Map<string, number>();
  for (const rel of relationships) {
    const w = Number(rel.weight) || 0;
    score.set(rel.fromId, (score.get(rel.fromId) ?? 0) + w);
    score.set(rel.toId, (score.get(rel.toId) ?? 0) + w);
  }
  const scoreOf = (id: string) => score.get(id) ?? 0;
  // Array.prototype.sort is stable, so ties keep the store's order.
  const top = [...entities].sort((a, b) => scoreOf(b.id) - scoreOf(a.id)).slice(0, 20);
  const topIds = new Set(top.map((e) => e.id));
  for (const entity of top) {
    addNode({ id: entity.id, label: entity.name, kind: entityKind(entity.type), ...place(250, 360), r: 11 + Math.min(scoreOf(entity.id) * 0.8, 9) });
    addEdge('self', entity.id, 0.4 + Math.min((Number(entity.confidence) || 0) * 0.5, 0.5));
  }
  for (const rel of relationships) {
    if (topIds.has(rel.fromId) && topIds.has(rel.toId) && rel.weight >= 1.5) addEdge(rel.fromId, rel.toId, Math.min(rel.weight * 0.12, 0.6));
  }

  if (exchanges > 0) {
    addNode({ id: 'stat:turns', label: `${exchanges} conversations`, kind: 'stat', ...place(200, 280), r: 13 });
    addEdge('self', 'stat:turns', 0.5);
  }
  const personaText = personaLabel(persona);
  if (personaText !== null) {
    addNode({ id: 'stat:persona', label: personaText, kind: 'stat', ...place(200, 280), r: 12 });
    addEdge('self', 'stat:persona', 0.5);
  }
  return { nodes, edges };
}

/** One simulation step: repulsion between all pairs, springs along edges, centre pull, damping. */
export function stepForces(nodes: GraphNode[], edges: readonly GraphEdge[], cx: number, cy: number): void {
  for (let i = 0; i < nodes.length; i++) {
    const a = nodes[i]!;
    for (let j = i + 1; j < nodes.length; j++) {
      const b = nodes[j]!;
      const dx = a.x - b.x;
      const dy = a.y - b.y;
      const d = Math.sqrt(dx * dx + dy * dy) || 1;
      const f = REPULSION / (d * d);
      if (!a.fixed) {
        a.vx += (dx / d) * f;
        a.vy += (dy / d) * f;
      }
      if (!b.fixed) {
        b.vx -= (dx / d) * f;
        b.vy -= (dy / d) * f;
      }
    }
  }
  const byId = new Map(nodes.map((n) => [n.id, n]));
  for (const edge of edges) {
    const a = byId.get(edge.a);
    const b = byId.get(edge.b);
    if (!a || !b) continue;
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const d = Math.sqrt(dx * dx + dy * dy) || 1;
    const f = (d - SPRING_LENGTH) * SPRING_K * edge.strength;
    if (!a.fixed) {
      a.vx += (dx / d) * f;
      a.vy += (dy / d) * f;
    }
    if (!b.fixed) {
      b.vx -= (dx / d) * f;
      b.vy -= (dy / d) * f;
    }
  }
  for (const n of nodes) {
    if (n.fixed) continue;
    n.vx = (n.vx + (cx - n.x) * CENTER_PULL) * DAMPING;
    n.vy = (n.vy + (cy - n.y) * CENTER_PULL) * DAMPING;
    n.x += n.vx;
    n.y += n.vy;
  }
}

/** The transform that fits every node (padded by r + 28) into w × h, never above scale 1. */
export function fitView(nodes: readonly GraphNode[], w: number, h: number): ViewTransform {
  if (nodes.length === 0) return { scale: 1, tx: 0, ty: 0 };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const n of nodes) {
    const pad = n.r + 28;
    minX = Math.min(minX, n.x - pad);
    minY = Math.min(minY, n.y - pad);
    maxX = Math.max(maxX, n.x + pad);
    maxY = Math.max(maxY, n.y + pad);
  }
  const scale = Math.min(Math.min(w / (maxX - minX), h / (maxY - minY)) * 0.88, 1);
  return { scale, tx: w / 2 - ((minX + maxX) / 2) * scale, ty: h / 2 - ((minY + maxY) / 2) * scale };
}

/** The node under a graph position: the first in node order closer than r + 10. */
export function nodeAt(nodes: readonly GraphNode[], gx: number, gy: number): GraphNode | null {
  for (const n of nodes) {
    const dx = n.x - gx;
    const dy = n.y - gy;
    if (dx * dx + dy * dy < (n.r + 10) ** 2) return n;
  }
  return null;
}

const RTL_LETTER = /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;

/**
 * The direction a label is drawn in: that of its first letter. The canvas would otherwise take
 * the page's, and in a right-to-left page "3 conversations" would read "conversations 3".
 */
function labelDirection(text: string): CanvasDirection {
  const first = /\p{L}/u.exec(text);
  return first && RTL_LETTER.test(first[0]) ? 'rtl' : 'ltr';
}

export function drawGraph(
  ctx: CanvasRenderingContext2D,
  nodes: readonly GraphNode[],
  edges: readonly GraphEdge[],
  hoveredId: string | null,
  t: number,
  view: ViewTransform,
): void {
  const { scale } = view;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.restore();
  ctx.save();
  ctx.translate(view.tx, view.ty);
  ctx.scale(scale, scale);

  const byId = new Map(nodes.map((n) => [n.id, n]));
  for (const edge of edges) {
    const a = byId.get(edge.a);
    const b = byId.get(edge.b);
    if (!a || !b) continue;
    const lit = hoveredId !== null && (edge.a === hoveredId || edge.b === hoveredId);
    ctx.strokeStyle = `rgba(255,255,255,${(lit ? 0.2 : 0.05) * edge.strength})`;
    ctx.lineWidth = (lit ? 1.2 : 0.5) / scale;
    ctx.beginPath();
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(b.x, b.y);
    ctx.stroke();
  }

  ctx.textAlign = 'center';
  ctx.textBaseline = 'top';
  for (const n of nodes) {
    const hovered = n.id === hoveredId;
    const color = NODE_COLORS[n.kind];
    const r = n.kind === 'self' ? n.r * (1 + Math.sin(1.9 * t) * 0.05) : n.r;
    if (hovered) {
      ctx.strokeStyle = `${color}33`;
      ctx.lineWidth = 2 / scale;
      ctx.beginPath();
      ctx.arc(n.x, n.y, r + 8, 0, Math.PI * 2);
      ctx.stroke();
    }
    ctx.shadowColor = color;
    ctx.shadowBlur = (hovered ? 32 : 20) / scale;
    ctx.globalAlpha = hovered ? 0.92 : n.kind === 'self' ? 0.9 : 0.65;
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.arc(n.x, n.y, r, 0, Math.PI * 2);
    ctx.fill();
    ctx.globalAlpha = 1;
    ctx.shadowBlur = 0;

    const self = n.kind === 'self';
    ctx.font = `${self ? 500 : 400} ${Math.round((self ? 12 : 10) / scale)}px -apple-system,sans-serif`;
    ctx.fillStyle = hovered ? '#fff' : 'rgba(255,255,255,0.6)';
    const label = n.label.length > 22 ? `${n.label.slice(0, 20)}…` : n.label;
    ctx.direction = labelDirection(label);
    ctx.fillText(label, n.x, n.y + r + 5);
    if (hovered && n.sublabel) {
      ctx.font = `300 ${Math.round(9 / scale)}px -apple-system,sans-serif`;
      ctx.fillStyle = 'rgba(255,255,255,0.35)';
      ctx.direction = labelDirection(n.sublabel);
      ctx.fillText(n.sublabel, n.x, n.y + r + 18);
    }
  }
  ctx.restore();
}

/** What loading the graph needs from outside: the stored token, the sync switch, the download. */
export interface GraphLoadDeps {
  token: string | null;
  syncOn: boolean;
  pull(token: string): Promise<void>;
  build(): Promise<{ nodes: GraphNode[]; edges: GraphEdge[] }>;
}

/**
 * Loads the graph once: downloads the sync context first when signed in with memory sync on
 * (a failed download is ignored), then builds. Null for the empty state (nothing but the user,
 * or a failed build).
 */
export async function loadMemoryGraph(deps: GraphLoadDeps): Promise<{ nodes: GraphNode[]; edges: GraphEdge[] } | null> {
  if (deps.token && deps.syncOn) await deps.pull(deps.token).catch(() => undefined);
  try {
    const built = await deps.build();
    return built.nodes.length > 1 ? built : null;
  } catch {
    return null;
  }
}
