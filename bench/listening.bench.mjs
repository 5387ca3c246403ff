// Listening benchmark, headless Chromium with a fake microphone, against the backend stand-in:
//  1. client overhead per clip: end of speech (the recorder stopped) -> the clip's request sent, and the
//     transcription answer -> the turn started (goal: each under 30 ms), with the browser's own
//     recorder stop -> stop event measured in the same pages as the baseline;
//  2. main-thread CPU per second of listening in a quiet room against an empty
//     animation-frame loop in the same page.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [pageDir, standinBinary] = process.argv.slice(2).map((p) => path.resolve(p));
const work = mkdtempSync(path.join(tmpdir(), 'listening-bench-'));
const wav = path.join(work, 'speech.wav');
execFileSync('flite', ['-voice', 'rms', '-t', 'turn on the lights', '-o', path.join(work, 'p.wav')]);
execFileSync('sox', [path.join(work, 'p.wav'), '-r', '48000', '-c', '1', '-b', '16', wav, 'pad', '1.5', '3']);

const standin = spawn(standinBinary, ['--port', '0', '--web-root', pageDir], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise((resolve, reject) => {
  let seen = '';
  standin.stdout.on('data', (c) => {
    seen += c;
    const m = /listening on (http:\/\/\S+)/.exec(seen);
    if (m) resolve(m[1]);
  });
  standin.once('exit', (code) => reject(new Error(`stand-in exited with ${code}`)));
});

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${wav}%noloop`,
    '--autoplay-policy=no-user-gesture-required'],
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1).padStart(6)} ms`;

try {
  const toUpload = [];
  const toTurn = [];
  const recorderStop = [];
  for (let run = 0; run < 5; run++) {
    const context = await browser.newContext({ permissions: ['microphone'] });
    const page = await context.newPage();
    await page.goto(`${base}/index.html?replyMs=50`);
    await page.waitForFunction(() => document.body.dataset.ready === '1');
    await page.click('#tap');
    await page.waitForFunction(() => window.listeningTest.turns.length > 0, null, { timeout: 20_000 });
    const t = await page.evaluate(() => {
      const { speechEnded, uploads, turns } = window.listeningTest;
      return { silence: speechEnded[0], sent: uploads[0].at, answered: uploads[0].answeredAt, turn: turns[0].at };
    });
    toUpload.push(t.sent - t.silence);
    toTurn.push(t.turn - t.answered);
    // Baseline: the browser's own recorder, stopped on a live stream, until it reports its end.
    recorderStop.push(
      await page.evaluate(async () => {
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        const rec = new MediaRecorder(stream, { mimeType: 'audio/webm;codecs=opus' });
        rec.start();
        await new Promise((r) => setTimeout(r, 800));
        const start = performance.now();
        await new Promise((r) => {
          rec.onstop = r;
          rec.stop();
        });
        stream.getTracks().forEach((tr) => tr.stop());
        return performance.now() - start;
      }),
    );
    await context.close();
  }
  const baseline = median(recorderStop);
  console.log(`client overhead per clip, median of 5 (baseline: recorder stop -> stop event ${fmt(baseline)})`);
  console.log(`  end of speech -> clip request sent  ${fmt(median(toUpload))}  ${(median(toUpload) / baseline).toFixed(2)}x baseline  max ${fmt(Math.max(...toUpload))}${median(toUpload) < 30 ? '' : '  (goal 30 ms)'}`);
  console.log(`  transcription answer -> turn        ${fmt(median(toTurn))}  max ${fmt(Math.max(...toTurn))}${median(toTurn) < 30 ? '' : '  (goal 30 ms)'}`);

  // CPU: a quiet microphone (a near-silent tone) so no clip is ever recorded.
  const context = await browser.newContext({ permissions: ['microphone'] });
  await context.addInitScript(() => {
    navigator.mediaDevices.getUserMedia = async () => {
      const ctx = new AudioContext();
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      gain.gain.value = 0.001;
      const dest = ctx.createMediaStreamDestination();
      osc.connect(gain).connect(dest);
      osc.start();
      return dest.stream;
    };
  });
  const page = await context.newPage();
  await page.goto(`${base}/index.html`);
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const measure = async (ms) => {
    const before = await taskSeconds();
    const start = Date.now();
    await page.waitForTimeout(ms);
    return ((await taskSeconds()) - before) * 1000 / ((Date.now() - start) / 1000);
  };
  const rounds = [];
  for (let r = 0; r < 3; r++) {
    await page.evaluate(() => {
      window.rafRunning = true;
      const loop = () => window.rafRunning && requestAnimationFrame(loop);
      requestAnimationFrame(loop);
    });
    const raf = await measure(3000);
    await page.evaluate(() => (window.rafRunning = false));
    if (r === 0) {
      await page.click('#tap');
      await page.waitForFunction(() => window.listeningTest.state === 'listening');
      await page.waitForTimeout(1200); // past calibration
    } else {
      await page.evaluate(() => window.listeningTest.tap()); // resume
    }
    const vad = await measure(3000);
    await page.evaluate(() => window.listeningTest.tap()); // pause
    rounds.push({ raf, vad });
  }
  const raf = median(rounds.map((r) => r.raf));
  const vad = median(rounds.map((r) => r.vad));
  console.log(`main-thread CPU per second (baseline: empty animation-frame loop ${fmt(raf)}/s)`);
  console.log(`  listening loop, quiet room          ${fmt(vad)}/s  ${(vad / raf).toFixed(2)}x baseline`);
  await context.close();
} finally {
  await browser.close();
  standin.kill('SIGTERM');
  rmSync(work, { recursive: true, force: true });
}
