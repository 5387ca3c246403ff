#!/usr/bin/env bash
# Particle body: CPU time of one frame update against a bare typed-array loop, and frames per
# second of the rendered body under software WebGL. Builds the test page into the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/${BUILD_DIR:-build}/particle-body-page"
PARTICLE_PAGE_OUT="$out" npx vite build -c tests/browser/particle-body/vite.config.ts --logLevel warn
node bench/particles.bench.mjs "$out"
