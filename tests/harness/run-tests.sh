#!/usr/bin/env bash
# Runs every test layer, prints each layer's summary line, and fails when any layer fails.
# Each layer has a time limit (tests/harness/layers.sh); CTest tests without a TIMEOUT of their
# own get 300 s.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
mkdir -p test-artifacts
layer_log_dir=$(mktemp -d)
. tests/harness/layers.sh

layer typecheck 'error TS' npx tsc -p tsconfig.json --noEmit
layer lint 'problem' npx eslint --max-warnings=0 web tests/browser
layer native-unit 'tests passed|tests failed' ctest --test-dir "$BUILD_DIR" -LE host --output-on-failure --timeout 300 -j "$(nproc)"
layer web-unit 'Tests +[0-9]' npx vitest run
layer browser-build 'built in|error' env VORA_API_BASE= npx vite build --outDir "$PWD/$BUILD_DIR/web-e2e" --logLevel warn
layer browser 'Tests +[0-9]' env BUILD_DIR="$BUILD_DIR" npx vitest run -c vitest.browser.config.ts
layer host 'tests passed|tests failed' tests/harness/with-display.sh --pulse -- ctest --test-dir "$BUILD_DIR" -L host --output-on-failure --timeout 300

echo
echo "=== summary"
for s in "${summaries[@]}"; do echo "$s"; done
rm -rf "$layer_log_dir"
echo "layers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
