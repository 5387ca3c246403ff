import { useTranslator } from '../../shell/i18n';

export interface MicrophoneScreenProps {
  /** "host": the desktop host refused; "browser": the browser refused or has no microphone. */
  form: 'host' | 'browser';
  onOpenSettings: () => void;
  /** Host form: `retryMicrophone`; browser form: hide the screen, the next tap starts again. */
  onTryAgain: () => void;
}

/** Replaces the tap layer and the bottom controls while the microphone cannot be used. */
export function MicrophoneScreen({ form, onOpenSettings, onTryAgain }: MicrophoneScreenProps) {
  const t = useTranslator('talk');
  const button =
    'rounded-full border border-white/20 px-5 py-2 text-xs uppercase tracking-widest text-white/80 hover:bg-white/10';
  return (
    <div
      role="alert"
      data-testid={`mic-screen-${form}`}
      className="absolute inset-0 z-20 flex items-center justify-center bg-black/80 px-6 text-center text-white"
    >
      <div className="flex max-w-[420px] flex-col items-center gap-4">
        {form === 'host' ? (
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
    </div>
  );
}
