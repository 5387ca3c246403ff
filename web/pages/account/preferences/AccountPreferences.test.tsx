import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../../shell/bridge/fake';

const mem = vi.hoisted(() => ({
  meta: new Map<string, string>(),
  access: { calendar: true, reminders: false, email: true, clipboard: true, screen: true },
  setAccess: vi.fn(async () => undefined),
  syncNow: vi.fn(async () => ({ ok: true, pulled: 0, unreadable: 0 })),
  unreadable: vi.fn(async () => 0),
}));
vi.mock('../../../memory/store', () => ({
  getMeta: async (key: string) => mem.meta.get(key) ?? '',
  setMeta: async (key: string, value: string) => void mem.meta.set(key, value),
  getDataAccess: async () => mem.access,
  setDataAccess: mem.setAccess,
}));
vi.mock('../../../memory/exchanges', () => ({ countExchanges: async () => 3 }));
vi.mock('../../../memory/graph', () => ({ listEntities: async () => [{}, {}], listRelationships: async () => [{}] }));
vi.mock('../../../memory/sync', () => ({
  SYNC_MEMORY_KEY: 'vora_sync_memory',
  SYNC_CONVERSATIONS_KEY: 'vora_sync_conversations',
  syncNow: mem.syncNow,
  unreadableSetAside: mem.unreadable,
}));
vi.mock('../../../shell/api', () => ({ getAccessToken: () => 'token' }));

import { AccountPreferences } from './AccountPreferences';
import * as reload from './reload';
import { isGranted, storedLocale } from './settings';

const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)';

function sectionRows() {
  const section = screen.queryByRole('region', { name: 'Data Access' });
  return section ? [...section.querySelectorAll('[role=switch]')].map((s) => s.getAttribute('aria-label')) : null;
}

