// The inference mode: which language model answers, kept in local storage. Cloud modes go to
// the backend; a "local:" mode runs a model of LOCAL_MODELS on this device through WebGPU.

import { useEffect, useSyncExternalStore } from 'react';
import { ACCESS_TOKEN_KEY } from '../../shell/api';
import { localStore, readLocalStorage } from '../../shell/api/storage';

export const INFERENCE_MODE_KEY = 'vora_inference_mode';

export interface CloudMode {
  mode: string;
  label: string;
  note: string;
}

export const CLOUD_MODES: readonly CloudMode[] = [
  { mode: 'claude', label: 'Claude', note: 'Anthropic' },
  { mode: 'gemini', label: 'Gemini', note: 'Google' },
  { mode: 'or:openai/gpt-5.5', label: 'GPT-5.5', note: 'OpenAI' },
  { mode: 'or:x-ai/grok-4.3', label: 'Grok 4.3', note: 'xAI' },
  { mode: 'or:deepseek/deepseek-v4-pro', label: 'DeepSeek V4 Pro', note: 'DeepSeek' },
  { mode: 'or:moonshotai/kimi-k2.6', label: 'Kimi K2.6', note: 'Moonshot' },
  { mode: 'or:meta-llama/llama-3.3-70b-instruct', label: 'Llama 3.3 · 70B', note: 'Meta' },
  { mode: 'or:qwen/qwen-2.5-72b-instruct', label: 'Qwen 2.5 · 72B', note: 'Alibaba' },
  { mode: 'or:mistralai/mistral-small-2603', label: 'Mistral Small', note: 'Mistral' },
];

export interface LocalModel {
  id: string;
  label: string;
  approxMB: number;
  tier: string;
  blurb: string;
  recommended: boolean;
}

export const LOCAL_MODELS: readonly LocalModel[] = [
  {
    id: 'Llama-3.2-1B-Instruct-q4f16_1-MLC',
    label: 'Llama 3.2 · 1B',
    approxMB: 900,
    tier: 'small',
    blurb: 'Fast, private on-device model. Runs on phones and low-end devices.',
    recommended: true,
  },
];

const LOCAL_PREFIX = 'local:';

/** The model id of a "local:" mode, else null. */
export function localModelId(mode: string): string | null {
  return mode.startsWith(LOCAL_PREFIX) ? mode.slice(LOCAL_PREFIX.length) : null;
}

// ---- WebGPU: usable only when the browser grants an adapter with the features the models need.

type GpuState = 'unknown' | 'usable' | 'unusable';
let gpuState: GpuState = 'unknown';
let gpuProbe: Promise<boolean> | null = null;

interface GpuNavigator {
  gpu?: { requestAdapter(options?: unknown): Promise<{ features?: { has(name: string): boolean } } | null> };
}

/**
 * True when this browser can run the on-device models: it offers WebGPU and actually grants an
 * adapter with 16-bit float shaders (the models are q4f16). Probed once per page.
 */
export function hasWebGpu(): Promise<boolean> {
  gpuProbe ??= (async () => {
    let usable: boolean;
    try {
      const gpu = typeof navigator === 'undefined' ? undefined : (navigator as GpuNavigator).gpu;
      const adapter = gpu ? await gpu.requestAdapter() : null;
      usable = !!adapter && adapter.features?.has('shader-f16') === true;
    } catch {
      usable = false;
    }
    gpuState = usable ? 'usable' : 'unusable';
    // Readers of the mode re-read: an on-device mode may no longer be in force.
    if (!usable) announce();
    return usable;
  })();
  return gpuProbe;
}

/** Forgets the WebGPU probe (tests). */
export function resetWebGpuProbe(): void {
  gpuState = 'unknown';
  gpuProbe = null;
}

// ---- The stored mode.

function isKnownLocalModel(id: string): boolean {
  return LOCAL_MODELS.some((m) => m.id === id);
}

/**
 * The mode in force for a stored value. An on-device mode stays while its model is one of
 * LOCAL_MODELS and the device has not been found unable to run it; any other value follows the
 * cloud rules: "gemini" signed out or when chosen, an "or:" model as stored, else "claude".
 */
export function normalizeInferenceMode(value: string | null | undefined): string {
  const id = value ? localModelId(value) : null;
  if (id !== null && isKnownLocalModel(id) && gpuState !== 'unusable') return value!;
  if (!readLocalStorage(ACCESS_TOKEN_KEY) || value === 'gemini') return 'gemini';
  if (value?.startsWith('or:')) return value;
  return 'claude';
}

function readStored(): string | null {
  return readLocalStorage(INFERENCE_MODE_KEY);
}

/** The mode in force now, from storage. */
export function getInferenceMode(): string {
  return normalizeInferenceMode(readStored());
}

/**
 * The mode in force for a turn: like getInferenceMode, but an on-device mode is first checked
 * against the WebGPU probe, so a device without a usable adapter answers through the cloud.
 */
export async function resolveInferenceMode(): Promise<string> {
  if (localModelId(getInferenceMode()) !== null) await hasWebGpu();
  return getInferenceMode();
}

function announce(): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new StorageEvent('storage', { key: INFERENCE_MODE_KEY }));
}

/** Stores a mode and tells every reader. */
export function setInferenceMode(mode: string): void {
  try {
    localStore()?.setItem(INFERENCE_MODE_KEY, mode);
  } catch {
    // storage refused: readers keep the previous mode
  }
  announce();
}

/** Calls `listener` on every window "storage" event; returns the unsubscribe. */
export function subscribeInferenceMode(listener: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  window.addEventListener('storage', listener);
  return () => window.removeEventListener('storage', listener);
}

/** The normalised stored mode, following every "storage" event; "claude" without a browser. */
export function useInferenceMode(): string {
  const mode = useSyncExternalStore(subscribeInferenceMode, getInferenceMode, () => 'claude');
  const local = localModelId(mode) !== null;
  useEffect(() => {
    if (local) void hasWebGpu();
  }, [local]);
  return mode;
}
