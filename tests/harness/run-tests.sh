#!/usr/bin/env bash
# Runs every test layer, prints each layer's summary line, and fails when any layer fails.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
mkdir -p test-artifacts
log_dir=$(mktemp -d)
summaries=()
passed=0 failed=0

# layer NAME SUMMARY_REGEX command...
layer() {
  local name=$1 pattern=$2
  shift 2
  echo "=== $name"
  local log="$log_dir/$name.log"
  local start=$SECONDS
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "$pattern" | tail -1 | sed 's/^ *//')
  if [ -z "$line" ]; then
    if [ "$rc" -eq 0 ]; then line="clean"; else line="(no summary line)"; fi
  fi
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    summaries+=("PASS $name ($((SECONDS - start))s): $line")
  else
    failed=$((failed + 1))
    summaries+=("FAIL $name ($((SECONDS - start))s, exit $rc): $line")
  fi
}

layer typecheck 'error TS' npx tsc -p tsconfig.json --noEmit
layer lint 'problem' npx eslint --max-warnings=0 web tests/browser
layer native-unit 'tests passed|tests failed' ctest --test-dir "$BUILD_DIR" -LE host --output-on-failure -j "$(nproc)"
layer web-unit 'Tests +[0-9]' npx vitest run
layer browser-build 'built in|error' env VORA_API_BASE= npx vite build --outDir "$PWD/$BUILD_DIR/web-e2e" --logLevel warn
layer browser 'Tests +[0-9]' env BUILD_DIR="$BUILD_DIR" npx vitest run -c vitest.browser.config.ts
layer host 'tests passed|tests failed' tests/harness/with-display.sh --pulse -- ctest --test-dir "$BUILD_DIR" -L host --output-on-failure

echo
echo "=== summary"
for s in "${summaries[@]}"; do echo "$s"; done
rm -rf "$log_dir"
echo "layers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
