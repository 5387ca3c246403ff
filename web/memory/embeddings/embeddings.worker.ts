// The embeddings worker: runs the sentence-embedding model with transformers.js on ONNX Runtime
// Web's WebAssembly back end, off the page's thread.

import { env, pipeline } from '@huggingface/transformers';
// The runtime's WebAssembly binary is one of our own built assets; the library would otherwise
// fetch it from a public CDN.
import ortWasmUrl from 'onnxruntime-web/ort-wasm-simd-threaded.jsep.wasm?url';
import { modelHost } from './config';
import { EMBEDDING_MODEL, EMBEDDING_TASK, type WorkerToPage } from './protocol';
import { createEmbeddingsWorkerHandler, type EmbeddingPipeline } from './worker-handler';

const scope = self as unknown as DedicatedWorkerGlobalScope;

env.allowLocalModels = false;
env.useBrowserCache = true;
env.remoteHost = modelHost(scope.location.href);
if (env.backends.onnx.wasm) env.backends.onnx.wasm.wasmPaths = { wasm: new URL(ortWasmUrl, scope.location.href).href };

const handler = createEmbeddingsWorkerHandler(
  async (onProgress) => {
    const extractor = await pipeline(EMBEDDING_TASK, EMBEDDING_MODEL, {
      device: 'wasm',
      progress_callback: onProgress,
    });
    return extractor as unknown as EmbeddingPipeline;
  },
  (message: WorkerToPage) => scope.postMessage(message),
);

scope.addEventListener('message', (event: MessageEvent<unknown>) => {
  void handler.onEmbeddingsWorkerMessage(event.data);
});
