// The skill wheel's geometry, in the units of its view box "-80 -20 560 470".

import type { SkillCategory } from './taxonomy';

export const WHEEL_CENTRE = { x: 200, y: 210 } as const;
export const SEGMENT_GAP = 0.018;
export const SKILL_RING = { inner: 118, outer: 158 } as const;
export const OWNED_RING = { inner: 113, outer: 163 } as const;
export const LABEL_RADIUS = 172;
/** Labels are drawn only when this many skills or fewer are shown. */
export const MAX_LABELLED = 22;
const CATEGORY_RADIUS = { min: 52, max: 105 } as const;
const START = -Math.PI / 2;

export interface Point {
  x: number;
  y: number;
}

export function polarPoint(cx: number, cy: number, radius: number, angle: number): Point {
  return { x: cx + radius * Math.cos(angle), y: cy + radius * Math.sin(angle) };
}

/** A plain decimal (never exponent form): values near zero would otherwise print as "6e-15". */
export function plain(n: number): string {
  const fixed = n.toFixed(4);
  const trimmed = fixed.includes('.') ? fixed.replace(/0+$/, '').replace(/\.$/, '') : fixed;
  return trimmed === '-0' ? '0' : trimmed;
}

const pt = (p: Point) => `${plain(p.x)},${plain(p.y)}`;

export function annularSectorPath(cx: number, cy: number, rIn: number, rOut: number, start: number, end: number): string {
  const p1 = polarPoint(cx, cy, rIn, start);
  const p2 = polarPoint(cx, cy, rOut, start);
  const p3 = polarPoint(cx, cy, rOut, end);
  const p4 = polarPoint(cx, cy, rIn, end);
  const large = end - start > Math.PI ? 1 : 0;
  return (
    `M ${pt(p1)} A ${plain(rIn)},${plain(rIn)} 0 ${large} 1 ${pt(p4)} ` +
    `L ${pt(p3)} A ${plain(rOut)},${plain(rOut)} 0 ${large} 0 ${pt(p2)} Z`
  );
}

/** The span of slot `index` of `count` equal slots round the circle, less the gap. */
export function slotSpan(index: number, count: number): { start: number; end: number } {
  const slot = (2 * Math.PI) / count;
  return { start: START + index * slot + SEGMENT_GAP / 2, end: START + (index + 1) * slot - SEGMENT_GAP / 2 };
}

export interface CategorySector {
  name: string;
  color: string;
  size: number;
  radius: number;
  start: number;
  end: number;
  path: string;
}

export function categorySectors(taxonomy: readonly SkillCategory[]): CategorySector[] {
  const sizes = taxonomy.map((c) => c.children.length);
  const fewest = Math.min(...sizes);
  const most = Math.max(...sizes);
  const divisor = most - fewest || 1;
  return taxonomy.map((category, i) => {
    const h = (category.children.length - fewest) / divisor;
    const radius = CATEGORY_RADIUS.min + (CATEGORY_RADIUS.max - CATEGORY_RADIUS.min) * (0.35 + 0.65 * h);
    const { start, end } = slotSpan(i, taxonomy.length);
    return {
      name: category.name,
      color: category.color,
      size: category.children.length,
      radius,
      start,
      end,
      path: annularSectorPath(WHEEL_CENTRE.x, WHEEL_CENTRE.y, 0, radius, start, end),
    };
  });
}

export interface SkillSegment {
  key: string;
  name: string;
  category: string;
  color: string;
  start: number;
  end: number;
}

/** The skills shown: all of them in taxonomy order, or only the selected category's. */
export function skillSegments(taxonomy: readonly SkillCategory[], selected: string | null): SkillSegment[] {
  const shown = taxonomy
    .filter((c) => selected === null || c.name === selected)
    .flatMap((c) => c.children.map((name) => ({ name, category: c.name, color: c.color })));
  return shown.map((skill, k) => ({ ...skill, key: `${skill.category}/${skill.name}`, ...slotSpan(k, shown.length) }));
}

export type LabelAnchor = 'start' | 'end' | 'middle';

export function labelAnchor(angle: number): LabelAnchor {
  const c = Math.cos(angle);
  if (c > 0.08) return 'start';
  if (c < -0.08) return 'end';
  return 'middle';
}
