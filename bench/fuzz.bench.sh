#!/usr/bin/env bash
# Fuzzes the bridge's message handling and the access decision with libFuzzer (clang, address
# and undefined-behaviour sanitizers) for a few minutes, from the small committed corpus in
# tests/fuzz/corpus. Prints executions per second and corpus growth per target; any crash,
# leak or sanitizer report fails the run and leaves the reproducer in $BUILD_DIR-fuzz/artifacts.
#   FUZZ_SECONDS (default 90 per target), FUZZ_BUILD_DIR (default <BUILD_DIR>-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-90}
build=${FUZZ_BUILD_DIR:-${BUILD_DIR:-build}-fuzz}
dist=${DIST_DIR:-dist}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g -O1"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORA_FUZZ=ON -DVORA_TEST_HOOKS=OFF \
  -DVORA_ASSET_QUALITY=1 -DVORA_DIST_DIR="$(realpath "$dist")" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target fuzz_access fuzz_bridge_message fuzz_minisign >/dev/null

status=0
mkdir -p "$build/artifacts"
for target in access bridge_message minisign; do
  seeds=tests/fuzz/corpus/${target%_message}
  work="$build/corpus-$target"
  rm -rf "$work" && mkdir -p "$work"
  before=$(ls "$seeds" | wc -l)
  log="$build/fuzz-$target.log"
  if "$build/fuzz/fuzz_$target" "$work" "$seeds" -max_total_time="$seconds" -max_len=4096 \
      -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    grep -E "ERROR|SUMMARY|answered" "$log" | head -5
  fi
  runs=$(grep -oE "stat::number_of_executed_units: *[0-9]+" "$log" | grep -oE "[0-9]+$" || echo 0)
  after=$(ls "$work" | wc -l)
  echo "fuzz_$target: $result, $runs executions in ${seconds}s ($((runs / seconds))/s), corpus $before -> $after inputs"
done
exit $status
