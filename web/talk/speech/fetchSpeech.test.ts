import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchSpeech } from './fetchSpeech';
import { json, scriptFetch } from '../../shell/api/test-fixtures';
import { storeTokens } from '../../shell/api/tokens';

describe('fetchSpeech', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.stubEnv('VORA_API_BASE', 'https://api.test');
  });
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
  });

  it('posts the text and language tag to /tts signed in and /tts-free signed out, answering the bytes', async () => {
    const seen = scriptFetch(() => new Response(new Uint8Array([82, 73, 70, 70]), { status: 200 }));
    await expect(fetchSpeech('Hallo.', 'de-DE')).resolves.toEqual(new Uint8Array([82, 73, 70, 70]));
    storeTokens('tok', 'r1');
    await fetchSpeech('Hi.', 'en-US');
    expect(seen.map((r) => [r.url, r.method, r.headers.authorization, r.body])).toEqual([
      ['https://api.test/tts-free', 'POST', undefined, '{"text":"Hallo.","languageTag":"de-DE"}'],
      ['https://api.test/tts', 'POST', 'Bearer tok', '{"text":"Hi.","languageTag":"en-US"}'],
    ]);
  });

  it.each([
    ['a failing status', () => json({ error: 'nope' }, 502), '[tts] fetch failed — 502'],
    ['an empty body', () => new Response(new Uint8Array(0), { status: 200 }), null],
    ['a network failure', () => new TypeError('offline'), '[tts] error:'],
  ])('%s gives null', async (_name, reply, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    scriptFetch(reply);
    await expect(fetchSpeech('Hi.', 'en-US')).resolves.toBeNull();
    if (warning) expect(String(warn.mock.calls[0]?.[0])).toBe(warning);
    else expect(warn).not.toHaveBeenCalled();
  });

  it('signed in, a rejected token does not fall back to the free endpoint', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    storeTokens('tok', 'r1');
    const seen = scriptFetch((req) => (req.url.endsWith('/auth/refresh') ? json({}, 401) : json({}, 401)));
    await expect(fetchSpeech('Hi.', 'en-US')).resolves.toBeNull();
    expect(seen.some((r) => r.url.endsWith('/tts-free'))).toBe(false);
  });
});
