import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { ChildProcess } from 'node:child_process';
import { build } from 'vite';
import { afterAll, beforeAll } from 'vitest';
import type { Browser } from 'playwright-core';
import { startStandin } from '../global-setup';
import { launchChromium, Standin } from '../support';

/**
 * The listening test page (tests/browser/listening), built into `BUILD_DIR/<pageName>` and served
 * by a stand-in of the calling file's own, in a Chromium whose fake microphone plays once the
 * WAV that `audio` writes into a temporary folder, then silence.
 */
export function listeningPage(
  pageName: string,
  audio: (dir: string) => string,
): { browser: () => Browser; url: () => string; standin: () => Standin } {
  const root = path.resolve(import.meta.dirname, '../../..');
  const pageDir = path.resolve(root, process.env.BUILD_DIR ?? 'build', pageName);
  let work = '';
  let server: ChildProcess | undefined;
  let standin: Standin;
  let browser: Browser | undefined;
  beforeAll(async () => {
    work = mkdtempSync(path.join(tmpdir(), `${pageName}-`));
    process.env.LISTENING_PAGE_OUT = pageDir;
    await build({ configFile: path.join(root, 'tests/browser/listening/vite.config.ts'), logLevel: 'warn' });
    const started = await startStandin(pageDir);
    server = started.process;
    standin = new Standin(started.url);
    browser = await launchChromium([
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${audio(work)}%noloop`,
      '--autoplay-policy=no-user-gesture-required',
    ]);
  });
  afterAll(async () => {
    await browser?.close();
    server?.kill('SIGTERM');
    if (work) rmSync(work, { recursive: true, force: true });
  });
  return { browser: () => browser!, url: () => standin.url, standin: () => standin };
}

/** An init script: a recorder that reports no type, as some browsers do, so clips go as raw samples. */
export function typelessRecorder(): void {
  const Real = window.MediaRecorder;
  class Typeless extends Real {
    static override isTypeSupported() {
      return false;
    }
    override get mimeType() {
      return '';
    }
  }
  window.MediaRecorder = Typeless as unknown as typeof MediaRecorder;
}

/**
 * The words `standin`'s recogniser hears from the phrase in `wav` decoded alone, as raw 16 kHz
 * samples: the control that the words of the page's clip of the same phrase are judged
 * against (the recogniser's own accuracy is not what these tests judge).
 */
export async function heardAlone(standin: Standin, wav: string): Promise<string> {
  const raw = wav.replace(/\.wav$/, '') + '.f32';
  execFileSync('sox', [wav, '-t', 'raw', '-r', '16000', '-c', '1', '-e', 'floating-point', '-b', '32', raw]);
  const res = await fetch(`${standin.url}/transcribe-free`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/octet-stream' },
    body: readFileSync(raw),
  });
  if (!res.ok) throw new Error(`the control was refused: ${res.status} ${await res.text()}`);
  const { text } = (await res.json()) as { text: string };
  if (!text) throw new Error(`${wav} alone is heard as nothing`);
  return text;
}
