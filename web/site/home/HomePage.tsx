import { lazy, useEffect, useRef } from 'react';
import { Helmet } from 'react-helmet-async';
import { Link } from 'react-router';
import { useTranslator } from '../../shell/i18n';
import { getAbVariant, track, useAbVariant } from '../../shell/platform';
import { SITE_URL, OG_IMAGE } from '../config';
import { FEATURE_ICONS } from '../icons';
import { JsonLd } from '../JsonLd';
import { APP_SCHEMA, HOME_DESCRIPTION, HOME_TITLE, ORGANIZATION_SCHEMA, WEBSITE_SCHEMA } from '../schemas';
import { useReplacesShellHead } from '../shellHead';
import { DownloadGrid } from './DownloadGrid';

/** The particle body, a chunk of its own (shared with the talk page's). */
export const LazyParticleOrb = lazy(() => import('../../talk/particles'));

/**
 * The hero's particle body: the lattice, resting, stepped and drawn in a worker where the browser
 * allows it (a software rasteriser's frames would otherwise hold up the page while it forms).
 * Once its morph from the sphere is done it is drawn at most 30 times a second.
 */
export const HERO_BODY = { state: 'idle', shape: 'grid', particleCount: 5000, offThread: true } as const;

export const HERO_EXPERIMENT = 'hero';

export const HERO_COPY = {
  A: { line0: 'heroALine0', line1: 'heroALine1', subline: 'heroASubline', cta: 'heroACta' },
  B: { line0: 'heroBLine0', line1: 'heroBLine1', subline: 'heroBSubline', cta: 'heroBCta' },
} as const;
export type HeroVariant = keyof typeof HERO_COPY;

/** The hero fills the window below the navigation bar. */
const HERO_HEIGHT = 'calc(100dvh - var(--nav-bar-height))';

const isHeroVariant = (value: string): value is HeroVariant => Object.hasOwn(HERO_COPY, value);

/**
 * The visitor's hero variant. A stored value that names no variant (an old experiment, a hand
 * edit) is replaced by "A" in storage too, so the copy shown and the variant reported agree.
 */
export function heroVariant(stored: string): HeroVariant {
  if (isHeroVariant(stored)) return stored;
  try {
    localStorage.setItem(`vora_ab_${HERO_EXPERIMENT}`, 'A');
  } catch {
    // no storage: "A" for this render
  }
  return 'A';
}

/** The variant the impression reports: the stored one, as the copy on screen uses it. */
function reportedVariant(): HeroVariant {
  return heroVariant(getAbVariant(HERO_EXPERIMENT));
}

export function HomeHero() {
  const t = useTranslator('home');
  const variant = heroVariant(useAbVariant(HERO_EXPERIMENT));
  const copy = HERO_COPY[variant];
  const impressionSent = useRef(false);

  // The front end renders on the client only, so the first effect runs hydrated.
  useEffect(() => {
    if (impressionSent.current) return;
    impressionSent.current = true;
    track('ab_impression', { experiment: HERO_EXPERIMENT, variant: reportedVariant() });
  }, []);

  return (
    <section data-testid="home-hero" data-variant={variant} className="relative w-screen overflow-hidden bg-black" style={{ height: HERO_HEIGHT }}>
      <div className="absolute" style={{ top: '-22.5%', left: '-22.5%', width: '145%', height: '145%' }}>
        <LazyParticleOrb {...HERO_BODY} />
      </div>
      <div
        className="pointer-events-none absolute inset-0"
        style={{ background: 'radial-gradient(ellipse 70% 70% at 50% 50%, transparent 30%, rgba(0,0,0,0.75) 100%)' }}
      />
      <div className="relative z-10 flex h-full flex-col items-center justify-center px-6 text-center text-white">
        <h1 className="text-4xl font-light leading-tight tracking-tight sm:text-6xl">
          {t(copy.line0)}
          <br />
          {t(copy.line1)}
        </h1>
        <p className="mt-6 text-base text-white/60 sm:text-lg">{t(copy.subline)}</p>
        <Link
          to="/talk"
          data-testid="hero-cta"
          onClick={() => track('ab_cta_click', { experiment: HERO_EXPERIMENT, variant })}
          className="mt-10 rounded-full bg-white px-8 py-3 text-sm font-medium text-black transition-opacity hover:opacity-90"
        >
          {t(copy.cta)}
        </Link>
      </div>
    </section>
  );
}

const FEATURES = [
  { icon: 'speaks', headline: 'speaksHeadline', body: 'speaksBody' },
  { icon: 'remembers', headline: 'remembersHeadline', body: 'remembersBody' },
  { icon: 'acts', headline: 'actsHeadline', body: 'actsBody' },
  { icon: 'meetings', headline: 'meetingsHeadline', body: 'meetingsBody' },
] as const;

export function HomeFeatures() {
  const t = useTranslator('features');
  return (
    <section data-testid="home-features" className="bg-black px-6 py-24 text-white">
      <div className="mx-auto grid max-w-6xl grid-cols-1 gap-10 sm:grid-cols-2 md:grid-cols-4">
        {FEATURES.map((f) => (
          <div key={f.headline}>
            <span className="text-white/70">{FEATURE_ICONS[f.icon]}</span>
            <h3 className="mt-4 text-base font-medium">{t(f.headline)}</h3>
            <p className="mt-2 text-sm leading-relaxed text-white/50">{t(f.body)}</p>
          </div>
        ))}
      </div>
    </section>
  );
}

export function HomeDownload() {
  const t = useTranslator('download');
  return (
    <section data-testid="home-download" className="bg-black px-6 py-24 text-center text-white">
      <div className="mx-auto max-w-5xl">
        <h2 className="text-3xl font-light sm:text-4xl">{t('headline')}</h2>
        <p className="mt-4 text-white/50">{t('subheading')}</p>
        <div className="mt-10">
          <DownloadGrid />
        </div>
        <p className="mt-8 text-sm text-white/40" dir="ltr">
          Or{' '}
          <Link to="/talk" className="text-white/80 underline underline-offset-4 hover:text-white">
            use Vora in your browser
          </Link>{' '}
          — no install.
        </p>
      </div>
    </section>
  );
}

/** The landing page at "/" of the web deployment. */
export function HomePage() {
  useReplacesShellHead('all');
  return (
    <main data-page="home" className="overflow-x-hidden bg-black">
      <Helmet>
        <title>{HOME_TITLE}</title>
        <meta name="description" content={HOME_DESCRIPTION} />
        <link rel="canonical" href={`${SITE_URL}/`} />
        <meta property="og:type" content="website" />
        <meta property="og:site_name" content="Vora" />
        <meta property="og:title" content={HOME_TITLE} />
        <meta property="og:description" content={HOME_DESCRIPTION} />
        <meta property="og:image" content={OG_IMAGE} />
        <meta name="twitter:card" content="summary_large_image" />
        <meta name="twitter:title" content={HOME_TITLE} />
        <meta name="twitter:description" content={HOME_DESCRIPTION} />
      </Helmet>
      <JsonLd schema={[ORGANIZATION_SCHEMA, APP_SCHEMA, WEBSITE_SCHEMA]} />
      <HomeHero />
      <HomeFeatures />
      <HomeDownload />
    </main>
  );
}
