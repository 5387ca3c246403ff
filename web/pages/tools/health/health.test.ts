import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, uninstallFakeBridge } from '../../../shell/bridge/fake';
import { clinicalSummary, goalProgress, groupClinical, healthScore, readHealthKit, readMacAnswer, snapshotIsStale, type ClinicalRecord } from './health';

afterEach(() => uninstallFakeBridge());

describe('Apple Health in an iOS host', () => {
  it('sums steps of today and of the week, keeps the last samples and leaves out empty sums', async () => {
    const now = new Date(2026, 2, 10, 15, 0);
    const before = new Date(2026, 2, 10, 0, 0).getTime() - 3_600_000;
    const after = new Date(2026, 2, 10, 9, 0).getTime();
    const iso = (t: number) => new Date(t).toISOString();
    const record = installFakeBridge({ answers: { 'plugin:healthkit|request_health_authorization': { value: true } } });
    const samples: Record<string, unknown> = {
      steps: [
        { start: iso(before), end: iso(before), value: 3000, unit: 'count' },
        { start: iso(after), end: iso(after), value: 4500, unit: 'count' },
      ],
      heart_rate: [{ start: iso(after), end: iso(after), value: 61.4 }, { start: iso(after), end: iso(after), value: 0 }],
      weight: [{ start: iso(after), end: iso(after), value: 70.26 }],
      active_energy: [],
      sleep: 'not a list',
    };
    const bridge = window.__VORA_HOST__!;
    Object.defineProperty(window, '__VORA_HOST__', {
      configurable: true,
      value: {
        ...bridge,
        invoke: (cmd: string, args?: Record<string, unknown>) =>
          cmd === 'plugin:healthkit|query_health_data' ? Promise.resolve(samples[String(args?.dataType)]) : bridge.invoke(cmd, args),
      },
    });
    const snapshot = await readHealthKit(now);
    expect(snapshot).toEqual({
      updatedAt: now.toISOString(),
      steps: { today: 4500, weekAvg: 1071 },
      heartRate: { latest: 0, unit: 'bpm' },
      weight: { value: 70.3, unit: 'kg' },
    });
    expect(record.calls[0]).toEqual({
      cmd: 'plugin:healthkit|request_health_authorization',
      args: { types: ['steps', 'heart_rate', 'weight', 'active_energy', 'sleep'] },
    });
  });

  it('a refusal reads nothing', async () => {
    installFakeBridge({ answers: { 'plugin:healthkit|request_health_authorization': { value: false } } });
    expect(await readHealthKit()).toBeNull();
  });
});

describe('snapshots', () => {
  it('keeps a macOS answer only when available and not refused', () => {
    expect(readMacAnswer('{"available":false}')).toBeNull();
    expect(readMacAnswer('{"available":true,"authorized":false}')).toBeNull();
    expect(readMacAnswer('{"available":true,"steps":{"today":5}}')).toMatchObject({ steps: { today: 5 } });
  });

  it('is read again when it is not from today', () => {
    const now = new Date(2026, 2, 10, 0, 5);
    expect(snapshotIsStale({ updatedAt: new Date(2026, 2, 9, 23, 59).toISOString() }, now)).toBe(true);
    expect(snapshotIsStale({ updatedAt: new Date(2026, 2, 10, 0, 1).toISOString() }, now)).toBe(false);
    expect(snapshotIsStale({}, now)).toBe(true);
  });
});

describe('goals', () => {
  it.each([
    [{ progress: 40 }, 40],
    [{ target: '10', current_value: 25 }, 100],
    [{ target: '10', current_value: 4 }, 40],
    [{ category: 'fitness', description: 'walk' }, 0],
  ])('%j is at %i%%', (goal, p) => expect(goalProgress(goal)).toBe(p));

  it('two goals with one done score 50', () => {
    expect(healthScore([{ progress: 100 }, { category: 'sleep' }])).toEqual({ score: 50, completed: 1, total: 2 });
    expect(healthScore([])).toBeNull();
  });
});

describe('clinical records', () => {
  it.each([
    [{ result: 'Normal', code: 3 }, 'Normal'],
    [{ notes: '  ', diagnosis: ' Flu ' }, 'Flu'],
    [{ summary: 'x'.repeat(120) }, 'x'.repeat(120)],
    [{ summary: 'x'.repeat(121) }, `${'x'.repeat(120)}...`],
    [{ n: 1 }, ''],
  ])('%j summarises as %s', (content, text) => expect(clinicalSummary(content)).toBe(text));

  it('groups by type in display order and leaves out unknown types', () => {
    const r = (id: string, recordType: string) => ({ id, recordType, title: id, content: {}, createdAt: '' }) as ClinicalRecord;
    expect(groupClinical([r('a', 'dental'), r('b', 'vaccination'), r('c', 'consultation'), r('d', 'vaccination')]).map((g) => [g.type, g.records.map((x) => x.id)])).toEqual([
      ['consultation', ['c']],
      ['vaccination', ['b', 'd']],
    ]);
  });
});
