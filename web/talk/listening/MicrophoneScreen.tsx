import { useTranslator } from '../../shell/i18n';

export interface MicrophoneScreenProps {
  /** "host": the desktop host refused; "browser": the browser refused or has no microphone. */
  form: 'host' | 'browser';
  /** No microphone was found: the advice is to connect one, not to grant access. */
  missing?: boolean;
  onOpenSettings: () => void;
  /** Host form: `retryMicrophone`; browser form: hide the screen, the next tap starts again. */
  onTryAgain: () => void;
}

/** Replaces the tap layer while the microphone cannot be used; the text field below stays usable. */
export function MicrophoneScreen({ form, missing = false, onOpenSettings, onTryAgain }: MicrophoneScreenProps) {
  const t = useTranslator('talk');
  const button =
    'rounded-full border border-white/20 px-5 py-2 text-xs uppercase tracking-widest text-white/80 hover:bg-white/10';
  return (
    <div
      role="alert"
      data-testid={`mic-screen-${form}`}
      className="mx-6 flex max-w-[420px] flex-col items-center gap-4 rounded-2xl bg-neutral-950/90 px-6 py-5 text-center text-white"
    >
      {missing ? (
        <>
          <p className="text-sm text-white/80">{t('micNotFound')}</p>
          <button type="button" className={button} onClick={onTryAgain}>
            {t('tryAgain')}
          </button>
        </>
      ) : form === 'host' ? (
        <>
          <p className="text-sm text-white/80">{t('micDeniedShell')}</p>
          <div className="flex flex-wrap justify-center gap-3">
            <button type="button" className={button} onClick={onOpenSettings}>
              {t('openMicSettings')}
            </button>
            <button type="button" className={button} onClick={onTryAgain}>
              {t('tryAgain')}
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="text-sm text-white/80">
            {t('micRequiredLine1')}
            <br />
            {t('micRequiredLine2')}
          </p>
          <button type="button" className={button} onClick={onTryAgain}>
            {t('tryAgain')}
          </button>
        </>
      )}
    </div>
  );
}
