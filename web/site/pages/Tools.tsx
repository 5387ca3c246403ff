import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { useTranslator, type Translator } from '../../shell/i18n';
import { SITE_PLATFORM_GLYPHS, TOOL_ICONS } from '../icons';
import { CTA_PILL_CLASS, INTRO_STYLE, PageHead } from './PageHead';

export const SITE_PLATFORMS = [
  { name: 'Web', note: 'platformNoInstall', glyph: 'globe', coming: false },
  { name: 'macOS', note: 'platformDesktopApp', glyph: 'apple', coming: false },
  { name: 'Windows', note: 'platformDesktopApp', glyph: 'windows', coming: false },
  { name: 'Linux', note: 'platformDesktopApp', glyph: 'linux', coming: false },
  { name: 'iOS', note: 'platformComingAppStore', glyph: 'apple', coming: true },
  { name: 'Android', note: 'platformComingPlayStore', glyph: 'android', coming: true },
] as const;

export const MODEL_CHIPS: readonly (readonly [string, string])[] = [
  ['Claude', 'Anthropic'],
  ['Gemini', 'Google'],
  ['GPT-4.1', 'OpenAI'],
  ['Grok 4 Fast', 'xAI'],
  ['Grok 3', 'xAI'],
  ['DeepSeek V4 Pro', 'DeepSeek'],
  ['Kimi K2.6', 'Moonshot'],
  ['Llama 3.3 · 70B', 'Meta'],
  ['Qwen 2.5 · 72B', 'Alibaba'],
  ['Mistral Small', 'Mistral'],
];

const tool = (id: string) => ({ name: `tool${id}Name`, desc: `tool${id}Desc` });

export const WEB_TOOLS = [
  'MemorySearch', 'Calendar', 'WebSearch', 'Documents', 'Email', 'MeetingPrep', 'Camera', 'FileAnalysis', 'FetchUrl',
  'YouTube', 'Weather', 'Stocks', 'Wikipedia', 'Translation', 'Reddit', 'HN', 'Location', 'Clipboard',
].map(tool);

export const DESKTOP_TOOLS = ['MeetingNotes', 'ScreenAwareness'].map(tool);

export const TOOL_INTEGRATIONS: readonly (readonly [string, string])[] = [
  ['Gmail + Drive', 'integGmailTagline'],
  ['Microsoft 365', 'integMicrosoftTagline'],
  ['Notion', 'integNotionTagline'],
  ['Slack', 'integSlackTagline'],
  ['Linear', 'integLinearTagline'],
  ['GitHub', 'integGithubTagline'],
  ['Todoist', 'integTodoistTagline'],
  ['Spotify', 'integSpotifyTagline'],
  ['Strava', 'integStravaTagline'],
];

export const PLANNED_INTEGRATIONS = ['Jira', 'Asana', 'HubSpot', 'Salesforce', 'Airtable', 'Figma', 'Zoom', 'Google Meet'];

export const MOBILE_FEATURES = [
  'HealthKit', 'Health Connect', 'Contacts', 'Messages', 'Siri / App Intents', 'Lock screen widget', 'Apple Watch', 'Android widgets',
];

function Section({ t, id, headline, body, children }: { t: Translator; id: string; headline: string; body: string; children: ReactNode }) {
  return (
    <section data-section={id} className="px-6 py-20">
      <div className="mx-auto max-w-5xl border-t border-white/10 pt-16">
        <h2 className="text-2xl font-light sm:text-3xl">{t(headline)}</h2>
        <p className="mt-4 max-w-2xl leading-relaxed text-white/55">{t(body)}</p>
        <div className="mt-10">{children}</div>
      </div>
    </section>
  );
}

const pill = 'rounded-full border border-white/10 px-4 py-1.5 text-sm';

