# Shared by bench/host-*.bench.sh: runs the calling script under the display harness once, and
# starts the desktop program or the bare baseline with private folders.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
VORA="$BUILD_DIR/vora"
BARE="$BUILD_DIR/tools/vora-bare-webview"

host_bench_under_display() {
  if [ -z "${VORA_BENCH_DISPLAY:-}" ]; then
    for bin in "$VORA" "$BARE"; do
      [ -x "$bin" ] || { echo "missing $bin: build first (make build)"; exit 1; }
    done
    VORA_BENCH_DISPLAY=1 exec "$ROOT/tests/harness/with-display.sh" -- bash "$1"
  fi
}

now_ms() { date +%s%3N; }

# fresh_home DIR: private XDG folders for one run.
fresh_home() {
  rm -rf "$1" && mkdir -p "$1"
  export HOME="$1" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
}

# wait_line FILE PREFIX [TIMEOUT_S]: prints the first line of FILE starting with PREFIX.
wait_line() {
  local file=$1 prefix=$2 limit=$((${3:-60} * 20))
  for _ in $(seq "$limit"); do
    if [ -f "$file" ]; then
      local line
      line=$(grep -m1 "^$prefix" "$file" || true)
      [ -n "$line" ] && { echo "$line"; return 0; }
    fi
    sleep 0.05
  done
  return 1
}

# stop_tree PID: ends a program we started and the web processes it spawned.
stop_tree() {
  local pid=$1
  local kids
  kids=$(pgrep -P "$pid" || true)
  kill "$pid" 2>/dev/null || true
  for k in $kids; do kill "$k" 2>/dev/null || true; done
  wait "$pid" 2>/dev/null || true
}

# pss_kb PID: proportional set size of PID and all its descendants, in kB.
pss_kb() {
  local total=0 p
  for p in $1 $(descendants "$1"); do
    local v
    v=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

descendants() {
  local p
  for p in $(pgrep -P "$1" || true); do
    echo "$p"
    descendants "$p"
  done
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# spread V...: "min median max" of the values.
spread() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {
    m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; print a[1], m, a[NR] }'
}

# row FIGURE GOAL MIN MEDIAN MAX RATIO MET: one line of the table that make bench prints
# (bench/run.sh collects the lines starting with "row<TAB>").
row() { printf 'row\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@"; }

# run_files_page HOME FILES PAGE PREFIX TIMEOUT_S: the desktop program (the release build's
# web-view settings, test hooks) on a page of the folder FILES, which it serves at
# /__test__/files/, with private folders in HOME; it runs until its report (HOME/report) holds a
# line starting with PREFIX, or TIMEOUT_S seconds.
run_files_page() {
  local home=$1 files=$2 page=$3 prefix=$4 limit=$5 pid
  fresh_home "$home"
  VORA_TEST_DEVTOOLS=0 VORA_TEST_APP_ID=app.vora.bench.files VORA_TEST_REPORT="$home/report" VORA_TEST_FILES="$files" \
    VORA_TEST_PAGE="$page" "$VORA" >/dev/null 2>&1 &
  pid=$!
  wait_line "$home/report" "$prefix" "$limit" >/dev/null || true
  stop_tree $pid
}
