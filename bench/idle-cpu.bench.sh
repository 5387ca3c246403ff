#!/usr/bin/env bash
# Idle CPU: the desktop program signed in on the talk page at rest, listening (a private
# PulseAudio whose microphone hears silence), CPU time of its whole process tree (the program
# and every web process it spawned) over SECONDS_PER (30) seconds with the window shown, then
# again after a left click on its tray icon hid it (closing the window ends the program);
# against the bare WebKitGTK program (none of our code) showing a page that runs an empty
# animation-frame loop, shown and then hidden the same way (gtk_widget_hide). Goals at the
# medians: shown at most 3x, hidden at most 1.5x (hidden, nothing is drawn; listening goes on).
# Context, no goal: the bare program doing the least the talk page's rest needs of WebKit, with
# none of our code: it listens as the page does (the same microphone constraints, a Web Audio
# analyser read every 33 ms) and draws as many soft points with WebGL as the body has here
# (6,000 at a pixel ratio below 1.5) every frame, on the cheapest context (no multisampling, no
# depth buffer). Its ratio to the empty loop is WebKit's (and the software renderer's) price
# for listening and drawing. Under load the programs draw at
# different frame rates (the log gives them), so a last context row compares the CPU time of
# one drawn frame, ours against that bare program's.
# All run with the web view's compositing, as users run them (WebGL needs it); the three
# programs alternate, RUNS (3) times each; SETTLE (10) seconds pass before each measurement.
set -uo pipefail
source "$(dirname "$0")/host-lib.sh"
if [ -z "${VORA_BENCH_DISPLAY:-}" ]; then
  for bin in "$VORA" "$BARE" "$BUILD_DIR/vora-standin"; do
    [ -x "$bin" ] || { echo "missing $bin: build first (make build)"; exit 1; }
  done
  VORA_BENCH_DISPLAY=1 exec "$ROOT/tests/harness/with-display.sh" --pulse -- bash "$0"
fi
unset WEBKIT_DISABLE_COMPOSITING_MODE
# A microphone that hears silence: the null sink's monitor as the default source (WebKit
# lists no monitor as a capture device).
pactl load-module module-remap-source master=vora_null.monitor source_name=bench_mic >/dev/null &&
  pactl set-default-source bench_mic || { echo "no microphone for the pages"; exit 1; }
RUNS=${RUNS:-3}
SECONDS_PER=${SECONDS_PER:-30}
SETTLE=${SETTLE:-10}
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
standin_pid=
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# cpu_ticks PID: user and system clock ticks of PID and its descendants ("pid ticks" per line).
cpu_ticks() {
  local p
  for p in $1 $(descendants "$1"); do
    # Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    local rest
    rest=$(sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null) || continue
    awk -v p="$p" '{ print p, $12 + $13 }' <<<"$rest"
  done
}

# busy PID: percent of one core the tree used over SECONDS_PER; the processes' own shares go to
# standard error (name and percent).
busy() {
  local before after
  before=$(cpu_ticks "$1")
  sleep "$SECONDS_PER"
  after=$(cpu_ticks "$1")
  LC_ALL=C join -a 2 <(LC_ALL=C sort <<<"$before") <(LC_ALL=C sort <<<"$after") | awk -v hz="$hz" -v s="$SECONDS_PER" '
    { d = (NF == 3 ? $3 - $2 : $2); total += d
      cmd = "cat /proc/" $1 "/comm 2>/dev/null"; name = ""; cmd | getline name; close(cmd)
      parts = parts sprintf(" %s %.1f%%", name, 100 * d / hz / s) }
    END { printf "%.2f\n", 100 * total / hz / s; print parts > "/dev/stderr" }'
}

