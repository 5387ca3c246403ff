import { describe, expect, it } from 'vitest';
import {
  MAX_REQUEST_MESSAGES,
  buildChatRequestBody,
  freeEndpointBody,
  memoryContextText,
  mentionsScreen,
  notificationText,
  providerFor,
  semanticContextText,
  type ChatRequestInput,
} from './requestBody';
import { EMPTY_DESKTOP_CONTEXT } from './controller';

const base: ChatRequestInput = {
  text: 'hello',
  provider: null,
  model: null,
  history: [{ role: 'user', content: 'hello' }],
  profile: {},
  patternContext: '',
  memoryContext: '',
  semanticContext: '',
  voiceEmotion: 'calm',
  sessionId: 's',
  shapeCatalog: [],
  documentTitles: [],
  desktop: EMPTY_DESKTOP_CONTEXT,
  isShell: false,
  language: 'en',
  attachment: null,
  file: null,
  meetingTranscript: '',
};

describe('the chat request body', () => {
  it('signed out in a browser carries exactly the always-present fields, in order', () => {
    expect(Object.keys(buildChatRequestBody(base))).toEqual([
      'messages',
      'profile',
      'patternContext',
      'memoryContext',
      'semanticContext',
      'userVoiceEmotion',
      'session_id',
      'location',
      'shapeCatalog',
      'userLanguage',
    ]);
  });

  it('with everything present keeps the fixed order and the cuts', () => {
    const body = buildChatRequestBody({
      ...base,
      text: 'what is on this screen',
      provider: 'openrouter',
      model: 'meta/llama',
      documentTitles: [{ id: '1', title: 't', type: 'document' }],
      desktop: {
        activeWindow: 'Editor',
        clipboardText: 'c'.repeat(2_500),
        screenImage: 'PNG',
        focusedText: 'f',
        calendar: '[]',
        reminders: '[]',
        email: '[]',
        battery: '{}',
        focusMode: '{}',
      },
      isShell: true,
      attachment: { base64: 'AAA', mimeType: 'image/jpeg', label: 'photo' },
      file: { name: 'a.txt', content: 'body' },
      meetingTranscript: 'm'.repeat(9_000),
    });
    expect(Object.keys(body)).toEqual([
      'provider', 'model', 'messages', 'profile', 'patternContext', 'memoryContext', 'semanticContext',
      'userVoiceEmotion', 'session_id', 'location', 'shapeCatalog', 'documentTitles', 'activeWindow',
      'clipboardText', 'screenImage', 'isShell', 'focusedText', 'calendarContext', 'remindersContext',
      'emailContext', 'batteryContext', 'focusModeContext', 'userLanguage', 'attachment', 'fileContext',
      'meetingTranscript',
    ]);
    expect((body.clipboardText as string).length).toBe(2_000);
    expect((body.meetingTranscript as string).length).toBe(8_000);
    expect(body.attachment).toEqual({ base64: 'AAA', mimeType: 'image/jpeg' });
    expect(body.fileContext).toBe('[File: a.txt]\nbody');
    expect(body.location).toBeNull();
  });

  it('the free endpoint never gets the desktop or meeting context', () => {
    const body = buildChatRequestBody({
      ...base,
      provider: 'google',
      desktop: { ...EMPTY_DESKTOP_CONTEXT, clipboardText: 'secret', email: '[{"s":1}]', screenImage: 'PNG' },
      text: 'look at this',
      meetingTranscript: 'minutes',
      file: { name: 'n', content: 'c' },
    });
    const free = freeEndpointBody(body);
    for (const k of ['clipboardText', 'emailContext', 'screenImage', 'meetingTranscript']) expect(free).not.toHaveProperty(k);
    expect(free.provider).toBe('google');
    expect(free.fileContext).toBe('[File: n]\nc');
  });

  it('sends non-blank messages, the newest window of them', () => {
    const history = Array.from({ length: 100 }, (_, i) => ({
      role: (i % 2 ? 'assistant' : 'user') as 'user' | 'assistant',
      content: i === 99 ? '  ' : `m${i}`,
    }));
    const sent = buildChatRequestBody({ ...base, history }).messages as { content: string }[];
    expect(sent).toHaveLength(MAX_REQUEST_MESSAGES);
    expect(sent.at(-1)!.content).toBe('m98');
  });

  it.each([
    ['gemini', { provider: 'google', model: null }],
    ['or:meta/llama-3', { provider: 'openrouter', model: 'meta/llama-3' }],
    ['claude', { provider: 'anthropic', model: null }],
    ['local:x', { provider: 'anthropic', model: null }],
  ])('mode %s gives %j', (mode, expected) => {
    expect(providerFor(mode)).toEqual(expected);
  });
});

describe('screen references and context texts', () => {
  it.each([
    ['what is this', true],
    ["what's up", true],
    ['what’s up', false],
    ['is it there', false],
    ['SCREEN please', true],
    ['thistle', false],
  ])('mentionsScreen(%j) is %s', (text, expected) => {
    expect(mentionsScreen(text)).toBe(expected);
  });

  it('formats recent conversations and recalled moments', () => {
    expect(memoryContextText([])).toBe('');
    expect(
      memoryContextText([
        { userMessage: 'a', assistantMessage: 'b' },
        { userMessage: 'c', assistantMessage: 'd' },
      ]),
    ).toBe('[Recent conversations:\n  User: a\n  Vora: b\n  User: c\n  Vora: d\n]');
    expect(semanticContextText(['x', 'y'.repeat(300)])).toBe(`  1. x\n  2. ${'y'.repeat(200)}`);
  });

  it('notification text drops bracket runs within a line, trims and cuts to 120', () => {
    expect(notificationText(' Hi [emotion:warm]there [a\nb] ')).toBe('Hi there [a\nb]');
    expect(notificationText('z'.repeat(200))).toHaveLength(120);
    // An emoji across the 120th unit stays whole: no lone surrogate reaches the host.
    const cut = notificationText('z'.repeat(119) + '😀'.repeat(3));
    expect(cut).toBe('z'.repeat(119) + '😀');
    expect(encodeURIComponent(cut)).toBeTruthy(); // throws on a lone surrogate
  });
});
