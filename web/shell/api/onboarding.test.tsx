import { render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useOnboardingDone } from './onboarding';
import { storeTokens } from './tokens';
import { json, scriptFetch } from './test-fixtures';
import { installFakeBridge, uninstallFakeBridge } from '../bridge/fake';

const meta = new Map<string, string>();
vi.mock('../../memory/store/metadata', () => ({
  getMeta: (key: string) => Promise.resolve(meta.get(key) ?? ''),
  setMeta: (key: string, value: string) => Promise.resolve(void meta.set(key, value)),
  // Whose the name is lies with the store (its contract cases); here it is kept as given.
  setUserName: (name: string) => Promise.resolve(void meta.set('user_name', name.trim())),
}));

function Probe() {
  return <span data-testid="done">{String(useOnboardingDone())}</span>;
}
const shown = () => screen.getByTestId('done').textContent;

describe('useOnboardingDone', () => {
  beforeEach(() => {
    localStorage.clear();
    meta.clear();
    vi.stubEnv('VORA_API_BASE', 'https://api.test');
  });
  afterEach(() => {
    uninstallFakeBridge();
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
  });

  it('asks the account once and adopts an account that has a name', async () => {
    storeTokens('t', 'r');
    const seen = scriptFetch(() => json({ has_name: true, first_name: 'Ada', user_region: 'JM' }));
    render(<Probe />);
    expect(shown()).toBe('false');
    await waitFor(() => expect(shown()).toBe('true'));
    expect(seen.map((r) => [r.url, r.headers.authorization])).toEqual([['https://api.test/user/me', 'Bearer t']]);
    expect(localStorage.getItem('vora_onboarding_done')).toBe('1');
    await waitFor(() => expect(meta.get('civic_location')).toBe('{"country":"JM"}'));
    expect([meta.get('onboarding_done'), meta.get('user_name')]).toEqual(['1', 'Ada']);
  });

  it.each([
    ['an account without a name', () => json({ has_name: false })],
    ['a failing request', () => new TypeError('offline')],
  ])('stays not done for %s', async (_name, reply) => {
    storeTokens('t', 'r');
    const seen = scriptFetch(reply);
    render(<Probe />);
    await waitFor(() => expect(seen).toHaveLength(1));
    expect(shown()).toBe('false');
  });

  it('inside the host adopts the metadata flag, and writes the local flag there', async () => {
    installFakeBridge();
    const seen = scriptFetch(() => json({}));
    meta.set('onboarding_done', '1');
    const first = render(<Probe />);
    await waitFor(() => expect(shown()).toBe('true'));
    expect(localStorage.getItem('vora_onboarding_done')).toBe('1');
    first.unmount();

    meta.clear();
    render(<Probe />);
    expect(shown()).toBe('true');
    await waitFor(() => expect(meta.get('onboarding_done')).toBe('1'));
    expect(seen).toHaveLength(0);
  });
});
