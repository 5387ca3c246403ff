import { afterEach, describe, expect, it, vi } from 'vitest';
import { backendBase } from './config';

describe('backendBase', () => {
  afterEach(() => vi.unstubAllEnvs());

  it.each([
    ['http://127.0.0.1:8787', 'http://127.0.0.1:8787'],
    ['http://127.0.0.1:8787/', 'http://127.0.0.1:8787'],
    ['https://api.example.test/v1//', 'https://api.example.test/v1'],
    ['', ''],
  ])('normalises %j to %j', (configured, expected) => {
    vi.stubEnv('VORA_API_BASE', configured);
    expect(backendBase()).toBe(expected);
  });
});
