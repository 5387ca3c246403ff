# Cold start: from exec to the real front end's first "app-ready" emit, against the bare
# WebKitGTK program loading an empty page from a custom scheme. Goal: at most 1.25x.
source "$(dirname "$0")/host-lib.sh"
host_bench_under_display "$0"
RUNS=${RUNS:-7}
work=$(mktemp -d)
vora_ms=() bare_ms=()
for i in $(seq "$RUNS"); do
  fresh_home "$work/bare"
  start=$(now_ms)
  line=$("$BARE" --exit 2>/dev/null | head -1)
  bare_ms+=($(( ${line#ready } - start )))

  fresh_home "$work/vora"
  rm -f "$work/report"
  start=$(now_ms)
  VORA_TEST_APP_ID=app.vora.bench.start VORA_TEST_REPORT="$work/report" "$VORA" >/dev/null 2>&1 &
  pid=$!
  line=$(wait_line "$work/report" "app-ready" 60) || { echo "vora never emitted app-ready"; stop_tree $pid; exit 1; }
  ready=${line##* }
  vora_ms+=($(( ready - start )))
  stop_tree $pid
done
v=$(printf '%s\n' "${vora_ms[@]}" | median)
b=$(printf '%s\n' "${bare_ms[@]}" | median)
echo "runs: $RUNS; vora (ms): ${vora_ms[*]}; bare (ms): ${bare_ms[*]}"
awk -v v="$v" -v b="$b" 'BEGIN { r = v / b; printf "cold start to app-ready: vora %.0f ms, bare WebKitGTK %.0f ms, ratio %.2fx (goal <= 1.25x) %s\n", v, b, r, (r <= 1.25 ? "MET" : "NOT MET") }'
rm -rf "$work"
