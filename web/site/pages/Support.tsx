import { Link } from 'react-router';
import { useTranslator } from '../../shell/i18n';
import { SUPPORT_EMAIL } from '../config';
import { BACK_LINK_CLASS, PageHead } from './PageHead';
import { mailTag } from './richTags';

export const SUPPORT_QUESTIONS = [
  { q: 'q2', a: 'a2', rich: true },
  { q: 'q3', a: 'a3', rich: true },
  { q: 'q4', a: 'a4', rich: false },
] as const;

/** Contact and common problems at "/support". */
export default function Support() {
  const t = useTranslator('support');
  const email = mailTag(SUPPORT_EMAIL);
  return (
    <main data-page="support" className="min-h-full bg-black px-6 pb-24 pt-12 text-white">
      <PageHead title="Support — Vora" />
      <div className="mx-auto max-w-2xl">
        <Link to="/" className={BACK_LINK_CLASS}>
          {t('back')}
        </Link>
        <h1 className="mt-6 text-3xl font-light sm:text-4xl">{t('heading')}</h1>
        <section className="mt-10">
          <h2 className="text-lg font-medium">{t('contactHeading')}</h2>
          <p className="mt-2 text-sm leading-relaxed text-white/55">{t.rich('contactBody', { email })}</p>
        </section>
        <section className="mt-10">
          <h2 className="text-lg font-medium">{t('faqHeading')}</h2>
          {SUPPORT_QUESTIONS.map((item, i) => (
            <div key={i} className="mt-6">
              <p className="text-sm text-white/80">{t(item.q)}</p>
              <p className="mt-1 text-sm leading-relaxed text-white/50">{item.rich ? t.rich(item.a, { email }) : t(item.a)}</p>
            </div>
          ))}
        </section>
        <div className="mt-14 flex gap-6 border-t border-white/10 pt-6 text-xs text-white/40">
          <Link to="/legal/privacy" className="hover:text-white/70">
            {t('privacyPolicy')}
          </Link>
          <Link to="/legal/terms" className="hover:text-white/70">
            {t('termsOfService')}
          </Link>
        </div>
      </div>
    </main>
  );
}
