import { Helmet } from 'react-helmet-async';
import { Link } from 'react-router';
import { useTranslator } from '../shell/i18n';
import { useReplacesShellHead } from './shellHead';

/** Shown on the web for a path that matches no route; kept out of search indexes. */
export function NotFoundPage() {
  const t = useTranslator('notFound');
  useReplacesShellHead('title');
  return (
    <main data-page="not-found" className="flex min-h-full items-center justify-center bg-black px-6 text-white">
      <Helmet>
        <title>{t('metaTitle')}</title>
        <meta name="robots" content="noindex" />
      </Helmet>
      <div className="flex w-full max-w-md flex-col items-center text-center">
        <div className="flex h-12 w-12 items-center justify-center rounded-full border border-white/15 text-xs text-white/60">
          404
        </div>
        <h1 className="mt-6 text-2xl font-light">{t('title')}</h1>
        <p className="mt-3 text-sm text-white/50">{t('body')}</p>
        <div className="mt-8 flex gap-3">
          <Link to="/" className="rounded-full bg-white px-5 py-2 text-sm font-medium text-black hover:opacity-90">
            {t('goHome')}
          </Link>
          <Link to="/talk" className="rounded-full border border-white/25 px-5 py-2 text-sm text-white hover:border-white/50">
            {t('talkToVora')}
          </Link>
        </div>
      </div>
    </main>
  );
}
