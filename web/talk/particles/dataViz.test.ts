import { describe, expect, it } from 'vitest';
import { dataVizPositions, fibonacciSphere, lowDiscrepancyJitter, normalizeValues } from './dataViz';

const point = (a: Float32Array, i: number) => [a[3 * i]!, a[3 * i + 1]!, a[3 * i + 2]!] as const;

describe('dataVizPositions', () => {
  it.each([
    [10, 64],
    [64, 64],
    [4000.9, 4000],
    [Number.NaN, 4000],
    [Infinity, 4000],
  ])('count %f gives %i points', (count, points) => {
    expect(dataVizPositions({ kind: 'progress', fraction: 0.5 }, count)).toHaveLength(3 * points);
  });

  it('without a spec gives 4,000 points on the Fibonacci sphere', () => {
    const a = dataVizPositions(undefined);
    expect(a).toEqual(fibonacciSphere(4000));
    for (let i = 0; i < 4000; i++) expect(Math.hypot(...point(a, i))).toBeCloseTo(2, 5);
  });

  it.each<[string, unknown]>([
    ['null', null],
    ['a text', 'bars'],
    ['a list', [1, 2, 3]],
    ['no kind', { values: [1, 2] }],
    ['an unknown kind', { kind: 'pie', values: [1, 2] }],
    ['bars without values', { kind: 'bars' }],
    ['bars with an empty list', { kind: 'bars', values: [] }],
    ['radial with values as text', { kind: 'radial', values: '123' }],
    ['wave with values as a record', { kind: 'wave', values: { 0: 1, length: 1 } }],
    ['scatter with no points', { kind: 'scatter', points: [] }],
    ['scatter with a point that is not a list', { kind: 'scatter', points: [[1, 2, 3], 7] }],
    ['scatter with text coordinates', { kind: 'scatter', points: [['1', 2, 3]] }],
    ['scatter with NaN', { kind: 'scatter', points: [[Number.NaN, 0, 0]] }],
    ['scatter with infinity', { kind: 'scatter', points: [[0, Infinity, 0]] }],
    ['scatter beyond 32-bit floats', { kind: 'scatter', points: [[1e39, 0, 0]] }],
  ])('%s gives the sphere', (_label, spec) => {
    expect(dataVizPositions(spec, 500)).toEqual(fibonacciSphere(500));
  });

  it.each([
    { kind: 'bars', values: [3, 1, 4, 1, 5] },
    { kind: 'radial', values: [2, 7, 1] },
    { kind: 'wave', values: [1, 2, 3, 2] },
    { kind: 'scatter', points: [[0, 1, 2], [3], [-1, -1, -1]] },
    { kind: 'progress', fraction: 0.37 },
  ])('$kind is deterministic and finite', (spec) => {
    const a = dataVizPositions(spec, 1000);
    expect(a.every(Number.isFinite)).toBe(true);
    expect(dataVizPositions(spec, 1000)).toEqual(a);
    expect(a).not.toEqual(fibonacciSphere(1000));
  });

  it('bars with one value stand in a single column at x = 0', () => {
    const a = dataVizPositions({ kind: 'bars', values: [5] }, 400);
    for (let i = 0; i < 400; i++) expect(Math.abs(point(a, i)[0])).toBeLessThanOrEqual(0.14);
    expect(point(a, 399)[1]).toBeCloseTo(3.26, 5);
  });

  it('bars of values that are all 0, negative or not numbers have height 0.06', () => {
    const a = dataVizPositions({ kind: 'bars', values: [0, -3, 'x', null, Number.NaN] }, 500);
    let top = 0;
    for (let i = 0; i < 500; i++) top = Math.max(top, point(a, i)[1]);
    expect(top).toBeCloseTo(0.06, 6);
  });

  it('bars give each value c points climbing to its height, left-overs on the floor', () => {
    // 3 values on 100 points: c = 33, one left over.
    const a = dataVizPositions({ kind: 'bars', values: [1, 2, 4] }, 100);
    expect(point(a, 32)[1]).toBeCloseTo(0.06 + 3.2 * 0.25, 5);
    expect(point(a, 98)[1]).toBeCloseTo(3.26, 5);
    expect(point(a, 99)[1]).toBe(0);
    expect(Math.abs(point(a, 99)[0])).toBeLessThanOrEqual(0.14);
  });

  it('more values than particles show the first n values with one point each', () => {
    const values = Array.from({ length: 100 }, (_, j) => j + 1);
    const a = dataVizPositions({ kind: 'bars', values }, 64);
    for (let i = 0; i < 64; i++) {
      expect(point(a, i)[0] - 0.28 * lowDiscrepancyJitter(i, 1)).toBeCloseTo(-1.6 + (3.2 * i) / 99, 5);
      expect(point(a, i)[1]).toBe(0);
    }
  });

  it('radial spokes run from radius 0.6 out to 0.6 + 1.8·v', () => {
    const a = dataVizPositions({ kind: 'radial', values: [1, 0.5] }, 200);
    expect(Math.hypot(point(a, 0)[0], point(a, 0)[1])).toBeCloseTo(0.6, 5);
    expect(Math.hypot(point(a, 99)[0], point(a, 99)[1])).toBeCloseTo(2.4, 5);
    expect(Math.hypot(point(a, 199)[0], point(a, 199)[1])).toBeCloseTo(1.5, 5);
  });

  it('wave lays the values left to right, oldest first', () => {
    const a = dataVizPositions({ kind: 'wave', values: [0, 10, 5] }, 101);
    const y = (i: number) => point(a, i)[1] - 0.12 * lowDiscrepancyJitter(i, 4);
    expect(point(a, 0)[0]).toBeCloseTo(-2, 6);
    expect(point(a, 100)[0]).toBeCloseTo(2, 6);
    expect(y(0)).toBeCloseTo(-1.5, 5);
    expect(y(50)).toBeCloseTo(1.5, 5);
    expect(y(100)).toBeCloseTo(0, 5);
    expect(y(25)).toBeCloseTo(0, 5);
  });

  it('scatter with as many points as particles gives one point each, no left-overs', () => {
    const points = Array.from({ length: 4000 }, (_, j) => [j / 100, -j / 200, 1]);
    const a = dataVizPositions({ kind: 'scatter', points }, 4000);
    for (let i = 0; i < 4000; i++) {
      const [x, y, z] = point(a, i);
      expect(Math.abs(x - i / 100)).toBeLessThanOrEqual(0.11);
      expect(Math.abs(y + i / 200)).toBeLessThanOrEqual(0.11);
      expect(Math.abs(z - 1)).toBeLessThanOrEqual(0.11);
    }
  });

  it('a scatter cluster fills its cube evenly instead of lying on a few lines', () => {
    // One input point: every particle is in its cluster. A 4×4×4 grid over the cluster's cube
    // gets n / 64 points per cell within a factor of 1.5; points on lines miss most cells.
    const n = 4096;
    const a = dataVizPositions({ kind: 'scatter', points: [[1, -2, 0.5]] }, n);
    const cells = new Map<string, number>();
    for (let i = 0; i < n; i++) {
      const [x, y, z] = point(a, i);
      const cell = [x - 1, y + 2, z - 0.5].map((d) => Math.min(3, Math.floor(((d + 0.11) / 0.22) * 4))).join();
      cells.set(cell, (cells.get(cell) ?? 0) + 1);
    }
    expect(cells.size).toBe(64);
    for (const count of cells.values()) {
      expect(count).toBeGreaterThan(n / 64 / 1.5);
      expect(count).toBeLessThan((n / 64) * 1.5);
    }
  });

  it('scatter counts missing coordinates as 0 and keeps raw coordinates', () => {
    const a = dataVizPositions({ kind: 'scatter', points: [[40], [0, -30]] }, 64);
    expect(Math.abs(point(a, 0)[0] - 40)).toBeLessThanOrEqual(0.11);
    expect(Math.abs(point(a, 0)[1])).toBeLessThanOrEqual(0.11);
    expect(Math.abs(point(a, 63)[1] + 30)).toBeLessThanOrEqual(0.11);
  });

  it.each<[string, unknown]>([
    ['0', 0],
    ['text', '0.5'],
    ['missing', undefined],
    ['NaN', Number.NaN],
    ['negative', -2],
  ])('progress with fraction %s gathers every point at the start angle', (_label, fraction) => {
    const a = dataVizPositions({ kind: 'progress', fraction }, 4000);
    for (let i = 0; i < 4000; i++) {
      const [x, y] = point(a, i);
      expect(Math.abs(x)).toBeLessThan(1e-6);
      expect(y).toBeLessThan(-1.96);
    }
  });

  it('progress with fraction 1 draws a full circle and 0.25 a quarter arc', () => {
    const full = dataVizPositions({ kind: 'progress', fraction: 1 }, 4000);
    expect(point(full, 2000)[1]).toBeGreaterThan(1.96);
    const quarter = dataVizPositions({ kind: 'progress', fraction: 0.25 }, 4000);
    // m = 1000 points on the arc from −π/2 to 0, the other 3000 at its start.
    expect(point(quarter, 999)[0]).toBeGreaterThan(1.96);
    expect(Math.abs(point(quarter, 1000)[0])).toBeLessThan(1e-6);
  });
});

describe('chart helpers', () => {
  it('normalizeValues divides by the largest positive finite value', () => {
    expect(normalizeValues([2, 4, -1, 'x', Infinity, 1])).toEqual([0.5, 1, 0, 0, 0, 0.25]);
    expect(normalizeValues([0, -1])).toEqual([0, 0]);
  });

  it('lowDiscrepancyJitter stays in [−0.5, 0.5)', () => {
    for (let i = 0; i < 5000; i++) {
      for (let k = 0; k <= 10; k++) {
        const v = lowDiscrepancyJitter(i, k);
        expect(v >= -0.5 && v < 0.5).toBe(true);
      }
    }
  });
});
