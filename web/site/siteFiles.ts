// The files at the site's root that crawlers and the mobile systems read, written by the build
// from the site settings (see the site-files plugin in vite.config.ts). Pure functions of the
// settings, so the tests read exactly what the build writes.

import type { SiteSettings } from './settings';

/** Slugs of the civic country dashboards, in the order of the navigation menu's country list. */
export const CIVIC_DASHBOARD_SLUGS = ['us', 'jm', 'tt', 'bb', 'gy', 'ag', 'gd', 'lc', 'vc'] as const;

/** The site's indexable pages, in sitemap order. */
export const SITEMAP_PATHS: readonly string[] = [
  '/',
  '/download',
  '/faq',
  '/features/memory',
  '/features/tools',
  '/legal/privacy',
  '/legal/terms',
  ...CIVIC_DASHBOARD_SLUGS.map((slug) => `/c/${slug}`),
];

const AI_CRAWLERS: readonly (readonly [string, readonly string[]])[] = [
  ['OpenAI', ['GPTBot', 'OAI-SearchBot', 'ChatGPT-User']],
  ['Anthropic', ['ClaudeBot', 'anthropic-ai', 'Claude-Web']],
  ['Perplexity', ['PerplexityBot', 'Perplexity-User']],
  ['Google (Gemini / AI Overviews training + grounding)', ['Google-Extended']],
  ['Apple Intelligence', ['Applebot-Extended']],
  ['Amazon', ['Amazonbot']],
  ['Common Crawl (training corpus many models are built on)', ['CCBot']],
  ['Cohere', ['cohere-ai']],
  ['ByteDance', ['Bytespider']],
  ['Diffbot', ['Diffbot']],
  ['Timpi', ['Timpibot']],
];

export function robotsTxt(s: SiteSettings): string {
  const lines = [
    'User-agent: *',
    'Allow: /',
    '',
    '# AI search and answer-engine crawlers are allowed explicitly, so that the content of this',
    '# site is never blocked for them by accident. A crawler follows the most specific group that',
    '# names it, so the named groups below take precedence over the wildcard group above.',
  ];
  for (const [operator, agents] of AI_CRAWLERS) {
    lines.push('', `# ${operator}`);
    for (const agent of agents) lines.push(`User-agent: ${agent}`, 'Allow: /');
  }
  lines.push('', `Sitemap: ${s.SITE_URL}/sitemap.xml`);
  return `${lines.join('\n')}\n`;
}

/** Escapes text for XML and HTML content and attribute values. */
export function escapeMarkup(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

export function sitemapXml(s: SiteSettings): string {
  const urls = SITEMAP_PATHS.map((p) => `  <url>\n    <loc>${escapeMarkup(s.SITE_URL + p)}</loc>\n  </url>`);
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">',
    ...urls,
    '</urlset>',
    '',
  ].join('\n');
}

const LLMS_PAGES: readonly (readonly [string, string, string])[] = [
  ['Home', '/', 'What Vora is — a voice-first AI companion with memory that grows over time.'],
  [
    'Memory',
    '/features/memory',
    "How Vora's memory works — a searchable knowledge graph, semantic recall, and intent that persists across months.",
  ],
  [
    'Tools',
    '/features/tools',
    'What Vora can do — built-in tools (web search, documents, email, weather, camera, file analysis) and app integrations, across web, desktop, and mobile.',
  ],
  ['Download', '/download', 'Get the native desktop app for macOS, Windows, and Linux, or open Vora in the browser.'],
  ['FAQ', '/faq', 'Common questions about what Vora is, how its memory works, which platforms it runs on, and how it handles privacy.'],
  ['Privacy Policy', '/legal/privacy', 'What data Vora collects, how it is used and stored, sub-processors, and your rights.'],
  ['Terms of Service', '/legal/terms', 'The terms that govern your use of Vora.'],
];

export function llmsTxt(s: SiteSettings): string {
  return [
    '# Vora',
    '',
    '> Vora is a voice-first AI companion that listens, sees, and understands your world. It has persistent memory that grows over time — building a connected graph of the people, projects, and goals you mention rather than a flat chat log — and it acts on your behalf with built-in tools and integrations. Vora is represented by a living particle body and runs natively on macOS, Windows, Linux, and the web, with iOS and Android coming soon.',
    '',
    `Vora is made by ${s.COMPANY_LEGAL_NAME}. It lets you choose among leading AI models (Claude, Gemini, GPT, Grok, and others) with the same memory and tools on every platform. Vora does not use your conversations or memory to train models, and you can delete all of your data at any time.`,
    '',
    '## Pages',
    '',
    ...LLMS_PAGES.map(([label, p, description]) => `- [${label}](${s.SITE_URL}${p}): ${description}`),
    '',
  ].join('\n');
}

export function appleAppSiteAssociation(s: SiteSettings): string {
  return `${JSON.stringify(
    {
      applinks: {
        details: [
          {
            appIDs: [s.IOS_APP_ID],
            components: [{ '/': '/auth/callback', comment: 'Magic-link sign-in: open the Vora app instead of Safari' }],
          },
        ],
      },
      webcredentials: { apps: [s.IOS_APP_ID] },
    },
    null,
    2,
  )}\n`;
}

