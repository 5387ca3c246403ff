#!/usr/bin/env bash
# make bench: runs every benchmark script in bench/ (bench/*.bench.sh). Each writes its figures
# to a log in $BUILD_DIR/bench-logs; the lines it marks "row<TAB>..." (figure, goal, min,
# median, max, ratio to its baseline measured in the same run, met or not) make up the one table
# printed at the end. BENCH=name[,name] runs only those. The long runs are shortened here
# (fuzzing 20 s per target, meeting capture 60 s) unless set.
set -uo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build}
export FUZZ_SECONDS=${FUZZ_SECONDS:-20} MEETING_BENCH_SECONDS=${MEETING_BENCH_SECONDS:-60}
logs="$BUILD_DIR/bench-logs"
mkdir -p "$logs"
shopt -s nullglob
scripts=(bench/*.bench.sh)
if ((${#scripts[@]} == 0)); then
  echo "no benchmarks yet"
  exit 0
fi
status=0
rows=()
for script in "${scripts[@]}"; do
  name=$(basename "$script" .bench.sh)
  if [ -n "${BENCH:-}" ] && [[ ",$BENCH," != *",$name,"* ]]; then continue; fi
  started=$(date +%s)
  bash "$script" >"$logs/$name.log" 2>&1
  code=$?
  took=$(( $(date +%s) - started ))
  found=$(grep -c $'^row\t' "$logs/$name.log")
  echo "=== $name: ${took} s, exit $code, $found figures (log: $logs/$name.log)" >&2
  if ((code != 0)); then
    status=1
    rows+=("$name: FAILED (exit $code)"$'\t-\t-\t-\t-\t-\tsee log')
  elif ((found == 0)); then
    rows+=("$name: figures in its log"$'\t-\t-\t-\t-\t-\t-')
  fi
  while IFS= read -r line; do rows+=("${line#row$'\t'}"); done < <(grep $'^row\t' "$logs/$name.log")
done
{
  printf 'figure\tgoal\tmin\tmedian\tmax\tratio\tresult\n'
  printf '%s\n' "${rows[@]}"
} | column -t -s $'\t'
exit $status
