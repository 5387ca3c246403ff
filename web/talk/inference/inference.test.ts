import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  buildLocalSystemPrompt,
  BODY_CONTROL_PROMPT,
  cachedLocalModels,
  generateLocalDocument,
  getLocalEngine,
  hasWebGpu,
  isLocalModelCached,
  localEngines,
  localModelId,
  normalizeInferenceMode,
  ON_DEVICE_PROMPT,
  PERSONA_PROMPT,
  resetWebGpuProbe,
  resolveInferenceMode,
  selectCloudMode,
  selectLocalModel,
  setInferenceMode,
  setWebLlmLoader,
  streamLocalChat,
  streamLocalCompanionReply,
  useInferenceMode,
  type PickerState,
} from './index';
import { fakeWebLlm, type FakeWebLlm } from './fakeWebLlm';

const LLAMA = 'Llama-3.2-1B-Instruct-q4f16_1-MLC';

function signIn(signedIn: boolean) {
  if (signedIn) localStorage.setItem('vora_token', 'tok');
  else localStorage.removeItem('vora_token');
}

function stubGpu(adapter: unknown) {
  Object.defineProperty(navigator, 'gpu', {
    configurable: true,
    value: adapter === 'none' ? undefined : { requestAdapter: () => (adapter instanceof Error ? Promise.reject(adapter) : Promise.resolve(adapter)) },
  });
}
const f16Adapter = { features: new Set(['shader-f16']) };

async function collect(stream: AsyncIterable<string>) {
  const out: string[] = [];
  for await (const d of stream) out.push(d);
  return out;
}

let fake: FakeWebLlm;
beforeEach(() => {
  localStorage.clear();
  resetWebGpuProbe();
  fake = fakeWebLlm();
  setWebLlmLoader(() => Promise.resolve(fake.module));
});
afterEach(() => {
  setWebLlmLoader(null);
  stubGpu('none');
});

describe('the stored mode', () => {
  it.each([
    // [stored, signed in, signed out]
    [null, 'claude', 'gemini'],
    ['claude', 'claude', 'gemini'],
    ['gemini', 'gemini', 'gemini'],
    ['or:x-ai/grok-4.3', 'or:x-ai/grok-4.3', 'gemini'],
    ['gpt4-legacy', 'claude', 'gemini'],
    ['', 'claude', 'gemini'],
    [`local:${LLAMA}`, `local:${LLAMA}`, `local:${LLAMA}`],
    // Only models of the table run on-device; anything else takes the cloud rules.
    ['local:Phi-9-unknown', 'claude', 'gemini'],
    ['local:', 'claude', 'gemini'],
  ])('%j reads %j signed in and %j signed out', (stored, signedInMode, signedOutMode) => {
    signIn(true);
    expect(normalizeInferenceMode(stored)).toBe(signedInMode);
    signIn(false);
    expect(normalizeInferenceMode(stored)).toBe(signedOutMode);
  });

  it('localModelId takes the text after "local:"', () => {
    expect([localModelId(`local:${LLAMA}`), localModelId('claude'), localModelId('local:')]).toEqual([LLAMA, null, '']);
  });

  it('readers follow setInferenceMode and sign-out through the storage event', () => {
    signIn(true);
    const { result } = renderHook(() => useInferenceMode());
    expect(result.current).toBe('claude');
    act(() => setInferenceMode('or:openai/gpt-5.5'));
    expect(result.current).toBe('or:openai/gpt-5.5');
    expect(localStorage.getItem('vora_inference_mode')).toBe('or:openai/gpt-5.5');
    act(() => {
      signIn(false);
      window.dispatchEvent(new StorageEvent('storage'));
    });
    expect(result.current).toBe('gemini');
    expect(localStorage.getItem('vora_inference_mode')).toBe('or:openai/gpt-5.5'); // not rewritten
  });
});

