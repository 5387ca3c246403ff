import { Link } from 'react-router';
import { useTranslator } from '../../shell/i18n';
import { CTA_PILL_CLASS, INTRO_STYLE, PageHead } from './PageHead';

function GraphDrawing() {
  return (
    <svg width="300" height="200" viewBox="0 0 300 200" aria-hidden="true" className="mx-auto max-w-full">
      <g stroke="rgba(255,255,255,0.12)" strokeWidth="1">
        <line x1="70" y1="50" x2="230" y2="40" />
        <line x1="60" y1="160" x2="240" y2="150" />
      </g>
      <g stroke="rgba(255,255,255,0.35)" strokeWidth="1.2">
        <line x1="150" y1="100" x2="70" y2="50" />
        <line x1="150" y1="100" x2="230" y2="40" />
        <line x1="150" y1="100" x2="60" y2="160" />
        <line x1="150" y1="100" x2="240" y2="150" />
      </g>
      <g fill="rgba(255,255,255,0.45)">
        <circle cx="70" cy="50" r="7" />
        <circle cx="230" cy="40" r="6" />
        <circle cx="60" cy="160" r="6" />
        <circle cx="240" cy="150" r="7" />
      </g>
      <circle cx="150" cy="100" r="13" fill="#fff" />
    </svg>
  );
}

function TimelineDrawing() {
  return (
    <svg width="300" height="160" viewBox="0 0 300 160" aria-hidden="true" className="mx-auto max-w-full">
      <line x1="20" y1="110" x2="280" y2="110" stroke="rgba(255,255,255,0.12)" strokeWidth="1" />
      <path d="M40 110 Q150 40 260 110" fill="none" stroke="rgba(255,255,255,0.35)" strokeWidth="1.2" strokeDasharray="4 5" />
      <g fill="rgba(255,255,255,0.45)">
        <circle cx="40" cy="110" r="5" />
        <circle cx="110" cy="110" r="5" />
        <circle cx="180" cy="110" r="5" />
      </g>
      <line x1="260" y1="110" x2="260" y2="70" stroke="rgba(255,255,255,0.35)" strokeWidth="1.2" />
      <circle cx="260" cy="66" r="4" fill="rgba(255,255,255,0.45)" />
      <circle cx="260" cy="110" r="9" fill="#fff" />
    </svg>
  );
}

/** The memory feature page at "/features/memory". */
export default function Memory() {
  const t = useTranslator('memory');
  const title = `${t('eyebrow')} — Vora`;
  return (
    <main data-page="memory" className="min-h-full bg-black text-white">
      <PageHead title={title} description={t('subheadline')} path="/features/memory" ogTitle={title} ogDescription={t('subheadline')} />
      <section className="px-6 pb-20" style={INTRO_STYLE}>
        <div className="mx-auto max-w-5xl">
          <p className="text-xs uppercase tracking-[0.3em] text-white/40">{t('eyebrow')}</p>
          <h1 className="mt-4 text-4xl font-light sm:text-6xl">{t('headline')}</h1>
          <p className="mt-6 max-w-2xl text-lg text-white/60">{t('subheadline')}</p>
        </div>
      </section>
      <section className="px-6 py-20">
        <div className="mx-auto grid max-w-5xl items-center gap-12 md:grid-cols-2">
          <div>
            <h2 className="text-2xl font-light sm:text-3xl">{t('graphHeadline')}</h2>
            <p className="mt-4 leading-relaxed text-white/55">{t('graphBody')}</p>
          </div>
          <GraphDrawing />
        </div>
      </section>
      <section className="px-6 py-20 text-center">
        <div className="mx-auto max-w-3xl">
          <h2 className="text-2xl font-light sm:text-3xl">{t('searchHeadline')}</h2>
          <p className="mt-4 leading-relaxed text-white/55">{t('searchBody')}</p>
        </div>
      </section>
      <section className="px-6 py-20">
        <div className="mx-auto grid max-w-5xl items-center gap-12 md:grid-cols-2">
          <div className="order-2 md:order-1">
            <TimelineDrawing />
          </div>
          <div className="order-1 md:order-2">
            <h2 className="text-2xl font-light sm:text-3xl">{t('persistHeadline')}</h2>
            <p className="mt-4 leading-relaxed text-white/55">{t('persistBody')}</p>
          </div>
        </div>
      </section>
      <section className="px-6 py-12">
        <p className="mx-auto max-w-2xl text-center text-xs leading-relaxed text-white/35">{t('privacyNote')}</p>
      </section>
      <section className="px-6 pb-32 pt-12 text-center">
        <p className="text-xl font-light">{t('ctaBody')}</p>
        <Link to="/talk" className={`mt-6 ${CTA_PILL_CLASS}`}>
          {t('ctaLink')}
        </Link>
      </section>
    </main>
  );
}
