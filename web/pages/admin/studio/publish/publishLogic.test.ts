import { describe, expect, it, vi } from 'vitest';
import {
  captionFor,
  confirmKind,
  destinationLinkToSave,
  foldHint,
  isHttpUrl,
  postOrRepost,
  postUrlFrom,
} from './publishLogic';

describe('publish rules', () => {
  it.each([
    ['https://cdn.example.com/v.mp4', true],
    ['http://example.com/a', true],
    ['HTTPS://example.com', true],
    ['javascript:alert(1)', false],
    ['data:text/html,hi', false],
    ['/local/runner/out.mp4', false],
    ['file:///tmp/v.mp4', false],
    ['https://', false],
    ['', false],
  ])('%s is a web address: %s', (url, ok) => {
    expect(isHttpUrl(url)).toBe(ok);
  });

  it('takes the edit (even empty), then the written caption, the title, the script', () => {
    const v = { id: 'v1', title: 'T', script: 'S', postCaptions: { facebook: 'FB caption' } };
    expect(captionFor(v, 'facebook', {})).toBe('FB caption');
    expect(captionFor(v, 'tiktok', {})).toBe('T');
    expect(captionFor({ id: 'v1', script: 'S' }, 'tiktok', {})).toBe('S');
    expect(captionFor(v, 'facebook', { 'v1:facebook': '' })).toBe('');
  });

  it.each([
    [100, 24, 125, false],
    [101, 24, 126, true],
  ])('a caption of %i with a link of %i totals %i (tight: %s)', (c, l, total, tight) => {
    expect(foldHint('x'.repeat(c), `https://${'a'.repeat(l - 8)}`)).toEqual({ total, tight });
  });

  it('a link of blanks counts as none and is saved as ""', () => {
    expect(foldHint('caption', '   ')).toBeNull();
    expect(destinationLinkToSave('   ')).toEqual({ ok: true, value: '' });
    expect(destinationLinkToSave(' https://vora.app/get ')).toEqual({ ok: true, value: 'https://vora.app/get' });
    expect(destinationLinkToSave('javascript:alert(1)')).toEqual({ ok: false });
  });

  it('asks the question that fits the platform and whether it is live', () => {
    const live = { platforms: ['instagram', 'facebook'] };
    expect(confirmKind(undefined, 'tiktok')).toBe('confirmPost');
    expect(confirmKind(live, 'instagram')).toBe('confirmRepublishCantDelete');
    expect(confirmKind(live, 'facebook')).toBe('confirmRepublish');
  });

  it('links only web addresses from the posting service', () => {
    const data = (postUrl: string) => ({ ayrshare: { postIds: [{ platform: 'facebook', postUrl }] } });
    expect(postUrlFrom(data('https://fb.example/p/1'), 'facebook')).toBe('https://fb.example/p/1');
    expect(postUrlFrom(data('javascript:alert(1)'), 'facebook')).toBeUndefined();
    expect(postUrlFrom(data('https://fb.example/p/1'), 'tiktok')).toBeUndefined();
    expect(postUrlFrom('plain text', 'facebook')).toBeUndefined();
  });
});

describe('re-posting', () => {
  const live = { platforms: ['instagram'], postIds: [{ platform: 'instagram', id: 'ig1', ayrshareId: 'ay-old' }] };

  it('forgets the old post only after the new one is live', async () => {
    const order: string[] = [];
    const forget = vi.fn(async (ids: string[]) => void order.push(`forget ${ids.join(',')}`));
    const publish = vi.fn(async () => (order.push('publish'), { ok: true, status: 200 }));
    await postOrRepost(live, 'instagram', { publish, forget });
    expect(order).toEqual(['publish', 'forget ay-old']);
  });

  it('keeps the old post tracked when the re-post fails, and forgets nothing on a first post', async () => {
    const forget = vi.fn(async () => {});
    const failed = await postOrRepost(live, 'instagram', { publish: async () => ({ ok: false, status: 502 }), forget });
    expect(failed.status).toBe(502);
    await postOrRepost(live, 'tiktok', { publish: async () => ({ ok: true, status: 200 }), forget });
    expect(forget).not.toHaveBeenCalled();
  });
});
