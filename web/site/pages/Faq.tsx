import { Link } from 'react-router';
import { useTranslator } from '../../shell/i18n';
import { JsonLd } from '../JsonLd';
import { SCHEMA_CONTEXT } from '../schemas';
import { BACK_LINK_CLASS, PageHead } from './PageHead';

export const FAQ_PAIRS = ['1', '2', '3', '5', '6'] as const;

/** The frequently asked questions at "/faq", also published as FAQPage structured data. */
export default function Faq() {
  const t = useTranslator('faq');
  const entries = FAQ_PAIRS.map((n) => ({ question: t(`q${n}`), answer: t(`a${n}`) }));
  const schema = {
    '@context': SCHEMA_CONTEXT,
    '@type': 'FAQPage',
    mainEntity: entries.map((e) => ({
      '@type': 'Question',
      name: e.question,
      acceptedAnswer: { '@type': 'Answer', text: e.answer },
    })),
  };
  return (
    <main data-page="faq" className="min-h-full bg-black px-6 pb-24 pt-12 text-white">
      <PageHead title={t('metaTitle')} description={t('metaDesc')} path="/faq" ogTitle={t('metaTitle')} ogDescription={t('metaDesc')} />
      <JsonLd schema={schema} />
      <div className="mx-auto max-w-2xl">
        <Link to="/" className={BACK_LINK_CLASS}>
          {t('back')}
        </Link>
        <h1 className="mt-6 text-3xl font-light sm:text-4xl">{t('heading')}</h1>
        <p className="mt-3 text-white/50">{t('subheading')}</p>
        {entries.map((e) => (
          <section key={e.question} className="mt-10">
            <h2 className="text-lg font-medium">{e.question}</h2>
            <p className="mt-2 text-sm leading-relaxed text-white/55">{e.answer}</p>
          </section>
        ))}
        <p className="mt-14 border-t border-white/10 pt-8 text-sm text-white/50">
          {t('readyToTry')}{' '}
          <Link to="/talk" className="text-white underline underline-offset-4">
            {t('talkToVora')}
          </Link>
        </p>
      </div>
    </main>
  );
}
