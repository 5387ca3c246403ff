import { describe, expect, it } from 'vitest';
import { CIVIC_COUNTRIES } from '../shell/nav/civicCountries';
import { DEFAULT_SITE_SETTINGS, releaseProblems, siteSettingsFrom, type SiteSettings } from './settings';
import { CIVIC_DASHBOARD_SLUGS, escapeMarkup, siteFiles } from './siteFiles';
import { siteFilesPlugin, siteFileType } from './sitePlugin';

const settings: SiteSettings = siteSettingsFrom({
  VORA_SITE_URL: 'https://site.test/',
  VORA_COMPANY_LEGAL_NAME: 'Acme & <Sons> Ltd',
  VORA_SUPPORT_EMAIL: 'help@site.test',
  VORA_IOS_APP_ID: 'TEAM123.test.app',
  VORA_ANDROID_PACKAGE: 'test.app',
});
const files = siteFiles(settings);

describe('site settings', () => {
  it('takes the build variables, trims trailing slashes, and lets the store addresses be set empty', () => {
    expect(settings.SITE_URL).toBe('https://site.test');
    expect(settings.PRIVACY_EMAIL).toBe(DEFAULT_SITE_SETTINGS.PRIVACY_EMAIL);
    const stores = siteSettingsFrom({ VORA_APP_STORE_URL: 'https://apps.test/vora', VORA_PLAY_STORE_URL: '', VORA_SITE_URL: ' ' });
    expect(stores.APP_STORE_URL).toBe('https://apps.test/vora');
    expect(stores.PLAY_STORE_URL).toBe('');
    expect(stores.SITE_URL).toBe(DEFAULT_SITE_SETTINGS.SITE_URL);
  });

  it('a release refuses the placeholder fingerprint, a plain-http origin and a broken mailbox', () => {
    const good = { ...settings, ANDROID_CERT_SHA256: Array(32).fill('AB').join(':') };
    expect(releaseProblems(good)).toEqual([]);
    expect(releaseProblems(settings).join('\n')).toMatch(/VORA_ANDROID_CERT_SHA256/);
    expect(releaseProblems({ ...good, ANDROID_CERT_SHA256: 'AB:CD' })).toHaveLength(1);
    expect(releaseProblems({ ...good, SITE_URL: 'http://site.test' }).join()).toMatch(/VORA_SITE_URL/);
    expect(releaseProblems({ ...good, SUPPORT_EMAIL: 'x"><script>' }).join()).toMatch(/VORA_SUPPORT_EMAIL/);
  });
});

describe('the build step', () => {
  type Hooks = { buildStart: (this: unknown) => void; generateBundle: (this: unknown) => void };
  const run = (env: Record<string, string>) => {
    const plugin = siteFilesPlugin(env) as unknown as Hooks;
    const emitted: Record<string, string> = {};
    const context = {
      error: (message: string) => {
        throw new Error(message);
      },
      emitFile: (file: { fileName: string; source: string }) => {
        emitted[file.fileName] = file.source;
      },
    };
    plugin.buildStart.call(context);
    plugin.generateBundle.call(context);
    return emitted;
  };
  const fingerprint = Array(32).fill('0F').join(':');

  it('writes every site file; a development build keeps the placeholder fingerprint', () => {
    const emitted = run({});
    expect(Object.keys(emitted).sort()).toEqual(
      ['.well-known/apple-app-site-association', '.well-known/assetlinks.json', 'llms.txt', 'robots.txt', 'sitemap.xml', 'sms-consent.html'],
    );
    expect(emitted['.well-known/assetlinks.json']).toContain('REPLACE_WITH_RELEASE_SIGNING_CERT_SHA256');
  });

  it('a release build fails on the placeholder fingerprint and passes with a real one', () => {
    expect(() => run({ VORA_RELEASE: '1' })).toThrow(/release build refused[\s\S]*VORA_ANDROID_CERT_SHA256/);
    const emitted = run({ VORA_RELEASE: '1', VORA_ANDROID_CERT_SHA256: fingerprint });
    expect(JSON.parse(emitted['.well-known/assetlinks.json']!)[0].target.sha256_cert_fingerprints).toEqual([fingerprint]);
  });

  it('names a media type for each file, JSON for the extension-less association file', () => {
    expect(siteFileType('.well-known/apple-app-site-association')).toBe('application/json');
    expect(siteFileType('sitemap.xml')).toMatch(/^application\/xml/);
    expect(siteFileType('robots.txt')).toMatch(/^text\/plain/);
  });
});

