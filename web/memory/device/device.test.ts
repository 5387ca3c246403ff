import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, uninstallFakeBridge } from '../../shell/bridge/fake';
import { getSessionId, resetSessionIdCache } from '../../shell/platform/telemetry';

type Device = typeof import('.');
let device: Device;

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  vi.resetModules();
  device = await import('.');
});
afterEach(() => {
  vi.unstubAllGlobals();
  uninstallFakeBridge();
});

describe('the fingerprint', () => {
  it('joins nine facts, keeps an empty canvas fact in place, and is stable for unchanged facts', async () => {
    // jsdom draws no canvas, so the ninth fact is empty.
    const joined = device.fingerprintFacts();
    expect(joined.split('|')).toHaveLength(9);
    expect(joined.startsWith('web|')).toBe(true);
    expect(joined.endsWith('|')).toBe(true);
    const first = await device.computeFingerprint();
    expect(first).toMatch(/^fp-[0-9a-f]{32}$/);
    expect(await device.computeFingerprint()).toBe(first);

    const real = Intl.DateTimeFormat;
    vi.spyOn(Intl, 'DateTimeFormat').mockImplementation(
      () => ({ resolvedOptions: () => ({ ...new real().resolvedOptions(), timeZone: 'Pacific/Chatham' }) }) as Intl.DateTimeFormat,
    );
    expect(await device.computeFingerprint()).not.toBe(first);
  });

  it('names the desktop host with its own first fact', () => {
    installFakeBridge();
    expect(device.fingerprintFacts().startsWith(`${device.DESKTOP_DEPLOYMENT_WORD}|`)).toBe(true);
  });

  it('falls back to an unsigned 8-digit hash without a digest', async () => {
    expect(device.fallbackHash('')).toBe('00001505');
    expect(device.fallbackHash('a')).toBe('0002b5c4');
    expect(device.fallbackHash('Vora 🔮'.repeat(1000))).toMatch(/^[0-9a-f]{8}$/);
    vi.stubGlobal('crypto', { getRandomValues: crypto.getRandomValues.bind(crypto) });
    expect(await device.computeFingerprint()).toBe(`fp-${device.fallbackHash(device.fingerprintFacts())}`);
  });
});

describe('the device id', () => {
  it('is the "web-" id until a fingerprint exists, then the fingerprint', async () => {
    const fallback = device.getDeviceId();
    expect(fallback).toMatch(/^web-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(device.getDeviceId()).toBe(fallback);
    expect(localStorage.getItem('vora_device_id')).toBe(fallback);

    localStorage.setItem('vora_device_fingerprint', 'fp-from-an-earlier-launch');
    expect(device.getDeviceId()).toBe('fp-from-an-earlier-launch');

    const fingerprint = await device.refreshFingerprint();
    expect(device.getDeviceId()).toBe(fingerprint);
    expect(localStorage.getItem('vora_device_fingerprint')).toBe(fingerprint);
    expect(localStorage.getItem('vora_device_id')).toBe(fallback);
    // The page's own fingerprint wins over what storage says now.
    localStorage.setItem('vora_device_fingerprint', 'fp-other');
    expect(device.getDeviceId()).toBe(fingerprint);
  });

  it('is "" without local storage', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(device.getDeviceId()).toBe('');
  });
});

describe('the chat session id', () => {
  it('is the tab session id that telemetry uses, and a new tab gets a new one', () => {
    resetSessionIdCache();
    const id = device.storageSessionId();
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(getSessionId()).toBe(id);
    expect(device.storageSessionId()).toBe(id);
    sessionStorage.clear();
    expect(device.storageSessionId()).not.toBe(id);
  });
});