export function assetLinksJson(s: SiteSettings): string {
  return `${JSON.stringify(
    [
      {
        relation: ['delegate_permission/common.handle_all_urls'],
        target: {
          namespace: 'android_app',
          package_name: s.ANDROID_PACKAGE,
          sha256_cert_fingerprints: [s.ANDROID_CERT_SHA256],
        },
      },
    ],
    null,
    2,
  )}\n`;
}

/** The SMS messaging program's public description: a standalone page with no script. */
export function smsConsentHtml(s: SiteSettings): string {
  const company = escapeMarkup(s.COMPANY_LEGAL_NAME);
  const site = escapeMarkup(s.SITE_URL);
  const host = escapeMarkup(new URL(s.SITE_URL).host);
  const support = escapeMarkup(s.SUPPORT_EMAIL);
  return `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>SMS Notifications &amp; Consent — ${company}</title>
    <meta name="robots" content="noindex" />
    <style>
      body { margin: 0; background: #fff; color: #111; font-family: system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; font-size: 16px; line-height: 1.6; }
      main { max-width: 760px; margin: 0 auto; padding: 48px 24px; }
      h1 { font-size: 28px; line-height: 1.25; margin: 0 0 4px; }
      h2 { font-size: 20px; margin: 32px 0 8px; }
      .byline { color: #555; margin: 0 0 24px; }
      blockquote { margin: 16px 0; padding: 12px 16px; background: #f4f6fb; border-left: 4px solid #3b5bdb; }
      ul.samples { list-style: none; padding: 0; font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; font-size: 14px; }
      ul.samples li { background: #f6f6f6; border-radius: 6px; padding: 10px 12px; margin: 8px 0; }
      footer { margin-top: 48px; padding-top: 16px; border-top: 1px solid #ddd; color: #555; font-size: 14px; }
      a { color: #3b5bdb; }
    </style>
  </head>
  <body>
    <main>
      <h1>SMS Notifications &amp; Consent</h1>
      <p class="byline">Vora — operated by <strong>${company}</strong></p>

      <p>Vora, operated by ${company}, sends SMS text messages to users who provide their mobile phone number: one-time passcodes that verify their identity and, only when a user turns them on, proactive reminders and account notifications. This page describes the messaging program, how users consent to it and how they opt out. It is public so that it can be reviewed without signing in.</p>

      <h2>What messages we send</h2>
      <ul>
        <li><strong>Account verification (one-time passcodes):</strong> a numeric code sent when you sign in or verify your phone number. This is the primary use of SMS.</li>
        <li><strong>Proactive notifications (opt-in):</strong> reminders and account notifications that you have asked Vora to send you.</li>
      </ul>
      <p>All messages are transactional and related to your account. We do not send marketing messages unrelated to your account.</p>

      <h2>How users opt in (consent)</h2>
      <p>Users opt in inside the app, on the web at <strong>${host}</strong>, in the Vora desktop apps, and in the Vora iOS app once it is available. Entering a mobile number to verify your account is consent to receive one-time passcodes at that number.</p>
      <p>Proactive notifications are off by default. They require a separate, explicit opt-in through an “SMS notifications” switch that starts unchecked and shows this consent text:</p>
      <blockquote>I agree to receive recurring SMS reminders and account notifications from Vora. Message frequency varies. Message and data rates may apply. Reply STOP to opt out at any time, HELP for help.</blockquote>
      <p>Consent is recorded with a timestamp before any proactive message is sent. Opting in to SMS is not a condition of using Vora. Your mobile number and SMS opt-in are never shared with or sold to third parties for their marketing purposes.</p>

      <h2>Sample messages</h2>
      <ul class="samples">
        <li>Vora: Your verification code is 482913. It expires in 10 minutes. Do not share this code with anyone. Reply STOP to opt out.</li>
        <li>Vora: Reminder — you asked me to follow up on your investor email today. Open the app to continue. Reply STOP to opt out, HELP for help.</li>
        <li>Vora: Your weekly summary is ready in the app. Message and data rates may apply. Reply STOP to opt out, HELP for help.</li>
      </ul>

      <h2>Message frequency</h2>
      <p>One-time passcodes are sent only when you request them. Proactive notifications are sent only if you have enabled them; their frequency varies with your reminders and account activity.</p>

      <h2>Opt out &amp; help</h2>
      <p>Reply <strong>STOP</strong> at any time to unsubscribe. You will receive one confirmation message and no further messages after that. Reply <strong>HELP</strong> for assistance. <strong>Message and data rates may apply.</strong></p>

      <h2>Privacy</h2>
      <p>See our <a href="${site}/legal/privacy">Privacy Policy</a> and <a href="${site}/legal/terms">Terms of Service</a>. Your mobile number and SMS opt-in are never shared with or sold to third parties for their marketing purposes.</p>

      <footer>${company} · Questions about this messaging program: <a href="mailto:${support}">${support}</a></footer>
    </main>
  </body>
</html>
`;
}

/** Every generated file: path below the site root -> contents. */
export function siteFiles(s: SiteSettings): Record<string, string> {
  return {
    'robots.txt': robotsTxt(s),
    'sitemap.xml': sitemapXml(s),
    'llms.txt': llmsTxt(s),
    '.well-known/apple-app-site-association': appleAppSiteAssociation(s),
    '.well-known/assetlinks.json': assetLinksJson(s),
    'sms-consent.html': smsConsentHtml(s),
  };
}
