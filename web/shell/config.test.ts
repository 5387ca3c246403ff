import { afterEach, describe, expect, it, vi } from 'vitest';
import { backendBase, DEV_API_BASE, loadServedConfig, partnerBase, resolveBackendBase } from './config';

describe('backend base', () => {
  afterEach(() => vi.unstubAllEnvs());

  it.each([
    ['http://127.0.0.1:8787', 'http://127.0.0.1:8787'],
    ['http://127.0.0.1:8787/', 'http://127.0.0.1:8787'],
    ['https://api.example.test/v1//', 'https://api.example.test/v1'],
    ['', ''],
  ])('normalises VORA_API_BASE %j to %j', (configured, expected) => {
    vi.stubEnv('VORA_API_BASE', configured);
    expect(backendBase()).toBe(expected);
  });

  it.each([
    [{ explicit: 'https://a.test/', dev: true, shell: true, production: 'https://p.test' }, 'https://a.test'],
    [{ explicit: '', dev: true, shell: true, production: 'https://p.test' }, DEV_API_BASE],
    [{ dev: false, shell: true, production: 'https://p.test/' }, 'https://p.test'],
    [{ dev: false, shell: true }, ''],
    [{ dev: false, shell: false, production: 'https://p.test' }, ''],
    [{ served: 'https://s.test/', explicit: 'https://a.test', dev: true, shell: false }, 'https://s.test'],
    [{ served: '', explicit: 'https://a.test', dev: false, shell: false }, ''],
  ])('picks the first rule that applies: %j', (inputs, expected) => {
    expect(resolveBackendBase(inputs)).toBe(expected);
  });

  it('reads the partner base from VORA_PARTNER_BASE', () => {
    vi.stubEnv('VORA_PARTNER_BASE', 'https://partner.test/');
    expect(partnerBase()).toBe('https://partner.test');
  });
});

describe('served configuration', () => {
  afterEach(async () => {
    vi.unstubAllEnvs();
    await loadServedConfig({ fetcher: (() => Promise.reject(new TypeError('reset'))) as typeof fetch });
  });

  const json = (body: unknown, status = 200) =>
    new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

  it.each<[string, () => Promise<Response>, string]>([
    ['names a backend', async () => json({ apiBase: 'https://other.test/api/' }), 'https://other.test/api'],
    ['names the own origin', async () => json({ apiBase: '' }), ''],
    ['is missing', async () => json({ detail: 'Not Found' }, 404), 'https://built.test'],
    ['is the HTML fallback page', async () => new Response('<!doctype html>', { headers: { 'content-type': 'text/html' } }), 'https://built.test'],
    ['names no apiBase', async () => json({ other: 1 }), 'https://built.test'],
    ['names a script address', async () => json({ apiBase: 'javascript:alert(1)' }), 'https://built.test'],
    ['names a non-string', async () => json({ apiBase: 42 }), 'https://built.test'],
    ['is not JSON', async () => new Response('{', { headers: { 'content-type': 'application/json' } }), 'https://built.test'],
    ['cannot be fetched', () => Promise.reject(new TypeError('Failed to fetch')), 'https://built.test'],
  ])('when /config.json %s', async (_, answer, expected) => {
    vi.stubEnv('VORA_API_BASE', 'https://built.test');
    const fetcher = vi.fn(answer);
    await loadServedConfig({ fetcher: fetcher as unknown as typeof fetch });
    expect(fetcher).toHaveBeenCalledWith('/config.json', expect.objectContaining({ cache: 'no-store' }));
    expect(backendBase()).toBe(expected);
  });

  it('gives up on a site that does not answer, keeping the build setting', async () => {
    vi.stubEnv('VORA_API_BASE', 'https://built.test');
    const fetcher = vi.fn(
      (_url: string, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(init.signal?.reason))),
    );
    await loadServedConfig({ timeoutMs: 20, fetcher: fetcher as unknown as typeof fetch });
    expect(backendBase()).toBe('https://built.test');
  });
});
