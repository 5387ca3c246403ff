// The model picker: the cloud modes (only Gemini while signed out) and, where WebGPU runs the
// models, the on-device ones with their download state.

import { useRef } from 'react';
import { useTranslator } from '../../shell/i18n';
import { useModalLayer } from '../../shell/page/modalLayer';
import { CLOUD_MODES, LOCAL_MODELS, type LocalModel } from '../inference';
import { CrossIcon } from './icons';

export interface ModelPickerProps {
  signedIn: boolean;
  currentMode: string;
  onDeviceSupport: boolean;
  cachedModels: ReadonlySet<string>;
  downloadingModel: string | null;
  downloadProgress: number;
  downloadError: boolean;
  onSelectCloud(mode: string): void;
  onSelectLocal(id: string): void;
  onClose(): void;
}

/** The size note of an on-device model: megabytes shown as gigabytes with one decimal. */
export function modelSize(model: LocalModel): string {
  return `${(model.approxMB / 1000).toFixed(1)} GB`;
}

export function ModelPicker(props: ModelPickerProps) {
  const t = useTranslator('talk');
  const downloading = props.downloadingModel !== null;
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer);
  return (
    <div ref={layer} data-testid="model-picker-layer" data-talk-control className="fixed inset-0 z-40" onClick={props.onClose}>
      <div
        data-testid="model-picker"
        role="dialog"
        aria-modal="true"
        aria-label={t('inferenceMode')}
        className="absolute outline-none start-1/2 w-[min(360px,calc(100vw-24px))] -translate-x-1/2 rounded-2xl border border-black/10 bg-white/95 p-3 text-neutral-900 shadow-2xl rtl:translate-x-1/2 dark:border-white/10 dark:bg-neutral-900/95 dark:text-white"
        style={{ bottom: 'calc(env(safe-area-inset-bottom) + 116px)', maxHeight: 'calc(100vh - 160px)', overflowY: 'auto' }}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="flex items-center justify-between px-2 pb-2">
          <span className="text-xs font-semibold uppercase tracking-wider opacity-60">{t('inferenceMode')}</span>
          <button type="button" aria-label={t('close')} onClick={props.onClose} className="rounded-full p-1 opacity-60 hover:opacity-100">
            <CrossIcon size={14} />
          </button>
        </div>
        <ul className="space-y-0.5">
          {CLOUD_MODES.map((row) => {
            const enabled = props.signedIn || row.mode === 'gemini';
            const current = props.currentMode === row.mode;
            return (
              <li key={row.mode}>
                <button
                  type="button"
                  data-mode={row.mode}
                  data-current={current ? 'true' : undefined}
                  disabled={!enabled}
                  onClick={() => props.onSelectCloud(row.mode)}
                  className={`flex w-full items-center justify-between rounded-lg px-2 py-1.5 text-start text-sm ${
                    current ? 'bg-emerald-500/15 text-emerald-600 dark:text-emerald-400' : 'hover:bg-current/5'
                  } disabled:cursor-not-allowed disabled:opacity-40`}
                >
                  <span>{row.label}</span>
                  <span className="text-xs opacity-60">{enabled ? row.note : t('signIn')}</span>
                </button>
              </li>
            );
          })}
        </ul>
        {props.onDeviceSupport && (
          <div data-testid="on-device-section" className="mt-2 border-t border-current/10 pt-2">
            <div className="px-2 pb-1 text-xs font-semibold uppercase tracking-wider opacity-60">{t('onDeviceOffline')}</div>
            <ul>
              {LOCAL_MODELS.map((model) => {
                const mine = props.downloadingModel === model.id;
                const current = props.currentMode === `local:${model.id}`;
                const note = mine
                  ? `${Math.round(props.downloadProgress * 100)}%`
                  : props.cachedModels.has(model.id)
                    ? t('modelReady')
                    : modelSize(model);
                return (
                  <li key={model.id}>
                    <button
                      type="button"
                      data-model={model.id}
                      data-current={current ? 'true' : undefined}
                      title={model.blurb}
                      disabled={downloading}
                      onClick={() => props.onSelectLocal(model.id)}
                      className={`w-full rounded-lg px-2 py-1.5 text-start text-sm ${
                        current ? 'bg-emerald-500/15 text-emerald-600 dark:text-emerald-400' : 'hover:bg-current/5'
                      } disabled:cursor-wait disabled:opacity-60`}
                    >
                      <span className="flex items-center justify-between">
                        <span>
                          {model.label}
                          {model.recommended ? ' ★' : ''}
                        </span>
                        <span data-testid="model-note" className="text-xs opacity-60">
                          {note}
                        </span>
                      </span>
                      {mine ? (
                        <span className="mt-1 block h-0.5 w-full overflow-hidden rounded bg-current/10">
                          <span className="block h-full bg-emerald-500" style={{ width: `${Math.round(props.downloadProgress * 100)}%` }} />
                        </span>
                      ) : (
                        <span className="mt-0.5 block truncate text-xs opacity-50">{model.blurb}</span>
                      )}
                    </button>
                  </li>
                );
              })}
            </ul>
            {downloading && <p className="px-2 pt-1 text-xs opacity-60">{t('downloadOnce')}</p>}
            {!downloading && props.downloadError && <p className="px-2 pt-1 text-xs text-red-500">{t('downloadFailed')}</p>}
          </div>
        )}
      </div>
    </div>
  );
}
