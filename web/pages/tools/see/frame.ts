// One still frame of a playing video, scaled so its longer side is at most 1024 pixels (never
// enlarged) and encoded as JPEG, and the messages of camera and analysis failures.

import { ApiError } from '../../../shell/api';

export const MAX_FRAME_EDGE = 1024;
export const JPEG_QUALITY = 0.7;

export interface CapturedFrame {
  base64: string;
  dataUrl: string;
  mediaType: 'image/jpeg';
}

export function frameSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_FRAME_EDGE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export function captureFrame(video: HTMLVideoElement): CapturedFrame {
  const w = video.videoWidth;
  const h = video.videoHeight;
  if (!w || !h) throw new Error('the video has no frame yet');
  const size = frameSize(w, h);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no 2D drawing surface');
  context.drawImage(video, 0, 0, size.width, size.height);
  const dataUrl = canvas.toDataURL('image/jpeg', JPEG_QUALITY);
  const comma = dataUrl.indexOf(',');
  return { base64: comma < 0 ? dataUrl : dataUrl.slice(comma + 1), dataUrl, mediaType: 'image/jpeg' };
}

export type Source = 'camera' | 'screen';

/** The text key of a failed start. */
export function startErrorKey(error: unknown, source: Source): string {
  const name = typeof error === 'object' && error !== null && 'name' in error ? String((error as { name: unknown }).name) : '';
  const message = (error instanceof Error ? error.message : String(error)).toLowerCase();
  if (name === 'NotAllowedError' || message.includes('permission') || message.includes('denied')) {
    return source === 'screen' ? 'errScreenPermission' : 'errPermission';
  }
  if (name === 'NotFoundError' || message.includes('not found')) return 'errNoCamera';
  return 'errGeneric';
}

/** The text key of a failed analysis. */
export function analysisErrorKey(error: unknown): string {
  return error instanceof ApiError && error.status === 400 ? 'errTooLarge' : 'errUpstream';
}
