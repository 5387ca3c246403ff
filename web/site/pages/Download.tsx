import { Link } from 'react-router';
import { useTranslator } from '../../shell/i18n';
import { DownloadGrid } from '../home/DownloadGrid';
import { PageHead } from './PageHead';

/** The desktop downloads at "/download". */
export default function Download() {
  const t = useTranslator('downloadPage');
  return (
    <main data-page="download" className="min-h-full bg-black px-6 pb-24 pt-12 text-white">
      <PageHead
        title="Download | Vora"
        description={t('subheading')}
        path="/download"
        ogTitle="Download — Vora"
        ogDescription={t('subheading')}
      />
      <div className="mx-auto max-w-5xl">
        <h1 className="text-4xl font-light sm:text-5xl">{t('headline')}</h1>
        <p className="mt-4 text-white/50">{t('subheading')}</p>
        <div className="mt-12">
          <DownloadGrid />
        </div>
        <p className="mt-12 border-t border-white/10 pt-8 text-sm text-white/50">
          {t('webFallback')}{' '}
          <Link to="/talk" className="text-white underline underline-offset-4">
            {t('webFallbackLink')}
          </Link>
        </p>
      </div>
    </main>
  );
}
