# The command bridge: throughput of a no-op command from the page (probe page, test hooks),
# sequential awaits and 64 calls in flight, against the bare WebKitGTK script-message reply
# loop (bare program, none of our code) running the same page loop with every call carrying
# the text an invoke must carry (text=1: the JSON text of {kind, cmd, args, key} with the
# command's name, its arguments and a key of the bridge's length, answered with the text
# "null" that the page parses). Each run times batches (1,000 sequential calls; 64 x 64 in
# flight) and reports its median batch; the programs run alternately, RUNS (11) times each.
# Goals: sequential and 64 in flight >= 0.95x the bare figures carrying the text, at the
# medians. Context only, no goal: the plain bare loop posting a number runs alternately too;
# the text loop's ratio to it is WebKit's price for the text, and ours to it the whole gap.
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
echo "  sequential: vora ${vora_seq[*]}; bare with the text ${text_seq[*]}; plain bare ${bare_seq[*]}"
echo "  64 in flight: vora ${vora_pipe[*]}; bare with the text ${text_pipe[*]}; plain bare ${bare_pipe[*]}"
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
BASE="bare WebKitGTK reply loop carrying the invoke's text" report "sequential" 0.95 "${vora_seq[@]}" -- "${text_seq[@]}"
BASE="bare WebKitGTK reply loop carrying the invoke's text" report "64 in flight" 0.95 "${vora_pipe[@]}" -- "${text_pipe[@]}"
# The plain loop's own figures, then the two loops carrying the text against it.
plain() { read -r lo med hi <<<"$(spread "${@:2}")"; row "plain bare WebKitGTK reply loop posting a number, $1 (/s)" "context" "$lo" "$med" "$hi" "-" "-"; }
plain "sequential" "${bare_seq[@]}"
plain "64 in flight" "${bare_pipe[@]}"
SUBJECT="bare loop carrying the text, against the plain bare loop posting a number" report "sequential" - "${text_seq[@]}" -- "${bare_seq[@]}"
SUBJECT="bare loop carrying the text, against the plain bare loop posting a number" report "64 in flight" - "${text_pipe[@]}" -- "${bare_pipe[@]}"
SUBJECT="invoke against the plain bare loop posting a number" report "sequential" - "${vora_seq[@]}" -- "${bare_seq[@]}"
SUBJECT="invoke against the plain bare loop posting a number" report "64 in flight" - "${vora_pipe[@]}" -- "${bare_pipe[@]}"
