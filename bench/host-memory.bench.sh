# Idle memory: PSS of the host and its web processes once the real front end is up and has
# idled, against the bare WebKitGTK program. Goal: at most 1.15x.
source "$(dirname "$0")/host-lib.sh"
host_bench_under_display "$0"
IDLE=${IDLE:-5}
work=$(mktemp -d)

fresh_home "$work/bare"
"$BARE" > "$work/bare.out" 2>/dev/null &
bare=$!
wait_line "$work/bare.out" "ready" 60 >/dev/null || { echo "bare program never got ready"; stop_tree $bare; exit 1; }
sleep "$IDLE"
bare_kb=$(pss_kb $bare)
bare_procs=$(( $(descendants $bare | wc -l) + 1 ))
stop_tree $bare

fresh_home "$work/vora"
VORA_TEST_APP_ID=app.vora.bench.memory VORA_TEST_REPORT="$work/report" "$VORA" >/dev/null 2>&1 &
pid=$!
wait_line "$work/report" "app-ready" 60 >/dev/null || { echo "vora never emitted app-ready"; stop_tree $pid; exit 1; }
sleep "$IDLE"
vora_kb=$(pss_kb $pid)
vora_procs=$(( $(descendants $pid | wc -l) + 1 ))
stop_tree $pid

awk -v v="$vora_kb" -v b="$bare_kb" -v vp="$vora_procs" -v bp="$bare_procs" 'BEGIN {
  r = v / b
  printf "idle PSS: vora %.1f MiB (%d processes), bare WebKitGTK %.1f MiB (%d processes), ratio %.2fx (goal <= 1.15x) %s\n",
         v / 1024, vp, b / 1024, bp, r, (r <= 1.15 ? "MET" : "NOT MET") }'
rm -rf "$work"