"$BUILD_DIR/vora-standin" --port 0 --db "$work/standin.db" --test-control >"$work/standin.out" 2>&1 &
standin_pid=$!
line=$(wait_line "$work/standin.out" "listening on" 30) || { echo "the stand-in did not start"; exit 1; }
base=${line#listening on }

# The bare program's page: an empty animation-frame loop, or with ?listen=1&n=N the context's
# listening and drawing.
mkdir -p "$work/bare-page"
cat >"$work/bare-page/idle.html" <<'PAGE'
<!doctype html><html><body style="margin:0;background:#000">
<canvas id="c" style="position:fixed;inset:0;width:100%;height:100%;display:block"></canvas>
<script>
const params = new URLSearchParams(location.search);
const ready = [];
if (params.get("listen") === "1") {
  const audio = { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1, sampleRate: 16000 };
  ready.push(navigator.mediaDevices.getUserMedia({ audio }).then((stream) => {
    const context = new AudioContext();
    const analyser = context.createAnalyser();
    analyser.fftSize = 512;
    context.createMediaStreamSource(stream).connect(analyser);
    const samples = new Float32Array(512);
    const tick = () => { analyser.getFloatTimeDomainData(samples); setTimeout(tick, 33); };
    setTimeout(tick, 33);
  }));
}
const n = Number(params.get("n") || 0);
const canvas = document.getElementById("c");
const gl = n > 0 && canvas.getContext("webgl", { alpha: true, premultipliedAlpha: false, antialias: false, depth: false });
let draw = () => {};
if (gl) {
  const shader = (type, text) => { const s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); return s; };
  const program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER, `attribute vec3 aPos; attribute float aSize; uniform float uAngle, uAspect;
    void main() { float c = cos(uAngle), s = sin(uAngle); vec3 p = vec3(aPos.x * c + aPos.z * s, aPos.y, aPos.z * c - aPos.x * s);
      float d = 10.0 - p.z; gl_Position = vec4(p.x * 1.732 / uAspect, p.y * 1.732, d - 0.2, d); gl_PointSize = clamp(aSize * 8.0 / d, 1.5, 8.0); }`));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, `precision mediump float;
    void main() { float r = distance(gl_PointCoord, vec2(0.5)); if (r > 0.5) discard; gl_FragColor = vec4(vec3(0.02, 0.18, 0.04) * smoothstep(0.5, 0.0, r) * 14.0, 0.0); }`));
  gl.linkProgram(program);
  gl.useProgram(program);
  const pos = new Float32Array(3 * n), sizes = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const a = Math.random() * 2 * Math.PI, u = Math.acos(1 - 2 * Math.random());
    pos.set([2 * Math.sin(u) * Math.cos(a), 2 * Math.cos(u), 2 * Math.sin(u) * Math.sin(a)], 3 * i);
    sizes[i] = 0.12 + Math.random() * 0.6;
  }
  const buffer = (data, usage, name, width) => {
    const b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b); gl.bufferData(gl.ARRAY_BUFFER, data, usage);
    const at = gl.getAttribLocation(program, name); gl.enableVertexAttribArray(at); gl.vertexAttribPointer(at, width, gl.FLOAT, false, 0, 0);
    return b;
  };
  buffer(sizes, gl.STATIC_DRAW, "aSize", 1);
  const positions = buffer(pos, gl.DYNAMIC_DRAW, "aPos", 3);
  gl.enable(gl.BLEND); gl.blendFunc(gl.ONE, gl.ONE); gl.clearColor(0, 0, 0, 1);
  const uAngle = gl.getUniformLocation(program, "uAngle"), uAspect = gl.getUniformLocation(program, "uAspect");
  // Every frame: the positions uploaded whole, as the body does, and all points drawn.
  draw = (now) => {
    if (canvas.width !== canvas.clientWidth) { canvas.width = canvas.clientWidth; canvas.height = canvas.clientHeight; gl.viewport(0, 0, canvas.width, canvas.height); }
    gl.uniform1f(uAngle, now / 5000); gl.uniform1f(uAspect, canvas.width / canvas.height);
    gl.bindBuffer(gl.ARRAY_BUFFER, positions); gl.bufferSubData(gl.ARRAY_BUFFER, 0, pos);
    gl.clear(gl.COLOR_BUFFER_BIT); gl.drawArrays(gl.POINTS, 0, n);
  };
}
let frames = 0;
const loop = (now) => { requestAnimationFrame(loop); frames++; draw(now); };
requestAnimationFrame(loop);
const post = (text) => window.webkit.messageHandlers.result.postMessage(text);
Promise.all(ready).then(() => post("ready"), (e) => post("error " + e));
setInterval(() => post("frames " + frames + " " + Date.now()), 5000);
</script></body></html>
PAGE

