import { useTranslator } from '../i18n';

/** The screen that replaces everything when a page fails to render. */
export function AppErrorScreen({ message }: { message: string }) {
  const t = useTranslator('appError');
  return (
    <div role="alert" className="flex min-h-full items-center justify-center bg-black px-6 py-16 text-white">
      <div className="flex w-full max-w-[480px] flex-col items-center gap-4 text-center">
        <div className="flex h-12 w-12 items-center justify-center rounded-full border border-red-400/50 text-lg font-semibold text-red-300">
          !
        </div>
        <h1 className="text-xl font-medium">{t('title')}</h1>
        <p className="text-sm text-white/60">{t('body')}</p>
        {message && (
          <pre
            data-testid="app-error-message"
            className="w-full whitespace-pre-wrap break-all text-start font-mono text-xs text-neutral-500"
          >
            {message}
          </pre>
        )}
        <button
          type="button"
          onClick={() => window.location.reload()}
          className="mt-2 rounded-full border border-white/20 px-5 py-2 text-xs uppercase tracking-widest text-white/80 hover:bg-white/10"
        >
          {t('reload')}
        </button>
      </div>
    </div>
  );
}