describe('WebGPU', () => {
  it.each([
    ['no navigator.gpu', 'none', false],
    ['gpu offered but no adapter granted', null, false],
    ['an adapter without 16-bit float shaders', { features: new Set() }, false],
    ['the adapter request fails', new Error('denied'), false],
    ['an adapter with shader-f16', f16Adapter, true],
  ])('%s → %s', async (_name, adapter, usable) => {
    stubGpu(adapter);
    await expect(hasWebGpu()).resolves.toBe(usable);
  });

  it('an on-device mode on a device without a usable adapter answers through the cloud', async () => {
    stubGpu(null);
    signIn(true);
    setInferenceMode(`local:${LLAMA}`);
    const { result } = renderHook(() => useInferenceMode());
    expect(result.current).toBe(`local:${LLAMA}`); // not probed yet
    await act(() => resolveInferenceMode());
    expect(result.current).toBe('claude');
    signIn(false);
    await expect(resolveInferenceMode()).resolves.toBe('gemini');
  });

  it('a device with a usable adapter keeps the on-device mode', async () => {
    stubGpu(f16Adapter);
    setInferenceMode(`local:${LLAMA}`);
    await expect(resolveInferenceMode()).resolves.toBe(`local:${LLAMA}`);
  });
});

describe('the on-device system prompt', () => {
  const base = [PERSONA_PROMPT, ON_DEVICE_PROMPT, BODY_CONTROL_PROMPT];

  it('keeps its fixed order and leaves out what is blank', () => {
    expect(
      buildLocalSystemPrompt({
        profile: { name: 'Ada', age: 36, city: ' ', job: 'engineer' },
        patternContext: '  Often asks about tides.  ',
        memoryContext: 'Recent: talked about boats.',
        semanticContext: '\nLast week: a sailing trip.\n',
        language: 'de-DE',
      }),
    ).toBe(
      [
        ...base,
        'What you know about the person: name: Ada; job: engineer.',
        'Often asks about tides.',
        'Recent: talked about boats.',
        'Relevant earlier moments:\nLast week: a sailing trip.',
        "Reply in the user's language (de-DE).",
      ].join('\n\n'),
    );
  });

  it.each([
    ['no options', {}],
    ['a profile with no text values and blank contexts', { profile: { age: 3, city: ' ' }, patternContext: ' ', memoryContext: '', semanticContext: '\n' }],
    ['British English', { language: 'en-GB' }],
    ['upper-case English', { language: 'EN' }],
  ])('%s adds nothing to the three fixed paragraphs', (_name, options) => {
    expect(buildLocalSystemPrompt(options)).toBe(base.join('\n\n'));
  });

  it('the body paragraph is five lines', () => {
    expect(BODY_CONTROL_PROMPT.split('\n')).toHaveLength(5);
  });
});

