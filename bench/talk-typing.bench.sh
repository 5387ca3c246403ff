#!/usr/bin/env bash
# Typing on the talk page while it listens, in the desktop program (build/vora, its own WebKitGTK
# web view) under Xvfb with a private PulseAudio whose microphone hears silence. Real key presses
# (XTEST) go into the page's text field; each is timed from the moment it is sent to the moment
# the screen shows the field changed (build/tools/vora-key-paint: the frame holding the character
# composited and drawn into the window, as the user sees it; the field's caret is made
# transparent so that its blinking changes nothing). The page with the particle body drawn,
# against the same page with the body hidden (display: none), in alternated program runs. Typing
# starts as soon as the field has the focus. Goals with the body drawn: a key paints within 50 ms (median), and the slowest key
# of any run within 100 ms (nothing the page does per frame holds typing up). ROUNDS program runs
# of each (default 3), KEYS keys each (default 24, one every 150 ms).
set -uo pipefail
source "$(dirname "$0")/host-lib.sh"
if [ -z "${VORA_BENCH_DISPLAY:-}" ]; then
  for bin in "$VORA" "$BUILD_DIR/vora-standin" "$BUILD_DIR/tools/vora-key-paint"; do
    [ -x "$bin" ] || { echo "missing $bin: build first (make build)"; exit 1; }
  done
  command -v xdotool >/dev/null || { echo "xdotool is missing (packages.txt)"; exit 1; }
  VORA_BENCH_DISPLAY=1 exec "$ROOT/tests/harness/with-display.sh" --pulse -- bash "$0"
fi
ROUNDS=${ROUNDS:-3}
KEYS=${KEYS:-24}
work="$BUILD_DIR/talk-typing-bench"
rm -rf "$work" && mkdir -p "$work"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# The harness's sink has a monitor only; a source made from it is the microphone.
pactl load-module module-remap-source master=vora_null.monitor source_name=mic >/dev/null &&
  pactl set-default-source mic || { echo "no microphone source"; exit 1; }

"$BUILD_DIR/vora-standin" --port 0 --db "$work/standin.db" --test-control >"$work/standin.out" 2>"$work/standin.err" &
standin=$!
trap 'kill $standin 2>/dev/null' EXIT
base=$(wait_line "$work/standin.out" "listening on" 20 | grep -o 'http://[0-9.:]*') ||
  { echo "the stand-in did not start"; exit 1; }
tokens=$(curl -sf -X POST "$base/__control/auth/session" -d '{"sub":"typing-bench","first_name":"Ada"}') ||
  { echo "no session from the stand-in"; exit 1; }

