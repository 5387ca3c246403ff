# Start-up and idle memory of the desktop program against the bare WebKitGTK program (same
# window size, none of our code) with an empty page: what the program and its front end
# together cost over WebKitGTK itself. Also the desktop program showing the probe page (test
# hooks) in place of the front end against the same baseline: what our host alone costs. All
# are alternated RUNS times (at least seven).
#  - cold start: from exec to the real front end's first "app-ready" emit, against the bare
#    program's page having run; goal at most 1.15x at the medians;
#  - idle PSS of the program and all its web processes IDLE (10) seconds later; goal at most
#    1.10x.
# Context only, no goal: the bare program showing the same built front end (DIST_DIR) from a
# secure scheme of its own. It is not a floor: without the bridge the page takes the web
# deployment's paths (heavier, and its memory swings widely between runs), and its ready is its
# load having finished, which comes before the front end's own first render.
# The desktop program runs with the release build's web-view settings (VORA_TEST_DEVTOOLS=0).
source "$(dirname "$0")/host-lib.sh"
host_bench_under_display "$0"
RUNS=${RUNS:-7}
IDLE=${IDLE:-10}
work=$(mktemp -d)
DIST=${DIST_DIR:-dist}
case "$DIST" in /*) ;; *) DIST="$ROOT/$DIST" ;; esac
[ -f "$DIST/index.html" ] || { echo "missing $DIST/index.html: build first (make build)"; exit 1; }
vora_ms=() bare_ms=() vora_kb=() bare_kb=() front_ms=() front_kb=() host_ms=() host_kb=()
for i in $(seq "$RUNS"); do
  fresh_home "$work/front"
  rm -f "$work/front.out"
  start=$(now_ms)
  "$BARE" --front "$DIST" >"$work/front.out" 2>/dev/null &
  pid=$!
  line=$(wait_line "$work/front.out" "ready" 60) || { echo "bare front end never loaded"; stop_tree $pid; exit 1; }
  front_ms+=($(( ${line#ready } - start )))
  sleep "$IDLE"
  front_kb+=("$(pss_kb $pid)")
  stop_tree $pid

  fresh_home "$work/bare"
  # Removed first: the background start truncates it only once it runs.
  rm -f "$work/bare.out"
  start=$(now_ms)
  "$BARE" >"$work/bare.out" 2>/dev/null &
  pid=$!
  line=$(wait_line "$work/bare.out" "ready" 60) || { echo "bare program never got ready"; stop_tree $pid; exit 1; }
  bare_ms+=($(( ${line#ready } - start )))
  sleep "$IDLE"
  bare_kb+=("$(pss_kb $pid)")
  stop_tree $pid

  fresh_home "$work/vora"
  rm -f "$work/report"
  start=$(now_ms)
  VORA_TEST_DEVTOOLS=0 VORA_TEST_APP_ID=app.vora.bench.start VORA_TEST_REPORT="$work/report" "$VORA" >/dev/null 2>&1 &
  pid=$!
  line=$(wait_line "$work/report" "app-ready" 60) || { echo "vora never emitted app-ready"; stop_tree $pid; exit 1; }
  vora_ms+=($(( ${line##* } - start )))
  sleep "$IDLE"
  vora_kb+=("$(pss_kb $pid)")
  stop_tree $pid

  fresh_home "$work/host"
  rm -f "$work/report"
  start=$(now_ms)
  VORA_TEST_DEVTOOLS=0 VORA_TEST_APP_ID=app.vora.bench.start VORA_TEST_REPORT="$work/report" \
    VORA_TEST_PAGE="/__test__/probe.html?mode=idle" "$VORA" >/dev/null 2>&1 &
  pid=$!
  line=$(wait_line "$work/report" "app-ready" 60) || { echo "vora (probe page) never emitted app-ready"; stop_tree $pid; exit 1; }
  host_ms+=($(( ${line##* } - start )))
  sleep "$IDLE"
  host_kb+=("$(pss_kb $pid)")
  stop_tree $pid
done
rm -rf "$work"
echo "runs: $RUNS each, alternated; start (ms): vora ${vora_ms[*]}; bare ${bare_ms[*]}; bare front end ${front_ms[*]}; host with probe page ${host_ms[*]}"
echo "idle PSS (kB): vora ${vora_kb[*]}; bare ${bare_kb[*]}; bare front end ${front_kb[*]}; host with probe page ${host_kb[*]}"
figure() {  # baseline-label name unit goal scale vora... -- bare... (SUBJECT=label: no baseline row again; goal "-": context, judged against nothing)
  local label=$1 name=$2 unit=$3 goal=$4 scale=$5; shift 5
  local subject=${SUBJECT:-vora}
  local v=() b=() side=v
  for x in "$@"; do
    if [ "$x" = "--" ]; then side=b; continue; fi
    if [ $side = v ]; then v+=("$x"); else b+=("$x"); fi
  done
  read -r vmin vmed vmax <<<"$(spread "${v[@]}")"
  read -r bmin bmed bmax <<<"$(spread "${b[@]}")"
  local f="%.${scale}f"
  local role=baseline
  [ "$goal" = "-" ] && role=context
  [ -n "${SUBJECT:-}" ] || row "$label, $name ($unit)" "$role" "$(printf "$f" "$bmin")" "$(printf "$f" "$bmed")" "$(printf "$f" "$bmax")" "1.00" "-"
  local ratio met
  ratio=$(awk -v a="$vmed" -v b="$bmed" 'BEGIN { printf "%.2f", a / b }')
  if [ "$goal" = "-" ]; then
    goal="context" met="-"
  else
    met=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g) ? "met" : "NOT met" }')
    goal="<= ${goal}x"
  fi
  row "$subject against it, $name ($unit)" "$goal" "$(printf "$f" "$vmin")" "$(printf "$f" "$vmed")" "$(printf "$f" "$vmax")" "$ratio" "$met"
}
mib() { for x in "$@"; do [ "$x" = "--" ] && echo -- || awk -v k="$x" 'BEGIN { printf "%.1f\n", k / 1024 }'; done; }
figure "bare WebKitGTK program" "cold start to ready" "ms" 1.15 0 "${vora_ms[@]}" -- "${bare_ms[@]}"
figure "bare WebKitGTK program" "idle PSS" "MiB" 1.10 1 $(mib "${vora_kb[@]}" -- "${bare_kb[@]}")
SUBJECT="vora host, probe page" figure "bare WebKitGTK program" "cold start to ready" "ms" 1.15 0 "${host_ms[@]}" -- "${bare_ms[@]}"
SUBJECT="vora host, probe page" figure "bare WebKitGTK program" "idle PSS" "MiB" 1.10 1 $(mib "${host_kb[@]}" -- "${bare_kb[@]}")
figure "bare WebKitGTK program showing our front end (context, not a floor)" "cold start to ready" "ms" - 0 "${vora_ms[@]}" -- "${front_ms[@]}"
figure "bare WebKitGTK program showing our front end (context, not a floor)" "idle PSS" "MiB" - 1 $(mib "${vora_kb[@]}" -- "${front_kb[@]}")