# Runs in the front end at each "app-ready": signs in (first load), opens "/talk", starts
# listening from the voice-state pill, reports "listening" once the tray says so, and hides the
# window with a click on the tray icon the given milliseconds later.
talk_script() {
  cat <<SCRIPT
(() => {
  if (window.__idleBench) return;
  window.__idleBench = true;
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const tokens = $1;
  if (localStorage.getItem("vora_token") !== tokens.access_token) {
    localStorage.setItem("vora_token", tokens.access_token);
    localStorage.setItem("vora_refresh_token", tokens.refresh_token);
    localStorage.setItem("vora_onboarding_done", "true");
    localStorage.setItem("vora_walkthrough_seen", "true");
    location.replace("/talk");
    return;
  }
  const listening = async () => {
    const tray = await host.invoke("plugin:vora-shell-test|tray_state");
    return tray && tray.tooltip.includes("listening");
  };
  // The pill is clicked until listening has begun (a click before the page is wired is lost).
  let busy = false;
  const start = setInterval(async () => {
    if (busy) return;
    busy = true;
    if (await listening()) {
      clearInterval(start);
      // Frames drawn, for the log (as the bare pages count theirs).
      let frames = 0;
      const count = () => { frames++; requestAnimationFrame(count); };
      requestAnimationFrame(count);
      setInterval(() => report("frames " + frames + " " + Date.now()), 5000);
      await report("listening");
      setTimeout(async () => {
        // A left click on the tray icon hides the shown window (closing it would end the program).
        await host.invoke("plugin:vora-shell-test|tray_event", { button: "left", state: "up" });
        await report("hidden " + !(await host.invoke("plugin:vora-shell-test|window_visible")));
      }, $2);
      return;
    }
    const pill = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Tap to continue"));
    if (document.querySelector("canvas") && pill) pill.click();
    busy = false;
  }, 1000);
})()
SCRIPT
}

# fps FILE FROM TO: frames per second between two times (ms) from the "frames N T" lines.
fps() {
  awk -v from="$2" -v to="$3" '$1 == "frames" {
      if ($3 <= from || n == "") { n = $2; t = $3 }
      if ($3 >= to && m == "") { m = $2; u = $3 } }
    END { if (m == "" || u <= t) print "?"; else printf "%.1f", (m - n) * 1000 / (u - t) }' "$1"
}

# per_frame PERCENT FPS: milliseconds of CPU per frame drawn ("?" without frames).
per_frame() { awk -v c="$1" -v f="$2" 'BEGIN { if (f + 0 > 0) printf "%.1f", c * 10 / f; else print "?" }'; }

# measure PID FRAMES_FILE: "percent fps" of one measurement.
measure() {
  local from to cpu
  from=$(now_ms)
  cpu=$(busy "$1" 2>>"$work/parts")
  to=$(now_ms)
  sleep 6  # the next frame count
  echo "$cpu $(fps "$2" "$from" "$to")"
}

# bare NAME QUERY: one run of the bare program on its page; adds to NAME_shown and NAME_hidden.
bare() {
  local name=$1 query=$2 pid shown hidden shown_fps hidden_fps
  fresh_home "$work/$name"
  rm -f "$work/$name.out"
  "$BARE" --media --serve "$work/bare-page" "idle.html?$query" >"$work/$name.out" 2>/dev/null &
  pid=$!
  wait_line "$work/$name.out" "ready" 60 >/dev/null || { echo "the bare page ($name) never ran"; cat "$work/$name.out"; stop_tree $pid; exit 1; }
  sleep "$SETTLE"
  read -r shown shown_fps <<<"$(measure $pid "$work/$name.out")"
  kill -HUP $pid
  sleep "$SETTLE"
  read -r hidden hidden_fps <<<"$(measure $pid "$work/$name.out")"
  stop_tree $pid
  eval "${name}_shown+=($shown) ${name}_hidden+=($hidden) ${name}_frame+=($(per_frame "$shown" "$shown_fps"))"
  echo "$name run $i: shown $shown% at $shown_fps frames/s, hidden $hidden% at $hidden_fps frames/s"
}

