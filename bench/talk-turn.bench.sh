#!/usr/bin/env bash
# The talk turn in headless Chromium:
#  1. the client's own time from the last byte of a reply stream to the stored exchange (IndexedDB,
#     encrypted) and to the "vora://response" emit, against calling the same save and emit
#     directly in the same page (the floor: the work the turn cannot avoid);
#  2. the control-tag parser's throughput on a long streamed reply, against a plain scan of the
#     same text for "[" in the same page.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
work="$BUILD_DIR/talk-turn-bench"
mkdir -p "$work"

cat >"$work/entry.ts" <<'EOF'
import { deriveAtRestKey } from '@web/memory/crypto';
import { saveExchange } from '@web/memory/exchanges';
import { TagStream } from '@web/talk/tags';
import { createTalkController, NO_MEMORY_EXTRAS, realClock, SILENT_SPEECH, type TalkServices } from '@web/talk/turn';

const median = (xs: number[]) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)] as number;
const enc = new TextEncoder();

function replyPieces(n: number): string[] {
  const words = ['the', 'quiet', 'river', 'carries', 'light', 'across', 'café', 'stones', 'and', 'time'];
  const out: string[] = [];
  for (let i = 0; i < n; i++) {
    let piece = `${words[i % 10]} ${words[(i * 7) % 10]} `;
    if (i % 25 === 3) piece += '[emo';
    if (i % 25 === 4) piece = 'tion:warm] ' + piece;
    if (i % 40 === 9) piece += '[shape:heart] ';
    if (i % 33 === 5) piece += 'a[1] ';
    out.push(piece);
  }
  return out;
}

/** One turn whose stream the bench feeds; resolves with the times after the last byte. */
async function oneTurn(pieces: string[]) {
  let ctrl!: ReadableStreamDefaultController<Uint8Array>;
  const stream = new ReadableStream<Uint8Array>({ start: (c) => void (ctrl = c) });
  const marks: Record<string, number> = {};
  const services: TalkServices = {
    authFetch: async () => new Response(stream, { status: 200 }),
    apiFetch: async () => new Response('{}'),
    host: { isShell: () => true, emit: async () => void (marks.emitted = performance.now()) },
    clock: realClock,
    storage: { getItem: () => null, setItem() {}, removeItem() {} },
    accessToken: () => 'bench-token',
    signOut() {},
    memory: {
      recentExchanges: async () => [],
      wantsRecall: () => false,
      embedText: async () => [],
      recallSimilar: async () => [],
      saveEmbedding: async () => {},
      saveExchange: async (s, u, r) => {
        const id = await saveExchange(s, u, r);
        marks.stored = performance.now();
        return id;
      },
      ...NO_MEMORY_EXTRAS,
    },
    meta: { get: async () => '', set: async () => {} },
    speech: SILENT_SPEECH,
    listening: { stopListening() {}, returnToListening() {} },
    localModel: { localModelId: () => null, streamLocalCompanionReply: async function* () {} },
    dataVizPositions: () => new Float32Array(3),
    sessionId: () => 'bench-session',
    language: () => 'en',
    pageHidden: () => false,
    pushEndpoint: async () => null,
    openUrl() {},
    writeClipboard: async () => {},
    log() {},
  };
  const controller = createTalkController(services);
  const done = controller.runTalkTurn('tell me about the river');
  await new Promise((r) => setTimeout(r, 0));
  for (const p of pieces) ctrl.enqueue(enc.encode(`data: ${JSON.stringify({ text: p })}\n`));
  await new Promise((r) => setTimeout(r, 0));
  const lastByte = performance.now();
  ctrl.enqueue(enc.encode('data: [DONE]\n'));
  await done;
  return { stored: marks.stored! - lastByte, emitted: marks.emitted! - lastByte, reply: controller.getSnapshot().shownReply };
}

async function floor(reply: string) {
  const start = performance.now();
  await saveExchange('bench-session', 'tell me about the river', reply);
  const stored = performance.now() - start;
  await Promise.resolve(); // the emit of a host whose answer is immediate
  return { stored, emitted: performance.now() - start };
}

