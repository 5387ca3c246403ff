# Start-up and idle memory of the desktop program against the bare WebKitGTK program (same
# window size, none of our code), the two alternated RUNS times (at least seven):
#  - cold start: from exec to the real front end's first "app-ready" emit, against the bare
#    program's page script having run; goal at most 1.15x at the medians;
#  - idle PSS of the program and all its web processes IDLE seconds later; goal at most 1.10x.
source "$(dirname "$0")/host-lib.sh"
host_bench_under_display "$0"
RUNS=${RUNS:-7}
IDLE=${IDLE:-3}
work=$(mktemp -d)
vora_ms=() bare_ms=() vora_kb=() bare_kb=()
for i in $(seq "$RUNS"); do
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
  VORA_TEST_APP_ID=app.vora.bench.start VORA_TEST_REPORT="$work/report" "$VORA" >/dev/null 2>&1 &
  pid=$!
  line=$(wait_line "$work/report" "app-ready" 60) || { echo "vora never emitted app-ready"; stop_tree $pid; exit 1; }
  vora_ms+=($(( ${line##* } - start )))
  sleep "$IDLE"
  vora_kb+=("$(pss_kb $pid)")
  stop_tree $pid
done
rm -rf "$work"
echo "runs: $RUNS each, alternated; start (ms): vora ${vora_ms[*]}; bare ${bare_ms[*]}"
echo "idle PSS (kB): vora ${vora_kb[*]}; bare ${bare_kb[*]}"
figure() {  # name unit goal scale vora... -- bare...
  local name=$1 unit=$2 goal=$3 scale=$4; shift 4
  local v=() b=() side=v
  for x in "$@"; do
    if [ "$x" = "--" ]; then side=b; continue; fi
    if [ $side = v ]; then v+=("$x"); else b+=("$x"); fi
  done
  read -r vmin vmed vmax <<<"$(spread "${v[@]}")"
  read -r bmin bmed bmax <<<"$(spread "${b[@]}")"
  local f="%.${scale}f"
  row "bare WebKitGTK program, $name ($unit)" "baseline" "$(printf "$f" "$bmin")" "$(printf "$f" "$bmed")" "$(printf "$f" "$bmax")" "1.00" "-"
  local ratio met
  ratio=$(awk -v a="$vmed" -v b="$bmed" 'BEGIN { printf "%.2f", a / b }')
  met=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g) ? "met" : "NOT met" }')
  row "vora, $name ($unit)" "<= ${goal}x" "$(printf "$f" "$vmin")" "$(printf "$f" "$vmed")" "$(printf "$f" "$vmax")" "$ratio" "$met"
}
mib() { for x in "$@"; do [ "$x" = "--" ] && echo -- || awk -v k="$x" 'BEGIN { printf "%.1f\n", k / 1024 }'; done; }
figure "cold start to ready" "ms" 1.15 0 "${vora_ms[@]}" -- "${bare_ms[@]}"
figure "idle PSS" "MiB" 1.10 1 $(mib "${vora_kb[@]}" -- "${bare_kb[@]}")
