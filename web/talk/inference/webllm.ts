// The on-device runtime (WebLLM), loaded the first time it is needed, and the loaded engines,
// one per model id for the page's life.

import { LOCAL_MODELS } from './modes';

export interface ProgressReport {
  progress: number;
  text: string;
}

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant' | (string & {});
  content: string;
}

/** The part of a WebLLM engine this program uses. */
export interface LocalEngine {
  chat: {
    completions: {
      create(request: {
        messages: ChatMessage[];
        stream: true;
        temperature: number;
        max_tokens: number;
      }): Promise<AsyncIterable<{ choices: Array<{ delta?: { content?: string | null } }> }>>;
    };
  };
  interruptGenerate(): void | Promise<void>;
}

/** The part of the WebLLM module this program uses. */
export interface WebLlmModule {
  prebuiltAppConfig: unknown;
  hasModelInCache(modelId: string, appConfig?: never): Promise<boolean>;
  CreateMLCEngine(
    modelId: string,
    engineConfig?: { appConfig?: never; initProgressCallback?: (report: { progress: number; text: string }) => void },
  ): Promise<LocalEngine>;
}

const importWebLlm = () => import('@mlc-ai/web-llm') as unknown as Promise<WebLlmModule>;

let loader: () => Promise<WebLlmModule> = importWebLlm;
let webLlm: Promise<WebLlmModule> | null = null;

/** The engines by model id; a failed load leaves the map so that the next use tries again. */
export const localEngines = new Map<string, Promise<LocalEngine>>();

/**
 * Replaces how WebLLM is loaded (tests inject a fake module); null restores the real import.
 * Forgets the loaded module and every engine.
 */
export function setWebLlmLoader(next: (() => Promise<WebLlmModule>) | null): void {
  loader = next ?? importWebLlm;
  webLlm = null;
  localEngines.clear();
}

function loadWebLlm(): Promise<WebLlmModule> {
  if (!webLlm) {
    webLlm = loader();
    webLlm.catch(() => {
      webLlm = null;
    });
  }
  return webLlm;
}

/** Whether WebLLM holds the model's files in its cache; false when the check fails. */
export async function isLocalModelCached(modelId: string): Promise<boolean> {
  try {
    const mod = await loadWebLlm();
    return (await mod.hasModelInCache(modelId, mod.prebuiltAppConfig as never)) === true;
  } catch {
    return false;
  }
}

/** The engine for a model, created (downloading the model if needed) at most once per id. */
export function getLocalEngine(modelId: string, onProgress?: (report: ProgressReport) => void): Promise<LocalEngine> {
  const existing = localEngines.get(modelId);
  if (existing) return existing;
  const engine = (async () => {
    const mod = await loadWebLlm();
    return mod.CreateMLCEngine(modelId, {
      appConfig: mod.prebuiltAppConfig as never,
      initProgressCallback: (report) => onProgress?.({ progress: report.progress, text: report.text }),
    });
  })();
  localEngines.set(modelId, engine);
  engine.catch(() => {
    if (localEngines.get(modelId) === engine) localEngines.delete(modelId);
  });
  return engine;
}

/** The ids of LOCAL_MODELS whose files are cached, in table order; fails when WebLLM cannot load. */
export async function cachedLocalModels(): Promise<string[]> {
  await loadWebLlm();
  const cached = await Promise.all(LOCAL_MODELS.map((m) => isLocalModelCached(m.id)));
  return LOCAL_MODELS.filter((_, i) => cached[i]).map((m) => m.id);
}
