#!/usr/bin/env bash
# The layer runner's time limit: a hung layer is stopped and its summary names the tests it had
# started and not finished.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
VORA_LAYER_LIMIT=2
layer_log_dir=$(mktemp -d)
trap 'rm -rf "$layer_log_dir"' EXIT
. "$here/layers.sh"
status=0
# The hung layers sleep for a time no other run of this test uses, so the check that they went
# sees only this run's children (another checkout may run it at the same time).
export NAP="59.$$"
expect() {  # expect INDEX TEXT
  if [[ "${summaries[$1]}" != *"$2"* ]]; then
    echo "summary $1 is: ${summaries[$1]}"
    echo "expected it to contain: $2"
    status=1
  fi
}

layer gtest 'tests passed' bash -c 'echo "[ RUN      ] Suite.Finishes"; echo "[       OK ] Suite.Finishes (1 ms)"
  echo "[ RUN      ] Suite.Hangs"; sleep "$NAP"' >/dev/null
layer ctest 'tests passed' bash -c 'echo "    Start  1: quick"; echo "1/3 Test  #1: quick ......   Passed    0.01 sec"
  echo "    Start  2: stuck_one"; echo "    Start  3: stuck_two"; sleep "$NAP" & wait' >/dev/null
layer quiet 'x' bash -c 'sleep "$NAP"' >/dev/null
layer fine 'Tests +[0-9]' bash -c 'echo " Tests  3 passed (3)"' >/dev/null

expect 0 "FAIL gtest"
expect 0 "gtest timed out after 2 s; unfinished: Suite.Hangs"
expect 1 "unfinished: stuck_one stuck_two"
expect 2 "unfinished: (no test named"
expect 3 "PASS fine"
expect 3 "Tests  3 passed (3)"
[ "$passed" -eq 1 ] && [ "$failed" -eq 3 ] || { echo "passed=$passed failed=$failed"; status=1; }
# The stopped layers' children went with them.
if pgrep -fx "sleep $NAP" >/dev/null; then echo "a stopped layer left a child running"; status=1; fi
exit $status