# Runs in the front end at each "app-ready": signs in (first load), opens "/talk", hides the body
# when asked, starts listening with a tap on the page and reports where the text field is
# and how large it is (in window coordinates: the menu bar sits above the web view).
script=$(cat <<'JS'
(() => {
  if (window.__typingBench) return;
  window.__typingBench = true;
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const tokens = JSON.parse(atob("@TOKENS@"));
  if (localStorage.getItem("vora_token") !== tokens.access_token) {
    localStorage.setItem("vora_token", tokens.access_token);
    localStorage.setItem("vora_refresh_token", tokens.refresh_token);
    localStorage.setItem("vora_onboarding_done", "1");
    localStorage.setItem("vora_walkthrough_seen", "1");
    location.replace("/talk");
    return;
  }
  if ("@BODY@" === "hidden") {
    const style = document.createElement("style");
    style.textContent = "[data-testid=talk-page] canvas { display: none !important; }";
    document.head.append(style);
  }
  const until = (ok) => new Promise((done) => { const look = () => (ok() ? done() : setTimeout(look, 50)); look(); });
  const page = () => document.querySelector("[data-testid=talk-page]");
  (async () => {
    await until(() => document.querySelector("[data-testid=tap-layer]"));
    document.querySelector("[data-testid=tap-layer]").click();
    await until(() => page().dataset.voiceState === "listening" && document.querySelector("input[name=msg]"));
    const field = document.querySelector("input[name=msg]");
    field.style.caretColor = "transparent";
    field.addEventListener("focus", () => report("focused"), { once: true });
    // The page's own view, for context: from the key event's time stamp to the next frame callback.
    const stamps = [];
    field.addEventListener("keydown", (e) => stamps.push(e.timeStamp));
    field.addEventListener("input", () => {
      const stamp = stamps.shift();
      const typed = field.value.length;
      if (stamp === undefined) return;
      requestAnimationFrame(() => setTimeout(() => report("frame " + (performance.now() - stamp).toFixed(1) + " typed " + typed), 0));
    });
    const box = field.getBoundingClientRect();
    const top = outerHeight - innerHeight;
    report("field " + Math.round(box.x + box.width / 2) + " " + Math.round(box.y + box.height / 2 + top) +
      " box " + Math.ceil(box.x) + " " + Math.ceil(box.y + top) + " " + Math.floor(box.width) + " " + Math.floor(box.height) +
      " canvas " + (document.querySelector("[data-testid=talk-page] canvas")?.checkVisibility() ? "shown" : "hidden"));
  })();
})()
JS
)
script=${script//@TOKENS@/$(printf %s "$tokens" | base64 -w0)}

# run BODY N: one program run, its key times appended to $work/BODY.txt.
run() {
  local body=$1 n=$2 home="$work/run-$1-$2"
  fresh_home "$home"
  VORA_TEST_APP_ID="app.vora.bench.typing$n$body" VORA_TEST_REPORT="$home/report.txt" VORA_API_BASE="$base" \
    VORA_TEST_DEVTOOLS=0 VORA_TEST_INJECT="${script//@BODY@/$body}" \
    env -u WEBKIT_DISABLE_COMPOSITING_MODE "$VORA" >"$home/vora.log" 2>&1 &
  local pid=$!
  local field
  field=$(wait_line "$home/report.txt" "field " 120) || { echo "$body run $n: the page never listened"; tail -20 "$home/vora.log"; stop_tree "$pid"; return 1; }
  echo "$body run $n: $field"
  local window x y bx by bw bh
  window=$(xdotool search --onlyvisible --name '^Vora$' | head -1)
  read -r _ x y _ bx by bw bh _ <<<"$field"
  # A click into the field gives the window and the field the keyboard, as a user's would, and
  # the typing starts as soon as the field has it (a user types at once: whatever the page
  # first does on focus counts).
  xdotool mousemove --window "$window" "$x" "$y" click 1
  wait_line "$home/report.txt" "focused" 30 >/dev/null || { echo "$body run $n: the field never took the focus"; stop_tree "$pid"; return 1; }
  "$BUILD_DIR/tools/vora-key-paint" "$window" "$bx" "$by" "$bw" "$bh" \
    "$(head -c "$KEYS" <<<'thequickbrownfoxjumpsoverthelazydogthequickbrownfox')" 150 >"$home/keys.txt"
  grep -q '^key timeout' "$home/keys.txt" && { echo "$body run $n: a key never showed on screen"; stop_tree "$pid"; return 1; }
  for _ in $(seq 100); do grep -q " typed $KEYS\$" "$home/report.txt" && break; sleep 0.1; done
  grep -q " typed $KEYS\$" "$home/report.txt" || { echo "$body run $n: the field did not take every key"; stop_tree "$pid"; return 1; }
  grep '^frame ' "$home/report.txt" | cut -d' ' -f2 >>"$work/$body-frame.txt"
  cut -d' ' -f2 "$home/keys.txt" >>"$work/$body.txt"
  cut -d' ' -f2 "$home/keys.txt" | sort -g | tail -1 >>"$work/$body-slowest.txt"
  echo "$body run $n: $(grep -c '^key ' "$home/keys.txt") of $KEYS keys painted"
  stop_tree "$pid"
}

for n in $(seq "$ROUNDS"); do
  run hidden "$n" || exit 1
  run drawn "$n" || exit 1
done

mapfile -t hidden <"$work/hidden.txt"
mapfile -t drawn <"$work/drawn.txt"
mapfile -t hslow <"$work/hidden-slowest.txt"
mapfile -t dslow <"$work/drawn-slowest.txt"
((${#hidden[@]} && ${#drawn[@]})) || { echo "no key times"; exit 1; }
read -r hmin hmed hmax <<<"$(spread "${hidden[@]}")"
read -r dmin dmed dmax <<<"$(spread "${drawn[@]}")"
read -r hsmin hsmed hsmax <<<"$(spread "${hslow[@]}")"
read -r dsmin dsmed dsmax <<<"$(spread "${dslow[@]}")"
ratio=$(awk -v a="$dmed" -v b="$hmed" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
sratio=$(awk -v a="$dsmed" -v b="$hsmed" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
met=$(awk -v m="$dmed" 'BEGIN { print (m <= 50 ? "met" : "NOT met") }')
# No key waits behind the page's frames: the slowest key of every run within two 50 ms budgets.
smet=$(awk -v m="$dsmax" 'BEGIN { print (m <= 100 ? "met" : "NOT met") }')
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
row "talk typing while listening, body hidden: key to paint on screen (ms)" "baseline" "$hmin" "$hmed" "$hmax" "1.00" "-"
row "talk typing while listening, body drawn: key to paint on screen (ms)" "<= 50 ms" "$dmin" "$dmed" "$dmax" "$ratio" "$met"
mapfile -t hframe <"$work/hidden-frame.txt"
mapfile -t dframe <"$work/drawn-frame.txt"
read -r hfmin hfmed hfmax <<<"$(spread "${hframe[@]}")"
read -r dfmin dfmed dfmax <<<"$(spread "${dframe[@]}")"
row "talk typing, body hidden: key event to the next frame callback, in the page (ms)" "context" "$hfmin" "$hfmed" "$hfmax" "$(awk -v a="$hfmed" -v b="$hmed" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "-"
row "talk typing, body drawn: key event to the next frame callback, in the page (ms)" "context" "$dfmin" "$dfmed" "$dfmax" "$(awk -v a="$dfmed" -v b="$hmed" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "-"
row "talk typing while listening, body hidden: slowest key of a run (ms)" "baseline" "$hsmin" "$hsmed" "$hsmax" "1.00" "-"
row "talk typing while listening, body drawn: slowest key of a run (ms)" "<= 100 ms (max)" "$dsmin" "$dsmed" "$dsmax" "$sratio" "$smet"
