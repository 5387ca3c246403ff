#!/usr/bin/env bash
# Listening: the client's overhead around a clip (end of speech to the upload, transcription
# answer to the turn) and the voice activity loop's main-thread CPU against an empty
# animation-frame loop, in headless Chromium against the backend stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/${BUILD_DIR:-build}/listening-page"
LISTENING_PAGE_OUT="$out" npx vite build -c tests/browser/listening/vite.config.ts --logLevel warn
node bench/listening.bench.mjs "$out" "$PWD/${BUILD_DIR:-build}/vora-standin"
