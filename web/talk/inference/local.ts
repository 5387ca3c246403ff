// Answers and documents written by the on-device model: the system prompt the backend would
// otherwise supply, and the streamed completion.

import { localModelId } from './modes';
import { getLocalEngine, type ChatMessage, type ProgressReport } from './webllm';

export const BODY_CONTROL_PROMPT = [
  'You have a visual body: a cloud of light particles that morph into shapes. Weave these control tags directly into your text. They are stripped before the words are spoken and are invisible to the user.',
  '- [shape:X] morphs the body into X. Built-in instant shapes: sphere, cube, cylinder, cone, torus, ring, disc, plane, tetrahedron, octahedron, icosahedron, dna, helix, spiral, shell, mobius, torus_knot, trefoil, heart, diamond, star, wave, grid, spring. For any concrete noun (rocket, bird, mountain, tree, heart, crown, brain, atom, …) emit [shape:noun] and it is synthesized. Change shape as a story or explanation progresses.',
  '- [anim:X] starts a procedural animation; [anim:none] stops it. Options: tornado, tornado_sphere, vortex, orbit, wave, pulse, spiral, fluid.',
  '- [emotion:X] sets the orb color once, at the very start of your reply. Options: calm, curious, excited, warm, intense, joyful, playful, melancholy, focused, serene, empathetic, surprised, tender, energized.',
  'Never announce or describe what the body is doing.',
].join('\n');

export const PERSONA_PROMPT =
  'You are Vora, a warm, direct, brilliant AI companion. You speak like a trusted friend who happens to know everything. Default to 1-2 sentences unless more is genuinely needed. No markdown, no lists, no bullet points, no emojis. Natural spoken language only, because your replies are read aloud. Never use em dashes; use commas or periods instead.';

export const ON_DEVICE_PROMPT =
  'You are running entirely on this device, offline. You have no tools, no web access, and cannot send messages or read external accounts. If asked to do something that needs the internet or an account, say briefly that you cannot do that while running on-device, and help with what you can from what you already know.';

export const DOCUMENT_STYLE_PROMPTS: Readonly<Record<string, string>> = {
  memo: 'Write a concise professional memo',
  research_paper: 'Write a structured research paper with Abstract, Introduction, Analysis, and Conclusion sections',
  meeting_notes: 'Write clear meeting notes with a Summary and Action Items',
  bullet_summary: 'Write a tight bullet-point summary (6-10 bullets)',
};

export const DOCUMENT_WRITER_PROMPT =
  'You are a professional document writer. Write clearly, concisely, and in Markdown. Do not add preamble or meta-commentary.';

export interface LocalChatOptions {
  temperature?: number;
  maxTokens?: number;
  signal?: AbortSignal;
  onProgress?: (report: ProgressReport) => void;
}

/** The text deltas of one streamed chat completion of the on-device model. */
export async function* streamLocalChat(
  modelId: string,
  messages: ChatMessage[],
  options: LocalChatOptions = {},
): AsyncGenerator<string> {
  const engine = await getLocalEngine(modelId, options.onProgress);
  const { signal } = options;
  if (signal?.aborted) return;
  const interrupt = () => {
    void Promise.resolve(engine.interruptGenerate()).catch(() => {});
  };
  signal?.addEventListener('abort', interrupt, { once: true });
  try {
    const stream = await engine.chat.completions.create({
      messages,
      stream: true,
      temperature: options.temperature ?? 0.7,
      max_tokens: options.maxTokens ?? 1024,
    });
    for await (const chunk of stream) {
      if (signal?.aborted) return;
      const text = chunk.choices[0]?.delta?.content;
      if (text) yield text;
    }
  } finally {
    signal?.removeEventListener('abort', interrupt);
  }
}

export interface LocalPromptOptions {
  profile?: Record<string, unknown> | null;
  patternContext?: string | null;
  memoryContext?: string | null;
  semanticContext?: string | null;
  language?: string | null;
}

const notBlank = (text: string | null | undefined): text is string => typeof text === 'string' && text.trim() !== '';

/** The on-device system prompt: persona, offline limits, the body's tags, then what is known. */
export function buildLocalSystemPrompt(options: LocalPromptOptions = {}): string {
  const parts = [PERSONA_PROMPT, ON_DEVICE_PROMPT, BODY_CONTROL_PROMPT];
  const profile = options.profile ?? {};
  const pairs = Object.entries(profile)
    .filter((entry): entry is [string, string] => notBlank(entry[1] as string | null))
    .map(([key, value]) => `${key}: ${value}`);
  if (pairs.length > 0) parts.push(`What you know about the person: ${pairs.join('; ')}.`);
  if (notBlank(options.patternContext)) parts.push(options.patternContext.trim());
  if (notBlank(options.memoryContext)) parts.push(options.memoryContext.trim());
  if (notBlank(options.semanticContext)) parts.push(`Relevant earlier moments:\n${options.semanticContext.trim()}`);
  const language = options.language;
  if (language && language.slice(0, 2).toLowerCase() !== 'en') parts.push(`Reply in the user's language (${language}).`);
  return parts.join('\n\n');
}

export interface LocalCompanionOptions extends LocalChatOptions {
  system?: LocalPromptOptions;
}

/** The companion's on-device reply to the conversation so far. */
export function streamLocalCompanionReply(
  modelId: string,
  history: readonly ChatMessage[],
  options: LocalCompanionOptions = {},
): AsyncGenerator<string> {
  const { system, ...chat } = options;
  const messages: ChatMessage[] = [
    { role: 'system', content: buildLocalSystemPrompt(system) },
    ...history.filter((m) => m.role !== 'system'),
  ];
  return streamLocalChat(modelId, messages, chat);
}

export interface LocalDocumentOptions {
  semanticContext?: string | null;
  signal?: AbortSignal;
  onProgress?: (report: ProgressReport) => void;
  /** Called with the whole text so far after every delta. */
  onText?: (text: string) => void;
}

/** Writes a document on-device; returns its Markdown, trimmed. */
export async function generateLocalDocument(
  modelId: string,
  topic: string,
  docType: string,
  options: LocalDocumentOptions = {},
): Promise<string> {
  const instruction = Object.hasOwn(DOCUMENT_STYLE_PROMPTS, docType)
    ? DOCUMENT_STYLE_PROMPTS[docType]!
    : DOCUMENT_STYLE_PROMPTS.memo!;
  let request = `${instruction} about the following topic: "${topic}".`;
  if (notBlank(options.semanticContext)) request += `\n\nRelevant conversation history:\n${options.semanticContext}`;
  request += '\n\nWrite the full document now.';
  const messages: ChatMessage[] = [
    { role: 'system', content: DOCUMENT_WRITER_PROMPT },
    { role: 'user', content: request },
  ];
  let text = '';
  for await (const delta of streamLocalChat(modelId, messages, {
    temperature: 0.7,
    maxTokens: 2048,
    signal: options.signal,
    onProgress: options.onProgress,
  })) {
    text += delta;
    options.onText?.(text);
  }
  return text.trim();
}

/** The on-device path as the turn controller uses it. */
export const localModelPort = { localModelId, streamLocalCompanionReply };