async function run() {
  await deriveAtRestKey('bench.eyJzdWIiOiJiZW5jaCJ9.sig');
  const pieces = replyPieces(200);
  const turn: { stored: number[]; emitted: number[] } = { stored: [], emitted: [] };
  const base: { stored: number[]; emitted: number[] } = { stored: [], emitted: [] };
  for (let round = 0; round < 25; round++) {
    const t = await oneTurn(pieces);
    const b = await floor(t.reply);
    if (round < 3) continue; // warm-up
    turn.stored.push(t.stored);
    turn.emitted.push(t.emitted);
    base.stored.push(b.stored);
    base.emitted.push(b.emitted);
  }

  // Tag parser: 20,000 pieces (about 330,000 characters) through one carry.
  const long = replyPieces(20_000);
  const text = long.join('');
  let sink = 0;
  const parse = () => {
    const s = new TagStream({ shape: () => void sink++, emotion: () => void sink++, animation: () => void sink++ });
    for (const p of long) sink += s.push(p).length;
    sink += s.flush().length;
  };
  const scan = () => {
    for (const p of long) for (let i = 0; i < p.length; i++) if (p.charCodeAt(i) === 91) sink++;
  };
  const parseMs: number[] = [];
  const scanMs: number[] = [];
  for (let r = 0; r < 12; r++) {
    let t0 = performance.now();
    parse();
    parseMs.push(performance.now() - t0);
    t0 = performance.now();
    scan();
    scanMs.push(performance.now() - t0);
  }
  return {
    turnStored: median(turn.stored),
    turnEmitted: median(turn.emitted),
    floorStored: median(base.stored),
    floorEmitted: median(base.emitted),
    chars: text.length,
    parseMs: median(parseMs.slice(2)),
    scanMs: median(scanMs.slice(2)),
    sink,
  };
}

(window as unknown as { runTalkTurnBench: typeof run }).runTalkTurnBench = run;
EOF

cat >"$work/drive.mjs" <<'EOF'
import http from 'node:http';
import path from 'node:path';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const root = process.cwd();
const result = await build({
  configFile: false, root, logLevel: 'silent', envDir: root, envPrefix: ['VITE_', 'VORA_'],
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  resolve: { alias: { '@web': path.join(root, 'web') } },
  build: { write: false, emptyOutDir: false, lib: { entry: path.resolve(process.argv[2]), name: 'TalkTurnBench', formats: ['iife'], fileName: 'bench' } },
});
const code = (Array.isArray(result) ? result : [result])[0].output.find((o) => o.type === 'chunk').code;
const server = http.createServer((_, res) => res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>bench</title>'));
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.addScriptTag({ content: code });
  const r = await page.evaluate(() => window.runTalkTurnBench());
  const f = (ms) => `${ms.toFixed(2)} ms`;
  console.log('end of reply, from the last stream byte (median of 22 turns, 200-piece reply):');
  console.log(`  stored exchange: turn ${f(r.turnStored)}, floor (save alone) ${f(r.floorStored)}, ratio ${(r.turnStored / r.floorStored).toFixed(2)}x`);
  console.log(`  "vora://response": turn ${f(r.turnEmitted)}, floor (save + emit alone) ${f(r.floorEmitted)}, ratio ${(r.turnEmitted / r.floorEmitted).toFixed(2)}x`);
  const mbps = (chars, ms) => ((chars / 1e6) / (ms / 1000)).toFixed(1);
  console.log(`tag parser, ${r.chars} characters in 20,000 pieces: ${f(r.parseMs)} (${mbps(r.chars, r.parseMs)} M chars/s)`);
  console.log(`  plain scan for "[" of the same pieces: ${f(r.scanMs)} (${mbps(r.chars, r.scanMs)} M chars/s); ratio ${(r.parseMs / r.scanMs).toFixed(2)}x`);
} finally {
  await browser.close();
  server.close();
}
EOF

node "$work/drive.mjs" "$work/entry.ts"
