// Inference modes and the on-device model.
export {
  CLOUD_MODES,
  getInferenceMode,
  hasWebGpu,
  INFERENCE_MODE_KEY,
  LOCAL_MODELS,
  localModelId,
  normalizeInferenceMode,
  resetWebGpuProbe,
  resolveInferenceMode,
  setInferenceMode,
  subscribeInferenceMode,
  useInferenceMode,
  type CloudMode,
  type LocalModel,
} from './modes';
export {
  cachedLocalModels,
  getLocalEngine,
  isLocalModelCached,
  localEngines,
  setWebLlmLoader,
  type ChatMessage,
  type LocalEngine,
  type ProgressReport,
  type WebLlmModule,
} from './webllm';
export {
  BODY_CONTROL_PROMPT,
  buildLocalSystemPrompt,
  DOCUMENT_STYLE_PROMPTS,
  DOCUMENT_WRITER_PROMPT,
  generateLocalDocument,
  localModelPort,
  ON_DEVICE_PROMPT,
  PERSONA_PROMPT,
  streamLocalChat,
  streamLocalCompanionReply,
  type LocalChatOptions,
  type LocalCompanionOptions,
  type LocalDocumentOptions,
  type LocalPromptOptions,
} from './local';
export { selectCloudMode, selectLocalModel, type PickerState } from './picker';

