#!/usr/bin/env bash
# make bench: runs every benchmark script in bench/ (bench/*.bench.sh), each of which prints
# its figures and the ratio against the baseline it measures in the same run.
set -uo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build}
shopt -s nullglob
scripts=(bench/*.bench.sh)
if ((${#scripts[@]} == 0)); then
  echo "no benchmarks yet"
  exit 0
fi
status=0
for script in "${scripts[@]}"; do
  echo "=== $(basename "$script" .bench.sh)"
  bash "$script" || status=1
done
exit $status
