// @vitest-environment node
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { describe, expect, it } from 'vitest';

const source = readFileSync(path.resolve(import.meta.dirname, '../public/sw.js'), 'utf8');

interface FakeClient {
  url: string;
  focused: boolean;
  focus(): Promise<FakeClient>;
}

/** Loads sw.js into a fake worker scope and returns a way to fire its events. */
function loadWorker(clientUrls: string[] = []) {
  const listeners: Record<string, (event: unknown) => void> = {};
  const shown: Array<{ title: string; options: Record<string, unknown> }> = [];
  const opened: string[] = [];
  const clients = clientUrls.map((url) => {
    const client: FakeClient = {
      url,
      focused: false,
      focus() {
        client.focused = true;
        return Promise.resolve(client);
      },
    };
    return client;
  });
  let matchOptions: unknown;
  const self = {
    addEventListener: (type: string, fn: (event: unknown) => void) => (listeners[type] = fn),
    registration: {
      showNotification: (title: string, options: Record<string, unknown>) => {
        shown.push({ title, options });
        return Promise.resolve();
      },
    },
    clients: {
      matchAll: (options: unknown) => {
        matchOptions = options;
        return Promise.resolve(clients);
      },
      openWindow: (url: string) => {
        opened.push(url);
        return Promise.resolve(null);
      },
    },
  };
  vm.runInNewContext(source, { self });

  async function fire(type: string, event: Record<string, unknown>) {
    let lifetime: Promise<unknown> | undefined;
    listeners[type]!({ ...event, waitUntil: (p: Promise<unknown>) => (lifetime = p) });
    expect(lifetime, 'the event lifetime is extended').toBeDefined();
    await lifetime;
  }
  const push = (data?: string) =>
    fire('push', { data: data === undefined ? null : { text: () => data } });
  const click = (url?: string) => {
    const notification = {
      data: url === undefined ? {} : { url },
      closed: false,
      close() {
        notification.closed = true;
      },
    };
    return fire('notificationclick', { notification }).then(() => notification);
  };
  return { shown, opened, clients, push, click, matchOptions: () => matchOptions };
}

describe('service worker push', () => {
  it.each([
    ['no data', undefined, { title: 'Vora', body: '', url: '/talk' }],
    ['a full payload', '{"title":"Hi","body":"There","url":"/documents/1"}', { title: 'Hi', body: 'There', url: '/documents/1' }],
    ['an empty title', '{"title":"","body":"b"}', { title: '', body: 'b', url: '/talk' }],
    ['null members', '{"title":null,"body":null,"url":null}', { title: 'Vora', body: '', url: '/talk' }],
    ['text that is not JSON', 'Your reply is ready <b>now</b>', { title: 'Vora', body: 'Your reply is ready <b>now</b>', url: '/talk' }],
  ])('%s', async (_name, data, expected) => {
    const worker = loadWorker();
    await worker.push(data);
    expect(worker.shown).toHaveLength(1);
    const { title, options } = worker.shown[0]!;
    expect(title).toBe(expected.title);
    expect(options).toMatchObject({
      body: expected.body,
      icon: '/vora-logo.svg',
      badge: '/vora-logo.svg',
      tag: 'vora-response',
      renotify: true,
    });
    expect(options.data).toEqual({ url: expected.url });
  });

  it('two pushes share one tag, so the second replaces the first and alerts again', async () => {
    const worker = loadWorker();
    await worker.push('{"body":"one"}');
    await worker.push('{"body":"two"}');
    expect(worker.shown.map((n) => [n.options.tag, n.options.renotify])).toEqual([
      ['vora-response', true],
      ['vora-response', true],
    ]);
  });
});

describe('service worker notification click', () => {
  it('focuses an open talk page without navigating it', async () => {
    const worker = loadWorker(['https://app/documents', 'https://app/talk']);
    const notification = await worker.click('/documents/9');
    expect(notification.closed).toBe(true);
    expect(worker.clients.map((c) => c.focused)).toEqual([false, true]);
    expect(worker.clients[1]!.url).toBe('https://app/talk');
    expect(worker.opened).toEqual([]);
    expect(worker.matchOptions()).toEqual({ type: 'window', includeUncontrolled: true });
  });

  it.each([
    ['its url', '/documents/9', '/documents/9'],
    ['/talk without a url', undefined, '/talk'],
  ])('opens a new window at %s when no talk page is open', async (_name, url, expected) => {
    const worker = loadWorker(['https://app/account']);
    await worker.click(url);
    expect(worker.opened).toEqual([expected]);
  });
});