describe('AccountPreferences', () => {
  beforeEach(() => {
    mem.meta.clear();
    localStorage.clear();
    mem.syncNow.mockReset().mockResolvedValue({ ok: true, pulled: 0, unreadable: 0 });
    mem.unreadable.mockReset().mockResolvedValue(0);
    mem.setAccess.mockClear();
  });
  afterEach(() => {
    delete (window as { __VORA_HOST__?: unknown }).__VORA_HOST__;
    delete (navigator as { userAgent?: string }).userAgent;
    document.documentElement.removeAttribute('dir');
    document.documentElement.classList.remove('reduce-motion');
  });

  it.each([
    ['the browser', null, null],
    ['the desktop host', {}, ['Calendar', 'Reminders', 'Mail', 'Clipboard', 'Screen context']],
    ['an iPhone host', { userAgent: IPHONE }, ['Apple Health', 'Contacts', 'Clipboard']],
  ])('shows the data-access rows of %s', async (_name, bridge, rows) => {
    if (bridge) installFakeBridge(bridge);
    render(<AccountPreferences />);
    await waitFor(() => expect(sectionRows()).toEqual(rows));
  });

  it('shows the host switches as stored and stores a change', async () => {
    installFakeBridge({});
    render(<AccountPreferences />);
    const reminders = await screen.findByRole('switch', { name: 'Reminders' });
    await waitFor(() => expect(reminders.getAttribute('aria-checked')).toBe('false'));
    fireEvent.click(screen.getByRole('switch', { name: 'Screen context' }));
    expect(screen.getByRole('switch', { name: 'Screen context' }).getAttribute('aria-checked')).toBe('false');
    expect(mem.setAccess).toHaveBeenCalledWith('screen', false);
  });

  it.each([
    ['a refusal', { value: { granted: false } }, 'false', '0', "Apple Health isn't available on this device."],
    ['a grant', { value: true }, 'true', '1', null],
    ['a rejected command', { error: 'plugin not ready' }, 'false', undefined, 'plugin not ready'],
  ])('Apple Health answered with %s', async (_name, answer, checked, stored, note) => {
    installFakeBridge({ userAgent: IPHONE, answers: { 'plugin:healthkit|request_health_authorization': answer } });
    render(<AccountPreferences />);
    fireEvent.click(await screen.findByRole('switch', { name: 'Apple Health' }));
    // The switch may read "false" before the answer too: the answer is in once all three hold.
    await waitFor(() => {
      expect(screen.getByRole('switch', { name: 'Apple Health' }).getAttribute('aria-checked')).toBe(checked);
      expect(mem.meta.get('health_enabled')).toBe(stored);
      expect(screen.queryByRole('alert')?.textContent ?? null).toBe(note);
    });
  });

  it('stores the language, turns the page right to left for Arabic and reloads', () => {
    const reloaded = vi.spyOn(reload, 'reloadPage').mockImplementation(() => {});
    render(<AccountPreferences />);
    fireEvent.change(screen.getByRole('combobox', { name: 'Language' }), { target: { value: 'ar' } });
    expect(localStorage.getItem('vora_locale')).toBe('ar');
    expect(document.documentElement.dir).toBe('rtl');
    expect(reloaded).toHaveBeenCalledTimes(1);
  });

  it('keeps the appearance and privacy switches in local storage', () => {
    render(<AccountPreferences />);
    expect(screen.getByRole('switch', { name: 'Share usage data' }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('switch', { name: 'Share usage data' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Reduce motion' }));
    fireEvent.click(screen.getByRole('switch', { name: 'System theme' }));
    expect([localStorage.getItem('vora_analytics'), localStorage.getItem('vora_reduce_motion'), localStorage.getItem('vora_theme')]).toEqual(['false', 'true', 'system']);
    expect(document.documentElement.classList.contains('reduce-motion')).toBe(true);
  });

  it('disables Sync Now with both sync switches off', () => {
    localStorage.setItem('vora_sync_memory', 'false');
    render(<AccountPreferences />);
    expect(screen.getByRole('button', { name: 'Sync Now' })).toHaveProperty('disabled', true);
  });

  it('records the sync time only after a sync that succeeded, and says when it failed', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      render(<AccountPreferences />);
      await screen.findByText('2 entities · 1 connection · 3 conversations');
      mem.syncNow.mockResolvedValueOnce({ ok: false, pulled: 0, unreadable: 0 });
      fireEvent.click(screen.getByRole('button', { name: 'Sync Now' }));
      await screen.findByRole('button', { name: 'Failed — try again' });
      expect(mem.meta.has('last_sync_at')).toBe(false);
      expect(screen.queryByText(/Last synced/)).toBeNull();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(3_000);
      });
      fireEvent.click(screen.getByRole('button', { name: 'Sync Now' }));
      await screen.findByRole('button', { name: 'Synced' });
      expect(mem.meta.get('last_sync_at')).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      expect(screen.getByText(/Last synced/)).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it('says the sync failed while exchanges of this device cannot be read, from the page load until a sync sends them', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      mem.meta.set('last_sync_at', '2026-01-01T10:00:00.000Z');
      mem.unreadable.mockResolvedValue(1);
      render(<AccountPreferences />);
      const line = () => screen.queryByRole('status')?.textContent ?? null;
      await waitFor(() => expect(line()).toBe("Sync failed: 1 conversation on this device can't be read"));
      expect(mem.unreadable).toHaveBeenCalledWith('token');
      expect(screen.queryByText(/Last synced/)).toBeNull();
      mem.syncNow.mockResolvedValueOnce({ ok: false, pulled: 0, unreadable: 2 });
      fireEvent.click(screen.getByRole('button', { name: 'Sync Now' }));
      await screen.findByRole('button', { name: 'Failed — try again' });
      await act(async () => {
        await vi.advanceTimersByTimeAsync(3_000);
      });
      expect([screen.getByRole('button').textContent, line()]).toEqual(['Sync Now', "Sync failed: 2 conversations on this device can't be read"]);
      fireEvent.click(screen.getByRole('button', { name: 'Sync Now' }));
      await screen.findByRole('button', { name: 'Synced' });
      expect(line()).toBeNull();
      expect(screen.getByText(/Last synced/)).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('settings helpers', () => {
  it.each([
    [true, true],
    [false, false],
    [{ granted: true }, true],
    [{ granted: 0 }, false],
    ['yes', false],
    [null, false],
  ])('isGranted(%j) is %s', (answer, granted) => {
    expect(isGranted(answer)).toBe(granted);
  });

  it('reads the stored locale, else the browser language outside the eleven too', () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('sv-SE');
    expect(storedLocale()).toBe('sv');
    localStorage.setItem('vora_locale', 'de');
    expect(storedLocale()).toBe('de');
  });
});
