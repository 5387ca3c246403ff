#!/usr/bin/env bash
# Typing on the talk page while it listens, in the desktop program (build/vora, its own WebKitGTK
# web view) under Xvfb with a private PulseAudio whose microphone hears silence. Real key presses
# (XTEST, through xdotool) go into the page's text field; each is timed from its key event's time
# stamp (taken when the program's UI process received the key) to the first frame after the
# field took the character. The page with the particle body drawn, against the same page with the
# body hidden (display: none), in alternated program runs. Goal: a key paints within 50 ms
# (median) with the body drawn. ROUNDS program runs of each (default 3), KEYS keys each (default
# 24, one every 150 ms).
set -uo pipefail
source "$(dirname "$0")/host-lib.sh"
if [ -z "${VORA_BENCH_DISPLAY:-}" ]; then
  for bin in "$VORA" "$BUILD_DIR/vora-standin"; do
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
# (in window coordinates: the menu bar sits above the web view). Then each key's time from its
# event's stamp to the frame after the field's input event.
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
    const stamps = [];
    field.addEventListener("keydown", (e) => stamps.push(e.timeStamp));
    field.addEventListener("input", () => {
      const stamp = stamps.shift();
      if (stamp === undefined) return;
      requestAnimationFrame(() => setTimeout(() => report("key " + (performance.now() - stamp).toFixed(1)), 0));
    });
    const box = field.getBoundingClientRect();
    report("field " + Math.round(box.x + box.width / 2) + " " + Math.round(box.y + box.height / 2 + outerHeight - innerHeight) +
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
  local window x y
  window=$(xdotool search --onlyvisible --name '^Vora$' | head -1)
  read -r _ x y _ <<<"$field"
  # A click into the field gives the window and the field the keyboard, as a user's would.
  xdotool mousemove --window "$window" "$x" "$y" click 1
  sleep 1
  xdotool type --delay 150 "$(head -c "$KEYS" <<<'thequickbrownfoxjumpsoverthelazydogthequickbrownfox')"
  for _ in $(seq 200); do (($(grep -c '^key ' "$home/report.txt") >= KEYS)) && break; sleep 0.1; done
  grep '^key ' "$home/report.txt" | cut -d' ' -f2 >>"$work/$body.txt"
  echo "$body run $n: $(grep -c '^key ' "$home/report.txt") of $KEYS keys painted"
  stop_tree "$pid"
}

for n in $(seq "$ROUNDS"); do
  run hidden "$n" || exit 1
  run drawn "$n" || exit 1
done

mapfile -t hidden <"$work/hidden.txt"
mapfile -t drawn <"$work/drawn.txt"
((${#hidden[@]} && ${#drawn[@]})) || { echo "no key times"; exit 1; }
read -r hmin hmed hmax <<<"$(spread "${hidden[@]}")"
read -r dmin dmed dmax <<<"$(spread "${drawn[@]}")"
ratio=$(awk -v a="$dmed" -v b="$hmed" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
met=$(awk -v m="$dmed" 'BEGIN { print (m <= 50 ? "met" : "NOT met") }')
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
row "talk typing while listening, body hidden: key to paint (ms)" "baseline" "$hmin" "$hmed" "$hmax" "1.00" "-"
row "talk typing while listening, body drawn: key to paint (ms)" "<= 50 ms" "$dmin" "$dmed" "$dmax" "$ratio" "$met"