vora_shown=() vora_hidden=() vora_frame=() empty_shown=() empty_hidden=() empty_frame=() least_shown=() least_hidden=() least_frame=()
for i in $(seq "$RUNS"); do
  echo "run $i:" >>"$work/parts"
  bare empty ""
  bare least "listen=1&n=6000"

  fresh_home "$work/vora"
  rm -f "$work/report"
  tokens=$(curl -sf -X POST "$base/__control/auth/session" -d '{"first_name":"Ada"}') || { echo "no session from the stand-in"; exit 1; }
  # The window hides once the shown measurement is over.
  hide_after=$(( (SETTLE + SECONDS_PER + 8) * 1000 ))
  VORA_TEST_DEVTOOLS=0 VORA_TEST_APP_ID=app.vora.bench.idle VORA_TEST_REPORT="$work/report" VORA_API_BASE="$base" \
    VORA_TEST_INJECT="$(talk_script "$tokens" "$hide_after")" "$VORA" >"$work/vora.log" 2>&1 &
  pid=$!
  wait_line "$work/report" "listening" 120 >/dev/null || { echo "the talk page never listened"; tail -20 "$work/report"; stop_tree $pid; exit 1; }
  sleep "$SETTLE"
  read -r shown shown_fps <<<"$(measure $pid "$work/report")"
  vora_shown+=("$shown") vora_frame+=("$(per_frame "$shown" "$shown_fps")")
  line=$(wait_line "$work/report" "hidden" 60) || { echo "the window was not hidden to the tray"; stop_tree $pid; exit 1; }
  [ "$line" = "hidden true" ] || { echo "the window is still shown after the tray click"; stop_tree $pid; exit 1; }
  sleep "$SETTLE"
  read -r hidden hidden_fps <<<"$(measure $pid "$work/report")"
  vora_hidden+=("$hidden")
  stop_tree $pid
  echo "vora run $i: shown $shown% at $shown_fps frames/s, hidden $hidden% at $hidden_fps frames/s"
done
echo "per process, percent of a core (each run: empty loop shown, hidden; the least shown, hidden; vora shown, hidden):"
cat "$work/parts"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# figure STATE GOAL vora... -- empty... -- least...: the baseline row, ours against it, and the
# context row (ratios of the medians).
figure() {
  local state=$1 goal=$2; shift 2
  local v=() b=() c=() side=v
  for x in "$@"; do
    if [ "$x" = "--" ]; then
      if [ $side = v ]; then side=b; else side=c; fi
      continue
    fi
    case $side in v) v+=("$x") ;; b) b+=("$x") ;; c) c+=("$x") ;; esac
  done
  read -r vmin vmed vmax <<<"$(spread "${v[@]}")"
  read -r bmin bmed bmax <<<"$(spread "${b[@]}")"
  read -r cmin cmed cmax <<<"$(spread "${c[@]}")"
  local ratio met
  ratio=$(awk -v a="$vmed" -v b="$bmed" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
  met=$(awk -v r="$ratio" -v g="$goal" -v b="$bmed" 'BEGIN { print (b > 0 && r <= g) ? "met" : "NOT met" }')
  row "idle CPU, window $state: bare WebKitGTK program, empty frame loop (% of a core)" "baseline" "$bmin" "$bmed" "$bmax" "1.00" "-"
  row "idle CPU, window $state: vora on the talk page, listening (% of a core)" "<= ${goal}x" "$vmin" "$vmed" "$vmax" "$ratio" "$met"
  row "idle CPU, window $state: bare program listening, drawing 6,000 points (% of a core)" "context" "$cmin" "$cmed" "$cmax" \
    "$(awk -v a="$cmed" -v b="$bmed" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')" "-"
}
figure shown 3 "${vora_shown[@]}" -- "${empty_shown[@]}" -- "${least_shown[@]}"
figure "hidden to the tray" 1.5 "${vora_hidden[@]}" -- "${empty_hidden[@]}" -- "${least_hidden[@]}"
# Context: the CPU each drawn frame costs, ours against the bare program listening and drawing;
# under load the frame rates differ, and this is the figure that does not follow them.
frame_row() {
  local -a mine=() least=()
  local x
  for x in "${vora_frame[@]}"; do [ "$x" != "?" ] && mine+=("$x"); done
  for x in "${least_frame[@]}"; do [ "$x" != "?" ] && least+=("$x"); done
  ((${#mine[@]} && ${#least[@]})) || { echo "no frame counts for the per-frame figure"; return; }
  read -r lmin lmed lmax <<<"$(spread "${least[@]}")"
  read -r vmin vmed vmax <<<"$(spread "${mine[@]}")"
  row "idle CPU per frame drawn, window shown: bare program listening, drawing 6,000 points (ms)" "context" "$lmin" "$lmed" "$lmax" "1.00" "-"
  row "idle CPU per frame drawn, window shown: vora on the talk page against it (ms)" "context" "$vmin" "$vmed" "$vmax" \
    "$(awk -v a="$vmed" -v b="$lmed" 'BEGIN { printf "%.2f", a / b }')" "-"
}
frame_row
