#!/usr/bin/env bash
# The local store: 1,000 exchange writes (texts encrypted before the clock starts, each write
# awaited) and one read-back of all of them, ROUNDS times, on four paths in the same run:
#   - direct SQLite in C++ (the baseline: the same statements, prepared once);
#   - the SQL service's command layer in C++ (wire JSON in, JSON answer out, no bridge);
#   - the desktop program: its own web view running the front end's store module, through the
#     real bridge, access decision and SQL service (probe service to report; test hooks);
#   - headless Chromium: IndexedDB, and SQLite behind the test bridge (the web deployment).
# Ratios are to direct SQLite. No goal is set; the table shows where the time goes.
source "$(dirname "$0")/host-lib.sh"
host_bench_under_display "$0"
cd "$ROOT"
COUNT=${VORA_BENCH_COUNT:-1000}
ROUNDS=${ROUNDS:-5}
for tool in vora-sql-bench vora-sql-bridge; do
  [ -x "$BUILD_DIR/$tool" ] || cmake --build "$BUILD_DIR" --target "$tool" >/dev/null
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times_of() { sed -n "s/^times $1 //p" <<<"$2"; }

native=$("$BUILD_DIR/vora-sql-bench" "$COUNT" "$ROUNDS") || { echo "vora-sql-bench failed"; exit 1; }
echo "$native"

node bench/memory-store-page.mjs "$work/page" || { echo "page build failed"; exit 1; }
run_files_page "$work/vora" "$work/page" "/__test__/files/store.html?count=$COUNT&rounds=$ROUNDS" "store-reads" 300
grep '^store-' "$work/vora/report" || true
desktop_writes=$(sed -n 's/^store-writes //p' "$work/vora/report")
desktop_reads=$(sed -n 's/^store-reads //p' "$work/vora/report")
[ -n "$desktop_reads" ] || { echo "no result from the desktop program"; exit 1; }
echo "desktop program via the bridge: writes ${desktop_writes} ms; read-back ${desktop_reads} ms"

browser=$(node bench/memory-store-browser.mjs "$BUILD_DIR" "$COUNT" "$ROUNDS") || { echo "$browser"; echo "chromium half failed"; exit 1; }
echo "$browser"

# figure label, its times, the baseline's times: one table row (ratio of the medians).
store_row() {
  local label=$1 values=$2 base=$3
  read -r vmin vmed vmax <<<"$(spread $values)"
  read -r _ bmed _ <<<"$(spread $base)"
  row "$label (ms)" "-" "$vmin" "$vmed" "$vmax" "$(awk -v a="$vmed" -v b="$bmed" 'BEGIN { printf "%.2f", a / b }')" "-"
}
dw=$(times_of direct-writes "$native") dr=$(times_of direct-reads "$native")
store_row "store, $COUNT writes: direct SQLite (baseline)" "$dw" "$dw"
store_row "store, $COUNT writes: SQL service layer" "$(times_of service-writes "$native")" "$dw"
store_row "store, $COUNT writes: desktop program via bridge" "$desktop_writes" "$dw"
store_row "store, $COUNT writes: Chromium SQLite via test bridge" "$(times_of chromium-sql-writes "$browser")" "$dw"
store_row "store, $COUNT writes: Chromium IndexedDB" "$(times_of chromium-idb-writes "$browser")" "$dw"
store_row "store, read-back: direct SQLite (baseline)" "$dr" "$dr"
store_row "store, read-back: SQL service layer" "$(times_of service-reads "$native")" "$dr"
store_row "store, read-back: desktop program via bridge" "$desktop_reads" "$dr"
store_row "store, read-back: Chromium SQLite via test bridge" "$(times_of chromium-sql-reads "$browser")" "$dr"
store_row "store, read-back: Chromium IndexedDB" "$(times_of chromium-idb-reads "$browser")" "$dr"
