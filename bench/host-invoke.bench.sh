# The command bridge: throughput of a no-op command from the page (probe page, test hooks),
# sequential awaits and 64 calls in flight, against the bare WebKitGTK script-message reply
# loop (bare program, none of our code) running the same page loop. Each run times batches
# (1,000 sequential calls; 64 x 64 in flight) and reports its median batch; the programs
# run alternately, RUNS (11) times each. Goals: sequential >= 0.95x, 64 in flight >= 0.9x the bare
# figures at the medians. Context only, no goal: a third program, the bare loop whose calls
# carry the JSON text our bridge carries for the same command (text=1), runs alternately too;
# its ratio to the bare loop is WebKit's price for the text, and ours against it explains the
# gap (what our own code costs beyond the text). It is not the floor: the bare loop is.
source "$(dirname "$0")/host-lib.sh"
host_bench_under_display "$0"
RUNS=${RUNS:-11}
QUERY="seq=${SEQ:-1000}&rounds=${ROUNDS:-5}&pipe=64"
work=$(mktemp -d)
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
bare_seq=() bare_pipe=() text_seq=() text_pipe=() vora_seq=() vora_pipe=()
for i in $(seq "$RUNS"); do
  fresh_home "$work/bare"
  line=$("$BARE" --reply-loop "?$QUERY" 2>/dev/null | grep -m1 '^invoke') || { echo "bare reply loop failed"; exit 1; }
  bare_seq+=("$(field seq_per_s "$line")") bare_pipe+=("$(field pipe_per_s "$line")")
  fresh_home "$work/text"
  line=$("$BARE" --reply-loop "?$QUERY&text=1" 2>/dev/null | grep -m1 '^invoke') || { echo "bare text loop failed"; exit 1; }
  text_seq+=("$(field seq_per_s "$line")") text_pipe+=("$(field pipe_per_s "$line")")

  fresh_home "$work/vora"
  rm -f "$work/report"
  VORA_TEST_DEVTOOLS=0 VORA_TEST_APP_ID=app.vora.bench.invoke VORA_TEST_REPORT="$work/report" \
    VORA_TEST_PAGE="/__test__/probe.html?mode=bench&$QUERY" "$VORA" >/dev/null 2>&1 &
  pid=$!
  line=$(wait_line "$work/report" "invoke" 120) || { echo "no bench result"; stop_tree $pid; exit 1; }
  stop_tree $pid
  vora_seq+=("$(field seq_per_s "$line")") vora_pipe+=("$(field pipe_per_s "$line")")
done
rm -rf "$work"
echo "runs: $RUNS each, alternated (calls per second)"
echo "  sequential: vora ${vora_seq[*]}; bare ${bare_seq[*]}; bare with the text ${text_seq[*]}"
echo "  64 in flight: vora ${vora_pipe[*]}; bare ${bare_pipe[*]}; bare with the text ${text_pipe[*]}"
report() {  # label goal vora-values... -- bare-values... (BASE, SUBJECT: other row names, SUBJECT without a baseline row; goal "-": context)
  local label=$1 goal=$2; shift 2
  local base=${BASE:-bare WebKitGTK reply loop} subject=${SUBJECT:-invoke}
  local v=() b=() side=v
  for x in "$@"; do
    if [ "$x" = "--" ]; then side=b; continue; fi
    if [ $side = v ]; then v+=("$x"); else b+=("$x"); fi
  done
  read -r vmin vmed vmax <<<"$(spread "${v[@]}")"
  read -r bmin bmed bmax <<<"$(spread "${b[@]}")"
  local ratio met
  ratio=$(awk -v a="$vmed" -v b="$bmed" 'BEGIN { printf "%.2f", a / b }')
  met=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r >= g) ? "met" : "NOT met" }')
  if [ "$goal" = "-" ]; then goal="context" met="-"; else goal=">= ${goal}x"; fi
  [ -n "${SUBJECT:-}" ] || row "$base, $label (/s)" "baseline" "$bmin" "$bmed" "$bmax" "1.00" "-"
  row "$subject, $label (/s)" "$goal" "$vmin" "$vmed" "$vmax" "$ratio" "$met"
}
report "sequential" 0.95 "${vora_seq[@]}" -- "${bare_seq[@]}"
report "64 in flight" 0.9 "${vora_pipe[@]}" -- "${bare_pipe[@]}"
SUBJECT="bare loop carrying the bridge's text" report "sequential" - "${text_seq[@]}" -- "${bare_seq[@]}"
SUBJECT="bare loop carrying the bridge's text" report "64 in flight" - "${text_pipe[@]}" -- "${bare_pipe[@]}"
SUBJECT="invoke against the bare loop carrying its text" report "sequential" - "${vora_seq[@]}" -- "${text_seq[@]}"
SUBJECT="invoke against the bare loop carrying its text" report "64 in flight" - "${vora_pipe[@]}" -- "${text_pipe[@]}"
