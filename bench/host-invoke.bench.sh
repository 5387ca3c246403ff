# Invoke round trip of a no-op command from the page (probe page, test hooks), sequential
# awaits. Goals: at least 20,000 per second, p99 under 1 ms.
source "$(dirname "$0")/host-lib.sh"
host_bench_under_display "$0"
N=${N:-20000}
work=$(mktemp -d)
fresh_home "$work/home"
VORA_TEST_APP_ID=app.vora.bench.invoke VORA_TEST_REPORT="$work/report" \
  VORA_TEST_PAGE="/__test__/probe.html?mode=bench&n=$N" "$VORA" >/dev/null 2>&1 &
pid=$!
line=$(wait_line "$work/report" "bench" 120) || { echo "no bench result"; stop_tree $pid; exit 1; }
stop_tree $pid
echo "$line"
echo "$line" | awk '{ for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
  END { printf "invoke round trip (sequential): %d per second (goal >= 20000, %.2fx), p50 %.3f ms, p99 %.3f ms (goal < 1 ms) %s\n",
        f["per_s"], f["per_s"] / 20000, f["p50_ms"], f["p99_ms"],
        (f["per_s"] >= 20000 && f["p99_ms"] < 1 ? "MET" : "NOT MET")
        printf "baseline: bare WebKit script-message round trip %.3f ms (%.0f per second); 64 invokes in flight: %d per second\n",
        f["raw_message_ms"], 1000 / f["raw_message_ms"], f["parallel64_per_s"] }'
rm -rf "$work"
