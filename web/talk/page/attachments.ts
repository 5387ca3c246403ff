// What the user gives the companion to look at or read with the next utterance: one frame from
// the camera or a shared screen, or the start of a text file. Every failure is silent and leaves
// the earlier pending item in place.

import type { PendingAttachment, PendingFile } from '../turn';

/** How much of a text file rides with the next request (UTF-16 code units). */
export const FILE_CONTEXT_CHARS = 8000;
/**
 * The most bytes read from a picked file: enough for FILE_CONTEXT_CHARS whole characters
 * whatever their UTF-8 length (at most 3 bytes per UTF-16 unit), plus one cut character.
 */
export const FILE_READ_BYTES = 3 * FILE_CONTEXT_CHARS + 4;
export const TEXT_FILE_EXTENSIONS = ['txt', 'md', 'csv', 'json', 'py', 'js', 'ts', 'html', 'css', 'xml'] as const;
const TEXT_FILE_ACCEPT = `${TEXT_FILE_EXTENSIONS.map((e) => `.${e}`).join(',')},text/*`;

export interface FrameSpec {
  maxWidth: number;
  quality: number;
  label: 'Photo' | 'Screenshot';
}
export const CAMERA_FRAME: FrameSpec = { maxWidth: 1280, quality: 0.8, label: 'Photo' };
export const SCREEN_FRAME: FrameSpec = { maxWidth: 1920, quality: 0.75, label: 'Screenshot' };

/** The canvas size for a video frame: the width capped, the aspect ratio kept. */
export function frameSize(width: number, height: number, maxWidth: number): { width: number; height: number } {
  const w = Math.min(width, maxWidth);
  return { width: Math.round(w), height: Math.round(width > 0 ? (height * w) / width : 0) };
}

function waitForMetadata(video: HTMLVideoElement): Promise<void> {
  if (video.readyState >= 1) return Promise.resolve();
  return new Promise((resolve, reject) => {
    video.onloadedmetadata = () => resolve();
    video.onerror = () => reject(new Error('video failed'));
  });
}

/** One frame of the stream as a JPEG; every track is stopped whatever happens. */
export async function frameFromStream(stream: MediaStream, spec: FrameSpec): Promise<PendingAttachment> {
  try {
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    video.srcObject = stream;
    await waitForMetadata(video);
    await video.play();
    const size = frameSize(video.videoWidth, video.videoHeight, spec.maxWidth);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const ctx = canvas.getContext('2d');
    if (!ctx || size.width === 0) throw new Error('no drawing context');
    ctx.drawImage(video, 0, 0, size.width, size.height);
    video.srcObject = null;
    const url = canvas.toDataURL('image/jpeg', spec.quality);
    const base64 = url.slice(url.indexOf(',') + 1);
    if (!base64) throw new Error('empty frame');
    return { base64, mimeType: 'image/jpeg', label: spec.label };
  } finally {
    for (const track of stream.getTracks()) track.stop();
  }
}

/** One frame from the camera, or null on any failure. */
export async function capturePhotoFromCamera(media: MediaDevices | undefined = navigator.mediaDevices): Promise<PendingAttachment | null> {
  try {
    if (!media?.getUserMedia) return null;
    const stream = await media.getUserMedia({ video: true, audio: false });
    return await frameFromStream(stream, CAMERA_FRAME);
  } catch {
    return null;
  }
}

/** One frame of a screen or window the user picks, or null (no screen capture, cancelled, failed). */
export async function captureScreenshot(media: MediaDevices | undefined = navigator.mediaDevices): Promise<PendingAttachment | null> {
  try {
    if (typeof media?.getDisplayMedia !== 'function') return null;
    const stream = await media.getDisplayMedia({ video: true });
    return await frameFromStream(stream, SCREEN_FRAME);
  } catch {
    return null;
  }
}

/** An invisible file input, clicked once; resolves with the chosen file or null. */
function chooseFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.style.position = 'fixed';
    input.style.left = '-10000px';
    input.style.opacity = '0';
    input.setAttribute('data-testid', 'talk-file-input');
    input.addEventListener('change', () => {
      const file = input.files?.[0] ?? null;
      input.remove();
      resolve(file);
    });
    input.addEventListener('cancel', () => {
      input.remove();
      resolve(null);
    });
    document.body.appendChild(input);
    input.click();
  });
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** Phones and tablets: a picture from the photo library, sent as chosen. */
export async function pickPhotoFile(): Promise<PendingAttachment | null> {
  try {
    const file = await chooseFile('image/*');
    if (!file) return null;
    const url = await readAsDataUrl(file);
    const base64 = url.slice(url.indexOf(',') + 1);
    if (!url.includes(',') || !base64) return null;
    return { base64, mimeType: file.type || 'image/jpeg', label: 'Photo' };
  } catch {
    return null;
  }
}

/** The last component of a path written with "/" or "\". */
export function baseName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

/** The start of a file's text: only the first bytes are read, then cut to FILE_CONTEXT_CHARS. */
export async function readTextStart(file: Blob): Promise<string> {
  const bytes = await readAsArrayBuffer(file.slice(0, FILE_READ_BYTES));
  return new TextDecoder('utf-8').decode(bytes).slice(0, FILE_CONTEXT_CHARS);
}

function readAsArrayBuffer(blob: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

/** The host's read answers text; a list of bytes is decoded here, only as far as needed. */
function hostText(answer: unknown): string | null {
  if (typeof answer === 'string') return answer.slice(0, FILE_CONTEXT_CHARS);
  if (Array.isArray(answer) || answer instanceof Uint8Array) {
    const bytes = Uint8Array.from((answer as ArrayLike<number>) as number[]).subarray(0, FILE_READ_BYTES);
    return new TextDecoder('utf-8').decode(bytes).slice(0, FILE_CONTEXT_CHARS);
  }
  return null;
}

export type HostInvoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Desktop shell: the host's open dialog, then its file service reads only the chosen path. */
export async function pickTextFileNative(invoke: HostInvoke): Promise<PendingFile | null> {
  try {
    const chosen = await invoke('plugin:dialog|open', {
      options: { multiple: false, filters: [{ name: 'Text', extensions: [...TEXT_FILE_EXTENSIONS] }] },
    });
    if (typeof chosen !== 'string' || !chosen) return null;
    const text = hostText(await invoke('plugin:fs|read_text_file', { path: chosen }));
    if (text === null) return null;
    return { name: baseName(chosen), content: text };
  } catch {
    return null;
  }
}

/** Elsewhere: a file input for text files. */
export async function pickTextFileInput(): Promise<PendingFile | null> {
  try {
    const file = await chooseFile(TEXT_FILE_ACCEPT);
    if (!file) return null;
    return { name: file.name, content: await readTextStart(file) };
  } catch {
    return null;
  }
}
