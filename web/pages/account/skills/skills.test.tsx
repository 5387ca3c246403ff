import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { SKILL_DESCRIPTIONS, SKILL_TAXONOMY, SkillWheel } from '.';
import { annularSectorPath, categorySectors, plain, polarPoint, skillSegments } from './geometry';

describe('skills taxonomy', () => {
  const names = SKILL_TAXONOMY.flatMap((c) => c.children);
  const distinct = new Set(names);

  it('holds 20 categories, 287 entries and 277 distinct names, one description each', () => {
    expect(SKILL_TAXONOMY.map((c) => c.children.length)).toEqual([16, 16, 21, 17, 22, 16, 16, 18, 16, 16, 15, 13, 13, 11, 13, 12, 10, 10, 9, 7]);
    expect(names).toHaveLength(287);
    expect(distinct.size).toBe(277);
    expect(new Set(Object.keys(SKILL_DESCRIPTIONS))).toEqual(distinct);
    expect(SKILL_TAXONOMY[0]?.name).toBe('Physical');
    for (const c of SKILL_TAXONOMY) {
      expect(c.color).toMatch(/^#[0-9a-f]{6}$/);
      expect(new Set(c.children).size).toBe(c.children.length);
    }
  });

  it('names each repeated skill in exactly its two categories', () => {
    const homes = (name: string) => SKILL_TAXONOMY.filter((c) => c.children.includes(name)).map((c) => c.name);
    const repeated = [...distinct].filter((n) => homes(n).length > 1).sort();
    expect(repeated).toEqual(['Budgeting', 'Craftsmanship', 'Flexibility', 'Improvisation', 'Mentoring', 'Negotiation', 'Networking', 'Resilience', 'Time Management', 'Writing']);
    expect(homes('Writing')).toEqual(['Creative', 'Linguistic']);
  });

  it('describes every skill in one sentence of 10 to 20 words', () => {
    for (const [name, text] of Object.entries(SKILL_DESCRIPTIONS)) {
      const words = text.split(/\s+/).length;
      expect([name, words >= 10 && words <= 20, text.endsWith('.')]).toEqual([name, true, true]);
    }
    expect(SKILL_DESCRIPTIONS.Grit).toBe('The combination of passion and perseverance that sustains long-term effort toward meaningful, difficult goals.');
  });
});

describe('wheel geometry', () => {
  it.each([
    [polarPoint(200, 210, 100, -Math.PI / 2), '200,110'],
    [polarPoint(200, 210, 100, 0), '300,210'],
    [polarPoint(200, 210, 10, Math.PI), '190,210'],
  ])('polar point %#', (p, text) => {
    expect(`${plain(p.x)},${plain(p.y)}`).toBe(text);
  });

  it('writes ring sectors with plain numbers and the large-arc flag only past half a turn', () => {
    expect(annularSectorPath(0, 0, 10, 20, 0, Math.PI / 2)).toBe('M 10,0 A 10,10 0 0 1 0,10 L 0,20 A 20,20 0 0 0 20,0 Z');
    expect(annularSectorPath(0, 0, 0, 20, 0, Math.PI * 1.5)).toBe('M 0,0 A 0,0 0 1 1 0,0 L 0,-20 A 20,20 0 1 0 20,0 Z');
    expect(annularSectorPath(200, 210, 118, 158, -Math.PI / 2, 0)).not.toMatch(/e-/);
  });

  it('sizes category sectors from 70.55 to 105 with a gap of 0.018 between slots', () => {
    const sectors = categorySectors(SKILL_TAXONOMY);
    const radius = Object.fromEntries(sectors.map((s) => [s.name, s.radius]));
    expect(radius['Entertainment & Recreation']).toBeCloseTo(70.55, 10);
    expect(radius.Social).toBeCloseTo(105, 10);
    expect(sectors[0]?.start).toBeCloseTo(-Math.PI / 2 + 0.009, 12);
    expect((sectors[1]?.start ?? 0) - (sectors[0]?.end ?? 0)).toBeCloseTo(0.018, 12);
    expect(categorySectors([{ name: 'a', color: '#000000', children: ['x'] }, { name: 'b', color: '#000000', children: ['y'] }]).map((s) => s.radius)).toEqual([70.55, 70.55]);
  });

  it.each([
    [null, 287],
    ['Social', 22],
    ['Entertainment & Recreation', 7],
  ])('shows the skills of %s: %i spokes', (category, count) => {
    const segments = skillSegments(SKILL_TAXONOMY, category);
    expect(segments).toHaveLength(count);
    const first = segments[0];
    expect((first?.end ?? 0) - (first?.start ?? 0)).toBeCloseTo((2 * Math.PI) / count - 0.018, 12);
  });
});

describe('SkillWheel', () => {
  const spokes = (c: HTMLElement) => c.querySelectorAll('[data-skill]');
  const opacityOf = (c: HTMLElement, skill: string) =>
    [...c.querySelectorAll(`[data-skill="${skill}"] path`)].map((p) => p.getAttribute('opacity'));

  it('draws 287 unlabelled spokes at 0.28 with "Skills" in the centre, and owned skills in both categories', () => {
    const { container } = render(<SkillWheel userSkillNames={new Set(['writing', 'Poetry'])} />);
    expect(spokes(container)).toHaveLength(287);
    expect(container.querySelectorAll('[data-skill] text')).toHaveLength(0);
    expect(container.querySelector('[data-centre]')?.textContent).toBe('Skills');
    expect(opacityOf(container, 'Writing')).toEqual(['0.95', '0.95']);
    expect([...container.querySelectorAll('[data-owned]')].map((g) => g.getAttribute('data-category'))).toEqual(['Creative', 'Linguistic']);
    expect(opacityOf(container, 'Poetry')).toEqual(['0.28']);
    expect(opacityOf(container, 'Strength')).toEqual(['0.28']);
  });

  it('selects a category, labels its skills and returns to all on a second click or on the centre', () => {
    const background = vi.fn();
    const { container } = render(<SkillWheel onBackgroundClick={background} />);
    const social = container.querySelector('[data-category-sector="Social"]') as Element;
    fireEvent.click(social);
    expect(spokes(container)).toHaveLength(22);
    expect(container.querySelectorAll('[data-skill] text')).toHaveLength(22);
    expect(container.querySelector('[data-centre]')?.textContent).toBe('Socialtap to reset');
    expect(container.querySelector('[data-category-sector="Physical"]')?.getAttribute('opacity')).toBe('0.15');
    fireEvent.click(social);
    expect(spokes(container)).toHaveLength(287);
    const survival = [...container.querySelectorAll('[data-category-sector]')].find((e) => e.getAttribute('data-category-sector') === 'Survival & Wilderness');
    fireEvent.click(survival as Element);
    expect(container.querySelector('[data-centre]')?.textContent).toBe('Survivaltap to reset');
    fireEvent.click(container.querySelector('[data-centre]') as Element);
    expect(spokes(container)).toHaveLength(287);
    expect(background).toHaveBeenCalledTimes(4);
  });

  it('reports a skill click with the category of the segment, never as a background click', () => {
    const onSkill = vi.fn();
    const background = vi.fn();
    const { container, rerender } = render(<SkillWheel onSkillClick={onSkill} onBackgroundClick={background} />);
    const writings = container.querySelectorAll('[data-skill="Writing"]');
    fireEvent.click(writings[1] as Element);
    expect(onSkill).toHaveBeenCalledWith('Writing', 'Linguistic');
    rerender(<SkillWheel onBackgroundClick={background} />);
    fireEvent.click(container.querySelectorAll('[data-skill="Writing"]')[0] as Element);
    expect(background).not.toHaveBeenCalled();
    fireEvent.click(container.querySelector('svg') as Element);
    expect(background).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['[data-category-sector="Social"]', 'Social (22 skills)'],
    ['[data-skill="Writing"]', 'Writing (in profile)'],
    ['[data-skill="Poetry"]', 'Tap to explore: Poetry'],
  ])('hovering %s hints %j', (selector, hint) => {
    const { container } = render(<SkillWheel userSkillNames={new Set(['writing'])} />);
    fireEvent.mouseEnter(container.querySelector(selector) as Element);
    expect(container.querySelector('[data-hint]')?.textContent).toBe(hint);
    fireEvent.mouseLeave(container.querySelector(selector) as Element);
    expect(container.querySelector('[data-hint]')).toBeNull();
  });

  it('glows the selected skill', () => {
    const { container } = render(<SkillWheel selectedSkill="Poetry" />);
    const path = container.querySelector('[data-skill="Poetry"] path') as SVGElement;
    expect([path.getAttribute('opacity'), path.style.filter]).toEqual(['0.75', 'drop-shadow(0 0 6px #6ee7b799)']);
  });
});