describe('the on-device model', () => {
  it('loads WebLLM once, shares one engine per id and reports progress to the first caller', async () => {
    const loader = vi.fn(() => Promise.resolve(fake.module));
    setWebLlmLoader(loader);
    const progress: number[] = [];
    const [a, b] = await Promise.all([getLocalEngine(LLAMA, (p) => progress.push(p.progress)), getLocalEngine(LLAMA)]);
    expect(a).toBe(b);
    expect(fake.created).toEqual([LLAMA]);
    expect(progress).toEqual([0.25, 1]);
    await isLocalModelCached(LLAMA);
    expect(loader).toHaveBeenCalledOnce();
  });

  it('a failed load rejects every waiting caller and the next use tries again', async () => {
    fake.failNextCreate = new Error('network');
    const first = getLocalEngine(LLAMA);
    const second = getLocalEngine(LLAMA);
    await expect(first).rejects.toThrow('network');
    await expect(second).rejects.toThrow('network');
    expect(localEngines.has(LLAMA)).toBe(false);
    await expect(getLocalEngine(LLAMA)).resolves.toBeDefined();
    expect(fake.created).toEqual([LLAMA, LLAMA]);
  });

  it('a WebLLM that cannot be imported: the cache check says false, the cached list and the engine fail', async () => {
    setWebLlmLoader(() => Promise.reject(new Error('chunk failed')));
    await expect(isLocalModelCached(LLAMA)).resolves.toBe(false);
    await expect(cachedLocalModels()).rejects.toThrow('chunk failed');
    await expect(getLocalEngine(LLAMA)).rejects.toThrow('chunk failed');
  });

  it('lists the cached models and counts a failing cache check as not cached', async () => {
    await expect(cachedLocalModels()).resolves.toEqual([]);
    fake.cached.add(LLAMA);
    await expect(cachedLocalModels()).resolves.toEqual([LLAMA]);
    fake.module.hasModelInCache = () => Promise.reject(new Error('quota'));
    await expect(isLocalModelCached(LLAMA)).resolves.toBe(false);
  });

  it('streams the non-empty deltas with temperature 0.7 and 1,024 tokens unless told otherwise', async () => {
    const messages = [{ role: 'user', content: 'hi' }];
    await expect(collect(streamLocalChat(LLAMA, messages))).resolves.toEqual(['Hello', ' there', '.']);
    await collect(streamLocalChat(LLAMA, messages, { temperature: 0.2, maxTokens: 10 }));
    expect(fake.requests.map((r) => [r.temperature, r.max_tokens])).toEqual([
      [0.7, 1024],
      [0.2, 10],
    ]);
  });

  it('abort interrupts the engine and the stream ends; an aborted signal gives nothing', async () => {
    fake.stepwise = true;
    const controller = new AbortController();
    const stream = streamLocalChat(LLAMA, [{ role: 'user', content: 'hi' }], { signal: controller.signal });
    const first = stream.next();
    await vi.waitFor(() => expect(fake.requests).toHaveLength(1));
    fake.step();
    await expect(first).resolves.toEqual({ value: 'Hello', done: false });
    const rest = collect(stream);
    controller.abort();
    await expect(rest).resolves.toEqual([]);
    expect(fake.interrupts).toBe(1);
    await expect(collect(streamLocalChat(LLAMA, [], { signal: controller.signal }))).resolves.toEqual([]);
    expect(fake.requests).toHaveLength(1);
  });

  it('the companion reply puts its system prompt first and drops system messages of the history', async () => {
    const history = [
      { role: 'system', content: 'old system' },
      { role: 'user', content: 'Hi' },
      { role: 'assistant', content: '' },
      { role: 'user', content: 'Tell me more' },
    ];
    await collect(streamLocalCompanionReply(LLAMA, history, { system: { language: 'fr' } }));
    const [request] = fake.requests;
    expect(request!.messages).toEqual([
      { role: 'system', content: buildLocalSystemPrompt({ language: 'fr' }) },
      { role: 'user', content: 'Hi' },
      { role: 'assistant', content: '' },
      { role: 'user', content: 'Tell me more' },
    ]);
    expect([request!.temperature, request!.max_tokens]).toEqual([0.7, 1024]);
  });

  it.each([
    ['research_paper', undefined, 'Write a structured research paper with Abstract, Introduction, Analysis, and Conclusion sections about the following topic: "Tides".\n\nWrite the full document now.'],
    ['weekly_review', 'We spoke about moons.', 'Write a concise professional memo about the following topic: "Tides".\n\nRelevant conversation history:\nWe spoke about moons.\n\nWrite the full document now.'],
    ['constructor', undefined, 'Write a concise professional memo about the following topic: "Tides".\n\nWrite the full document now.'],
  ])('a %s document is requested as written, 2,048 tokens, and returned trimmed', async (type, semanticContext, request) => {
    fake.deltas = ['  # Tides', '\n\nBody', '  '];
    const texts: string[] = [];
    const doc = await generateLocalDocument(LLAMA, 'Tides', type, { semanticContext, onText: (t) => texts.push(t) });
    expect(doc).toBe('# Tides\n\nBody');
    expect(texts).toEqual(['  # Tides', '  # Tides\n\nBody', '  # Tides\n\nBody  ']);
    expect(fake.requests[0]!.messages[1]).toEqual({ role: 'user', content: request });
    expect(fake.requests[0]!.messages[0]!.content).toMatch(/^You are a professional document writer\./);
    expect(fake.requests[0]!.max_tokens).toBe(2048);
  });
});

