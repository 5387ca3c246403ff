import { afterEach, describe, expect, it, vi } from 'vitest';
import { backendBase, DEV_API_BASE, partnerBase, resolveBackendBase } from './config';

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
  ])('picks the first rule that applies: %j', (inputs, expected) => {
    expect(resolveBackendBase(inputs)).toBe(expected);
  });

  it('reads the partner base from VORA_PARTNER_BASE', () => {
    vi.stubEnv('VORA_PARTNER_BASE', 'https://partner.test/');
    expect(partnerBase()).toBe('https://partner.test');
  });
});
