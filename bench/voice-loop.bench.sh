#!/usr/bin/env bash
# The voice loop in the real program (build/vora) under Xvfb with a private PulseAudio: the
# client's own time from the end of an utterance to the first reply audio, minus the backend
# stand-in's recognition, generation and synthesis time measured by the stand-in in the same
# run, with its parts (the upload, recognised text to chat request, the reply to its first
# audio). Goal: at most 150 ms (median). ROUNDS turns in one program run (default 7); the first
# turn after the page opened is also shown on its own, against 1.3x the median of the later ones.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
bin="$BUILD_DIR/tests/voice_loop_host_tests"
[ -x "$bin" ] || { echo "missing $bin: build the bench tools first (make bench)"; exit 1; }
cd "$BUILD_DIR" || exit 1
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$("$ROOT/tests/harness/with-display.sh" --pulse -- "$bin" --gtest_also_run_disabled_tests \
  --gtest_filter='VoiceLoop.DISABLED_Bench*' 2>&1)
status=$?
grep -E $'^(round|recognised|row\t)' <<<"$out"
if [ $status -ne 0 ]; then
  echo "voice loop benchmark failed:"
  tail -40 <<<"$out"
  exit 1
fi
