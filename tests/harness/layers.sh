# The test layers' runner, sourced by run-tests.sh: `layer NAME SUMMARY_REGEX command...` runs
# one layer, keeps its summary line and counts it as passed or failed.
#
# Every layer has a time limit (VORA_LAYER_LIMIT seconds, 3600 unless set). The layers' own
# limits (CTest's per-test TIMEOUT, Vitest's testTimeout and hookTimeout) name a hung test
# first; this one catches what they cannot (a hung global setup, a runner that never exits).
# A layer stopped at the limit fails with "<layer> timed out after N s" and the names of the
# tests it had started and not finished (GoogleTest "[ RUN ]" and CTest "Start" lines).
summaries=()
passed=0 failed=0
VORA_LAYER_LIMIT=${VORA_LAYER_LIMIT:-3600}
layer_log_dir=${layer_log_dir:-$(mktemp -d)}

# The tests a log shows as started but not finished, one per line.
unfinished_tests() {
  sed 's/\x1b\[[0-9;]*m//g' "$1" | awk '
    /^\[ RUN      \] / { running[$4] = 1; next }
    /^\[       OK \] |^\[  FAILED  \] |^\[  SKIPPED \] / { delete running[$4]; next }
    /^ *Start +[0-9]+: / { sub(/^ *Start +[0-9]+: /, ""); running[$0] = 1; next }
    /Test +#[0-9]+: / { line = $0; sub(/.*Test +#[0-9]+: /, "", line); sub(/ .*/, "", line);
                        delete running[line]; next }
    END { for (name in running) print name }' | sort
}

layer() {
  local name=$1 pattern=$2
  shift 2
  echo "=== $name"
  local log="$layer_log_dir/$name.log"
  local start=$SECONDS
  timeout --kill-after=20 "$VORA_LAYER_LIMIT" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    local hung
    hung=$(unfinished_tests "$log" | paste -sd ' ' -)
    line="$name timed out after ${VORA_LAYER_LIMIT} s; unfinished: ${hung:-(no test named; see the last lines of the log)}"
    echo "$line"
  else
    line=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "$pattern" | tail -1 | sed 's/^ *//')
  fi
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
