import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { json, scriptFetch } from '../../../shell/api/test-fixtures';
import { CashWallet, POLL_PAUSE_MS } from './CashWallet';
import { decode } from './jwtDecode';
import { setWalletSdkLoader } from './walletSdk';

const setup = { enabled: true, challengeId: 'c1', appId: 'a1', userToken: 'u1', encryptionKey: 'k1', blockchain: 'BASE' };

class OkSdk {
  setAppSettings() {}
  setAuthentication() {}
  getDeviceId() {
    return Promise.resolve('d');
  }
  execute(_id: string, done: (e?: unknown) => void) {
    done(undefined);
  }
}

afterEach(() => {
  cleanup();
  setWalletSdkLoader(null);
  vi.useRealTimers();
});

const show = () => render(<MemoryRouter><CashWallet /></MemoryRouter>);
const provisions = (seen: { url: string }[]) => seen.filter((r) => r.url.endsWith('/wallet/circle/provision')).length;

describe('CashWallet set-up polling', () => {
  it('ends after ten answers without a wallet with the set-up message under the button', async () => {
    vi.useFakeTimers();
    const seen = scriptFetch(() => json(setup));
    setWalletSdkLoader(() => Promise.resolve({ W3SSdk: OkSdk }));
    show();
    await act(async () => {});
    fireEvent.click(screen.getByText('Create wallet'));
    for (let i = 0; i < 9; i++) await act(async () => vi.advanceTimersByTimeAsync(POLL_PAUSE_MS));
    await act(async () => {});
    expect(provisions(seen)).toBe(11);
    expect(screen.getByTestId('cash-error').textContent).toBe("Wallet setup didn't complete");
    await act(async () => vi.advanceTimersByTimeAsync(POLL_PAUSE_MS * 3));
    expect(provisions(seen)).toBe(11);
  });

  it('stops polling when the tab is left', async () => {
    vi.useFakeTimers();
    const seen = scriptFetch(() => json(setup));
    setWalletSdkLoader(() => Promise.resolve({ W3SSdk: OkSdk }));
    const view = show();
    await act(async () => {});
    fireEvent.click(screen.getByText('Create wallet'));
    await act(async () => vi.advanceTimersByTimeAsync(POLL_PAUSE_MS));
    const before = provisions(seen);
    view.unmount();
    await act(async () => vi.advanceTimersByTimeAsync(POLL_PAUSE_MS * 10));
    expect(provisions(seen)).toBe(before);
  });

  it('shows a loader failure under the button and makes no poll', async () => {
    const seen = scriptFetch(() => json(setup));
    setWalletSdkLoader(() => Promise.reject(new Error('chunk load failed')));
    show();
    await screen.findByText('Create wallet');
    fireEvent.click(screen.getByText('Create wallet'));
    expect((await screen.findByTestId('cash-error')).textContent).toBe('chunk load failed');
    expect(provisions(seen)).toBe(1);
  });
});

describe('the jsonwebtoken stand-in', () => {
  it.each<[string, unknown]>([
    [`x.${btoa(JSON.stringify({ nonce: 'n1' })).replace(/=+$/, '')}.sig`, { nonce: 'n1' }],
    ['x.bm90IGpzb24.sig', null],
    ['', null],
    [`x.${btoa('[1]')}.y`, null],
  ])('decodes %s', (token, payload) => {
    expect(decode(token)).toEqual(payload);
  });
});