describe('site files', () => {
  it('robots.txt allows everything to everyone, names each AI crawler in order, and ends with the sitemap', () => {
    const lines = files['robots.txt']!.trimEnd().split('\n');
    expect(lines.slice(0, 2)).toEqual(['User-agent: *', 'Allow: /']);
    expect(lines.filter((l) => l.startsWith('Disallow'))).toEqual([]);
    const agents = lines.filter((l) => l.startsWith('User-agent: ')).map((l) => l.slice(12));
    expect(agents).toEqual([
      '*', 'GPTBot', 'OAI-SearchBot', 'ChatGPT-User', 'ClaudeBot', 'anthropic-ai', 'Claude-Web', 'PerplexityBot', 'Perplexity-User',
      'Google-Extended', 'Applebot-Extended', 'Amazonbot', 'CCBot', 'cohere-ai', 'Bytespider', 'Diffbot', 'Timpibot',
    ]);
    // every agent line is followed by its Allow line
    lines.forEach((l, i) => l.startsWith('User-agent') && expect(lines[i + 1]).toBe('Allow: /'));
    expect(lines.at(-1)).toBe('Sitemap: https://site.test/sitemap.xml');
  });

  it('sitemap.xml parses and lists the 16 pages in order, with loc elements only', () => {
    const xml = files['sitemap.xml']!;
    expect(xml.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n')).toBe(true);
    const doc = new DOMParser().parseFromString(xml, 'application/xml');
    expect(doc.getElementsByTagName('parsererror')).toHaveLength(0);
    const root = doc.documentElement;
    expect([root.localName, root.namespaceURI]).toEqual(['urlset', 'http://www.sitemaps.org/schemas/sitemap/0.9']);
    const urls = [...root.children];
    expect(urls.every((u) => u.localName === 'url' && u.children.length === 1 && u.children[0]!.localName === 'loc')).toBe(true);
    expect(urls.map((u) => u.children[0]!.textContent)).toEqual([
      '/', '/download', '/faq', '/features/memory', '/features/tools', '/legal/privacy', '/legal/terms',
      '/c/us', '/c/jm', '/c/tt', '/c/bb', '/c/gy', '/c/ag', '/c/gd', '/c/lc', '/c/vc',
    ].map((p) => `https://site.test${p}`));
    expect(files['sitemap.xml']).not.toMatch(/lastmod|changefreq|priority|support|sms-consent/);
  });

  it('the sitemap follows the civic countries of the navigation menu', () => {
    expect([...CIVIC_DASHBOARD_SLUGS]).toEqual(CIVIC_COUNTRIES.map((c) => c.slug));
  });

  it('llms.txt: title, summary, company paragraph and the seven page links on the site origin', () => {
    const text = files['llms.txt']!;
    expect(text.startsWith('# Vora\n\n> Vora is a voice-first AI companion')).toBe(true);
    expect(text).toContain('Vora is made by Acme & <Sons> Ltd.');
    expect(text).toMatch(/you can delete all of your data at any time\.\n\n## Pages\n/);
    const links = [...text.matchAll(/^- \[([^\]]+)\]\(([^)]+)\): .+$/gm)].map((m) => [m[1], m[2]]);
    expect(links).toEqual([
      ['Home', 'https://site.test/'],
      ['Memory', 'https://site.test/features/memory'],
      ['Tools', 'https://site.test/features/tools'],
      ['Download', 'https://site.test/download'],
      ['FAQ', 'https://site.test/faq'],
      ['Privacy Policy', 'https://site.test/legal/privacy'],
      ['Terms of Service', 'https://site.test/legal/terms'],
    ]);
  });

  it('the app association files tie the sign-in path and credentials to the apps', () => {
    expect(JSON.parse(files['.well-known/apple-app-site-association']!)).toEqual({
      applinks: {
        details: [
          {
            appIDs: ['TEAM123.test.app'],
            components: [{ '/': '/auth/callback', comment: 'Magic-link sign-in: open the Vora app instead of Safari' }],
          },
        ],
      },
      webcredentials: { apps: ['TEAM123.test.app'] },
    });
    expect(JSON.parse(files['.well-known/assetlinks.json']!)).toEqual([
      {
        relation: ['delegate_permission/common.handle_all_urls'],
        target: { namespace: 'android_app', package_name: 'test.app', sha256_cert_fingerprints: ['REPLACE_WITH_RELEASE_SIGNING_CERT_SHA256'] },
      },
    ]);
  });

  it('the SMS consent page has no script, is noindex, and carries the settings escaped', () => {
    const html = files['sms-consent.html']!;
    expect(html).not.toMatch(/<script|\son[a-z]+=|javascript:/i);
    expect(html).toContain('<meta name="robots" content="noindex" />');
    expect(html).toContain('<title>SMS Notifications &amp; Consent — Acme &amp; &lt;Sons&gt; Ltd</title>');
    expect(html).toContain('<a href="https://site.test/legal/privacy">');
    expect(html).toContain('<a href="https://site.test/legal/terms">');
    expect(html).toContain('<a href="mailto:help@site.test">help@site.test</a>');
    expect(html).toContain('<strong>site.test</strong>');
    expect(html).toContain(
      'I agree to receive recurring SMS reminders and account notifications from Vora. Message frequency varies. Message and data rates may apply. Reply STOP to opt out at any time, HELP for help.',
    );
    expect(escapeMarkup(`"'<&>`)).toBe('&quot;&#39;&lt;&amp;&gt;');
  });
});

