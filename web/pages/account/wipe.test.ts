import { beforeEach, describe, expect, it, vi } from 'vitest';

const cleared: string[] = [];
vi.mock('../../memory/store', () => ({
  IDB_STORES: [{ name: 'conversations' }],
  idbTransaction: (names: string[]) => {
    cleared.push(...names);
    return Promise.resolve();
  },
  idbRequest: () => Promise.resolve(),
  openStorageDb: () => Promise.resolve(null),
}));
vi.mock('../../memory/crypto', () => ({ clearAtRestKey: () => Promise.resolve() }));

import { wipeLocalData } from './wipe';

describe('wipeLocalData', () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    cleared.length = 0;
  });

  it('removes the tokens and personal keys, keeping interface settings and the followed deep links', async () => {
    localStorage.setItem('vora_token', 't');
    localStorage.setItem('vora_refresh_token', 'r');
    localStorage.setItem('vora_sign_in_state', '[]');
    localStorage.setItem('vorame_token', 'p');
    localStorage.setItem('vora_locale', 'de');
    localStorage.setItem('vora_theme', 'dark');
    localStorage.setItem('other', 'x');
    sessionStorage.setItem('vora_chat_draft', 'hello');
    // The host answers its latest deep link to every page load: the digest of the spent sign-in
    // link must outlive the wipe, or the sign-in page follows that link again.
    sessionStorage.setItem('vora_deep_links_followed', '["d1"]');

    await wipeLocalData();

    expect(Object.keys(localStorage).sort()).toEqual(['other', 'vora_locale', 'vora_theme']);
    expect(Object.keys(sessionStorage)).toEqual(['vora_deep_links_followed']);
    expect(sessionStorage.getItem('vora_deep_links_followed')).toBe('["d1"]');
    expect(cleared).toEqual(['conversations']);
  });

  it('leaves no followed-links entry where none was kept', async () => {
    sessionStorage.setItem('x', '1');
    await wipeLocalData();
    expect(sessionStorage.length).toBe(0);
  });
});
