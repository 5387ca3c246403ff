import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { json, scriptFetch } from '../../../shell/api/test-fixtures';
import { GenerationJobsBanner } from './GenerationJobsBanner';
import { jobBarWidth, pollOutcome } from './jobs';
import { AdStudioStoreProvider } from './store';
import type { GenerationJob } from './types';

const running = (extra: Partial<GenerationJob> = {}): GenerationJob => ({ id: 'j1', status: 'running', total: 4, completed: 1, ...extra });

describe('jobs poll outcome', () => {
  it.each([
    ['first running poll', [], [running()], 0, { counter: 1, revalidate: false }],
    ['second running poll', [running()], [running()], 1, { counter: 2, revalidate: true }],
    ['a job seen done before', [{ id: 'j1', status: 'done' }], [{ id: 'j1', status: 'done' }], 2, { counter: 2, revalidate: false }],
    ['running to done on an odd count', [running()], [{ id: 'j1', status: 'done', completed: 4 }], 1, { counter: 1, revalidate: true }],
    ['running to error', [running()], [{ id: 'j1', status: 'error' }], 2, { counter: 2, revalidate: true }],
    // started and ended between two polls
    ['first seen done', [{ id: 'j0', status: 'done' }], [{ id: 'j0', status: 'done' }, { id: 'j1', status: 'done' }], 2, { counter: 2, revalidate: true }],
    ['first seen failed', [], [{ id: 'j1', status: 'error' }], 0, { counter: 0, revalidate: true }],
  ])('%s', (_name, prev, next, counter, expected) => {
    expect(pollOutcome(prev, next, counter)).toEqual(expected);
  });

  it.each([
    [running({ total: 0, completed: 0 }), 6],
    [running({ total: 4, completed: 5 }), 100],
    [running({ total: 8, completed: 3 }), 38],
    [{ id: 'j', status: 'done', completed: 1 }, 100],
  ])('bar width of %j is %d%%', (job, width) => {
    expect(jobBarWidth(job)).toBe(width);
  });
});

describe('jobs banner', () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  afterEach(() => vi.useRealTimers());

  it('follows a job from running to done and reloads the store on even polls and at the end', async () => {
    const timeline: unknown[] = [
      { jobs: [running({ total: 0, completed: 0, message: undefined })] },
      { jobs: [running({ total: 2, completed: 1, message: '  rendering 2  ' })] },
      { jobs: [running({ total: 2, completed: 1 })] },
      { jobs: [{ id: 'j1', status: 'done', total: 2, completed: 1 }] },
      { jobs: null },
    ];
    let variantsCalls = 0;
    scriptFetch((req) => {
      if (req.url.includes('/ad-studio/variants')) variantsCalls += 1;
      return req.url.includes('/ad-studio/jobs') ? json(timeline.shift() ?? { jobs: [] }) : json({});
    });
    const { container } = render(
      <AdStudioStoreProvider>
        <GenerationJobsBanner />
      </AdStudioStoreProvider>,
    );
    const card = () => container.querySelector('[data-job="j1"]');
    const line = (name: string) => card()?.querySelector(`[data-line="${name}"]`)?.textContent;
    await vi.waitFor(() => expect(line('title')).toBe('Generating … ads in the cloud…'));
    expect(line('sub')).toBe('0 of ? — starting…');
    expect((card()?.querySelector('[data-bar]') as HTMLElement).style.width).toBe('6%');
    expect(card()?.querySelector('[data-spinner]')).not.toBeNull();
    const rootLoads = variantsCalls;

    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(line('sub')).toBe('1 of 2 — rendering 2');
    expect(variantsCalls).toBe(rootLoads + 1); // second running poll
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(variantsCalls).toBe(rootLoads + 1); // third: odd
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(line('title')).toBe('Generated 1 ad ✓');
    expect(line('sub')).toBe('All variants are in Review.');
    expect(variantsCalls).toBe(rootLoads + 2); // finished: once more
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(container.querySelector('[data-testid="jobs-banner"]')).toBeNull();
  });

  it('an older, slower poll answer does not replace a newer one, and hidden jobs stay hidden', async () => {
    const pending: Array<(r: Response) => void> = [];
    scriptFetch((req) => (req.url.includes('/ad-studio/jobs') ? new Promise<Response>((resolve) => pending.push(resolve)) : json({})));
    const { container, getByTitle } = render(
      <AdStudioStoreProvider>
        <GenerationJobsBanner />
      </AdStudioStoreProvider>,
    );
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(pending).toHaveLength(2);
    await act(async () => pending[1]?.(json({ jobs: [{ id: 'new', status: 'error', error: 'GPU quota' }] })));
    await act(async () => pending[0]?.(json({ jobs: [{ id: 'old', status: 'running' }] })));
    expect([...container.querySelectorAll('[data-job]')].map((e) => e.getAttribute('data-job'))).toEqual(['new']);
    expect(container.querySelector('[data-line="sub"]')?.textContent).toBe('GPU quota');
    act(() => getByTitle('Hide').click());
    expect(container.querySelector('[data-job]')).toBeNull();
  });
});