describe('the picker', () => {
  function page(current: string) {
    const log: string[] = [];
    let mode = current;
    const state: PickerState = {
      currentMode: () => mode,
      setMode: (m) => ((mode = m), log.push(`mode ${m}`)),
      setPickerOpen: (open) => log.push(`open ${open}`),
      setDownloadingModel: (id) => log.push(`downloading ${id}`),
      setDownloadProgress: (p) => log.push(`progress ${p}`),
      addCachedModel: (id) => log.push(`cached ${id}`),
      setPickerError: (key) => log.push(`error ${key}`),
    };
    return { state, log };
  }
  async function tracked() {
    await new Promise((r) => setTimeout(r, 0));
    return fetchSpy.mock.calls.map(([, init]) => JSON.parse((init as RequestInit).body as string) as { name: string; properties: unknown });
  }
  let fetchSpy: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    vi.stubEnv('VORA_API_BASE', 'https://api.test');
    fetchSpy = vi.fn(() => Promise.resolve(new Response('{}')));
    vi.stubGlobal('fetch', fetchSpy);
  });
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
  });

  it.each([
    ['gemini', { model: 'gemini', provider: 'google', previous: 'claude' }],
    ['or:x-ai/grok-4.3', { model: 'x-ai/grok-4.3', provider: 'openrouter', previous: 'claude' }],
    ['claude', { model: 'claude', provider: 'anthropic', previous: 'claude' }],
  ])('choosing %s closes the picker, stores it and tracks %o', async (mode, properties) => {
    const { state, log } = page('claude');
    selectCloudMode(mode, state);
    expect(log).toEqual(['open false', `mode ${mode}`]);
    expect(localStorage.getItem('vora_inference_mode')).toBe(mode);
    expect(await tracked()).toEqual([expect.objectContaining({ name: 'model_selected', properties })]);
  });

  it('choosing the cached model tracks provider "local" with the bare id and downloads nothing', async () => {
    fake.cached.add(LLAMA);
    const { state, log } = page('gemini');
    await selectLocalModel(LLAMA, state);
    expect(log).toEqual(['error null', 'open false', `mode local:${LLAMA}`]);
    expect(fake.created).toEqual([]);
    expect((await tracked())[0]?.properties).toEqual({ model: LLAMA, provider: 'local', previous: 'gemini' });
  });

  it('choosing a model that is not cached downloads it with progress, then chooses it', async () => {
    const { state, log } = page('claude');
    await selectLocalModel(LLAMA, state);
    expect(log).toEqual([
      'error null',
      `downloading ${LLAMA}`,
      'progress 0',
      'progress 0.25',
      'progress 1',
      `cached ${LLAMA}`,
      `mode local:${LLAMA}`,
      'open false',
      'downloading null',
    ]);
    expect((await tracked())[0]?.properties).toEqual({ model: LLAMA, provider: 'local', previous: 'claude' });
  });

  it('a failed download shows the error and leaves the mode as it was', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.failNextCreate = new Error('offline');
    setInferenceMode('claude');
    const { state, log } = page('claude');
    await selectLocalModel(LLAMA, state);
    expect(log).toEqual(['error null', `downloading ${LLAMA}`, 'progress 0', 'progress 0.25', 'progress 1', 'error downloadFailed', 'downloading null']);
    expect(error).toHaveBeenCalledWith('[local-llm] download failed:', expect.any(Error));
    expect(localStorage.getItem('vora_inference_mode')).toBe('claude');
    expect(await tracked()).toEqual([]);
  });
});

describe('the real WebLLM package', () => {
  it('offers every call the wrapper uses, and its prebuilt list holds every on-device model', async () => {
    const real = await import('@mlc-ai/web-llm');
    expect(typeof real.hasModelInCache).toBe('function');
    expect(typeof real.CreateMLCEngine).toBe('function');
    expect(typeof real.MLCEngine.prototype.interruptGenerate).toBe('function');
    const ids = real.prebuiltAppConfig.model_list.map((m) => m.model_id);
    expect(ids).toContain(LLAMA);
  });
});
