// The model picker's two choices: a cloud mode, or an on-device model (downloaded first when
// it is not cached yet).

import { track } from '../../shell/platform';
import { setInferenceMode } from './modes';
import { getLocalEngine, isLocalModelCached } from './webllm';

/** The page state the picker operations update (the talk screen owns and shows it). */
export interface PickerState {
  /** The page's copy of the mode in force. */
  currentMode(): string;
  setMode(mode: string): void;
  setPickerOpen(open: boolean): void;
  setDownloadingModel(id: string | null): void;
  setDownloadProgress(progress: number): void;
  addCachedModel(id: string): void;
  /** The message key of the picker's error ("downloadFailed"), or null. */
  setPickerError(key: 'downloadFailed' | null): void;
}

function providerOf(mode: string): string {
  if (mode === 'gemini') return 'google';
  if (mode.startsWith('or:')) return 'openrouter';
  return 'anthropic';
}

export function selectCloudMode(mode: string, page: PickerState): void {
  const previous = page.currentMode();
  page.setPickerOpen(false);
  setInferenceMode(mode);
  page.setMode(mode);
  track('model_selected', {
    model: mode.startsWith('or:') ? mode.slice(3) : mode,
    provider: providerOf(mode),
    previous,
  });
}

export async function selectLocalModel(id: string, page: PickerState): Promise<void> {
  page.setPickerError(null);
  const mode = `local:${id}`;
  const previous = page.currentMode();
  const choose = () => {
    setInferenceMode(mode);
    page.setMode(mode);
    track('model_selected', { model: id, provider: 'local', previous });
  };
  if (await isLocalModelCached(id)) {
    page.setPickerOpen(false);
    choose();
    return;
  }
  page.setDownloadingModel(id);
  page.setDownloadProgress(0);
  try {
    await getLocalEngine(id, (report) => page.setDownloadProgress(report.progress));
    page.addCachedModel(id);
    choose();
    page.setPickerOpen(false);
  } catch (error) {
    console.error('[local-llm] download failed:', error);
    page.setPickerError('downloadFailed');
  } finally {
    page.setDownloadingModel(null);
  }
}
