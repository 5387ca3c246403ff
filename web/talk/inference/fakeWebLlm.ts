// A scripted WebLLM module for tests: configurable cache, progress reports, scripted deltas
// and a generation that the engine's interruption ends.

import type { ChatMessage, LocalEngine, WebLlmModule } from './webllm';

export interface FakeWebLlm {
  module: WebLlmModule;
  cached: Set<string>;
  /** Requests each engine received. */
  requests: Array<{ messages: ChatMessage[]; temperature: number; max_tokens: number }>;
  created: string[];
  interrupts: number;
  /** Deltas the next completions yield (a null chunk content is skipped by readers). */
  deltas: Array<string | null>;
  /** When set, engine creation fails with it (once per value set). */
  failNextCreate: Error | null;
  /** Progress fractions reported while an engine is created. */
  progress: number[];
  /** Resolves the current wait between deltas (when `stepwise`). */
  step: () => void;
  stepwise: boolean;
}

export function fakeWebLlm(): FakeWebLlm {
  let release: (() => void) | null = null;
  const fake: FakeWebLlm = {
    cached: new Set(),
    requests: [],
    created: [],
    interrupts: 0,
    deltas: ['Hello', null, ' there', '', '.'],
    failNextCreate: null,
    progress: [0.25, 1],
    stepwise: false,
    step: () => release?.(),
    module: {
      prebuiltAppConfig: { model_list: [] },
      hasModelInCache: (id: string) => Promise.resolve(fake.cached.has(id)),
      async CreateMLCEngine(id, config) {
        fake.created.push(id);
        for (const p of fake.progress) config?.initProgressCallback?.({ progress: p, text: `loading ${p}` });
        if (fake.failNextCreate) {
          const error = fake.failNextCreate;
          fake.failNextCreate = null;
          throw error;
        }
        let interrupted = false;
        const engine: LocalEngine = {
          interruptGenerate() {
            interrupted = true;
            fake.interrupts++;
            release?.();
          },
          chat: {
            completions: {
              create(request) {
                interrupted = false;
                fake.requests.push(request);
                const deltas = [...fake.deltas];
                async function* chunks() {
                  for (const content of deltas) {
                    if (fake.stepwise) await new Promise<void>((r) => (release = r));
                    if (interrupted) return;
                    yield { choices: [{ delta: { content } }] };
                  }
                }
                return Promise.resolve(chunks());
              },
            },
          },
        };
        return engine;
      },
    },
  };
  return fake;
}