/** The tools feature page at "/features/tools". */
export default function Tools() {
  const t = useTranslator('toolsPage');
  const title = `${t('eyebrow')} — Vora`;
  return (
    <main data-page="tools" className="min-h-full bg-black text-white">
      <PageHead title={title} description={t('subheadline')} path="/features/tools" ogTitle={title} ogDescription={t('subheadline')} />
      <section className="px-6 pb-20" style={INTRO_STYLE}>
        <div className="mx-auto max-w-5xl">
          <p className="text-xs uppercase tracking-[0.3em] text-white/40">{t('eyebrow')}</p>
          <h1 className="mt-4 text-4xl font-light sm:text-6xl">{t('headline')}</h1>
          <p className="mt-6 max-w-2xl text-lg text-white/60">{t('subheadline')}</p>
        </div>
      </section>

      <Section t={t} id="platforms" headline="platformsHeadline" body="platformsBody">
        <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 md:grid-cols-6">
          {SITE_PLATFORMS.map((p) => (
            <div
              key={p.name}
              data-platform={p.name}
              data-coming={p.coming ? 'true' : 'false'}
              className={`flex flex-col items-center rounded-2xl border border-white/10 p-4 text-center ${p.coming ? 'opacity-50' : ''}`}
            >
              <span className="text-white/80">{SITE_PLATFORM_GLYPHS[p.glyph]}</span>
              <span className="mt-3 text-sm font-medium">{p.name}</span>
              <span className="mt-1 text-xs text-white/40">{t(p.note)}</span>
            </div>
          ))}
        </div>
      </Section>

      <Section t={t} id="models" headline="modelsHeadline" body="modelsBody">
        <div className="flex flex-wrap gap-2">
          {MODEL_CHIPS.map(([label, maker]) => (
            <span key={label} data-model={label} className={`${pill} text-white`}>
              {label} <span className="ms-1 text-xs text-white/40">{maker}</span>
            </span>
          ))}
        </div>
      </Section>

      <Section t={t} id="web-tools" headline="webToolsHeadline" body="webToolsBody">
        <div className="grid grid-cols-1 gap-8 sm:grid-cols-2 lg:grid-cols-3">
          {WEB_TOOLS.map((item) => (
            <div key={item.name} data-tool={item.name}>
              <span className="text-white/70">{TOOL_ICONS[item.name]}</span>
              <h3 className="mt-3 text-base font-medium">{t(item.name)}</h3>
              <p className="mt-1 text-sm leading-relaxed text-white/50">{t(item.desc)}</p>
            </div>
          ))}
        </div>
      </Section>

      <Section t={t} id="desktop" headline="desktopHeadline" body="desktopBody">
        <div className="grid grid-cols-1 gap-8 sm:grid-cols-2">
          {DESKTOP_TOOLS.map((item) => (
            <div key={item.name} data-tool={item.name}>
              <span className="text-white/70">{TOOL_ICONS[item.name]}</span>
              <h3 className="mt-3 flex items-center gap-2 text-base font-medium">
                {t(item.name)}
                <span data-badge className="rounded border border-white/20 px-1.5 py-0.5 text-[10px] uppercase tracking-widest text-white/60">
                  {t('desktopBadge')}
                </span>
              </h3>
              <p className="mt-1 text-sm leading-relaxed text-white/50">{t(item.desc)}</p>
            </div>
          ))}
        </div>
      </Section>

      <Section t={t} id="integrations" headline="integrationsHeadline" body="integrationsBody">
        <div className="grid grid-cols-1 gap-6 sm:grid-cols-2 lg:grid-cols-3">
          {TOOL_INTEGRATIONS.map(([name, tagline]) => (
            <div key={name} data-integration={name}>
              <h3 className="text-base font-medium">{name}</h3>
              <p className="mt-1 text-sm text-white/50">{t(tagline)}</p>
            </div>
          ))}
        </div>
        <p className="mt-10 text-xs uppercase tracking-widest text-white/40">{t('comingSoon')}</p>
        <div className="mt-3 flex flex-wrap gap-2">
          {PLANNED_INTEGRATIONS.map((name) => (
            <span key={name} data-planned={name} className={`${pill} text-white/40`}>
              {name}
            </span>
          ))}
        </div>
      </Section>

      <Section t={t} id="mobile" headline="mobileHeadline" body="mobileBody">
        <div className="flex flex-wrap gap-2">
          {MOBILE_FEATURES.map((name) => (
            <span key={name} data-mobile={name} className={`${pill} text-white/40`}>
              {name}
            </span>
          ))}
        </div>
      </Section>

      <section className="px-6 pb-32 pt-12 text-center">
        <p className="text-xl font-light">{t('ctaBody')}</p>
        <Link to="/talk" className={`mt-6 ${CTA_PILL_CLASS}`}>
          {t('ctaLink')}
        </Link>
      </section>
    </main>
  );
}
