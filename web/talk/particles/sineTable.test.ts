import { describe, expect, it } from 'vitest';
import { tableCos, tableSin } from './sineTable';

describe('sine table', () => {
  it('is within 3e-7 of Math.sin and Math.cos over small, negative and large angles', () => {
    let worst = 0;
    for (const scale of [1, 10, 1e4, 1e6]) {
      for (let i = 0; i < 5000; i++) {
        const x = (Math.sin(i * 12.9898 + scale) * 2 - 1) * scale;
        worst = Math.max(worst, Math.abs(tableSin(x) - Math.sin(x)), Math.abs(tableCos(x) - Math.cos(x)));
      }
    }
    expect(worst).toBeLessThan(3e-7);
  });
});
