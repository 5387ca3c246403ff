#!/usr/bin/env bash
# Particle body: CPU time of one frame step in every state against a plain loop doing that
# state's arithmetic, in Chromium and in WebKitGTK (under the display harness), and frames per
# second of the rendered body under software WebGL. Builds the test page into the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$PWD/${BUILD_DIR:-build}"
out="$build/particle-body-page"
PARTICLE_PAGE_OUT="$out" npx vite build -c tests/browser/particle-body/vite.config.ts --logLevel warn
tests/harness/with-display.sh -- node bench/particles.bench.mjs "$out" "$build/tools/vora-bare-webview"
