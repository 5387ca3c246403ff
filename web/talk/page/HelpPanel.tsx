// The help side panel of the talk screen: what the companion does, its shortcuts, a replay of the
// tour and the support link. Loaded on first use.

import { useEffect, useRef } from 'react';
import { Link } from 'react-router';
import { useTranslator } from '../../shell/i18n';
import { topModalLayer, useModalLayer } from '../../shell/page/modalLayer';
import { CrossIcon } from './icons';

export interface HelpPanelProps {
  onClose: () => void;
  onReplayWalkthrough: () => void;
}

const SECTIONS = ['hearsYou', 'remembers', 'acts', 'forms'] as const;

export default function HelpPanel({ onClose, onReplayWalkthrough }: HelpPanelProps) {
  const t = useTranslator('help');
  const talk = useTranslator('talk');
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && topModalLayer() === layer.current) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const shortcuts: [string, string][] = [
    ['Space', t('pushToTalk')],
    ['M', t('muteMic')],
    ['Esc', t('interrupt')],
  ];

  return (
    <div ref={layer} data-testid="help-panel" data-talk-control className="fixed inset-0 z-[60]" onClick={(e) => e.stopPropagation()}>
      <div data-testid="help-backdrop" className="absolute inset-0 bg-black/30 backdrop-blur-[2px]" onClick={onClose} />
      <aside
        role="dialog"
        aria-modal="true"
        aria-label={talk('help')}
        className="absolute outline-none inset-y-0 end-0 flex w-[320px] max-w-full flex-col border-s border-black/10 bg-white text-neutral-900 shadow-2xl dark:border-white/10 dark:bg-neutral-950 dark:text-white"
        style={{
          paddingTop: 'max(1.5rem, calc(env(safe-area-inset-top) + 0.5rem))',
          paddingBottom: 'max(1.5rem, env(safe-area-inset-bottom))',
        }}
      >
        <header className="flex items-center justify-between px-6">
          <span className="text-xs font-semibold uppercase tracking-[0.2em] opacity-60">Vora</span>
          <button type="button" aria-label={talk('close')} onClick={onClose} className="rounded-full p-1.5 opacity-60 hover:opacity-100">
            <CrossIcon size={16} />
          </button>
        </header>
        <div className="mt-4 flex-1 overflow-y-auto px-6">
          <p className="text-[15px] leading-relaxed">{t('tagline')}</p>
          {SECTIONS.map((s) => (
            <section key={s} className="mt-5">
              <h3 className="text-sm font-semibold">{t(`${s}Title`)}</h3>
              <p className="mt-1 text-sm leading-relaxed opacity-70">{t(`${s}Body`)}</p>
            </section>
          ))}
          <section className="mt-6">
            <h3 className="text-sm font-semibold">{t('shortcutsTitle')}</h3>
            <ul className="mt-2 space-y-2">
              {shortcuts.map(([cap, label]) => (
                <li key={cap} className="flex items-center gap-3 text-sm">
                  <kbd dir="ltr" className="min-w-12 rounded-md border border-current/20 px-2 py-0.5 text-center font-mono text-xs opacity-80">
                    {cap}
                  </kbd>
                  <span className="opacity-70">{label}</span>
                </li>
              ))}
            </ul>
          </section>
        </div>
        <footer className="mt-4 space-y-3 px-6">
          <button
            type="button"
            onClick={() => {
              onClose();
              onReplayWalkthrough();
            }}
            className="w-full rounded-full bg-neutral-900 px-4 py-2 text-sm font-medium text-white dark:bg-white dark:text-black"
          >
            {t('replayTour')}
          </button>
          <Link to="/support" onClick={onClose} className="block text-center text-sm underline opacity-60 hover:opacity-100">
            {t('support')}
          </Link>
        </footer>
      </aside>
    </div>
  );
}
