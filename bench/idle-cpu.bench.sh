#!/usr/bin/env bash
# Idle CPU: the desktop program signed in on the talk page at rest, listening (a private
# PulseAudio whose microphone hears silence), CPU time of its whole process tree (the program
# and every web process it spawned) over SECONDS_PER (30) seconds with the window shown, then
# again after a left click on its tray icon hid it (closing the window ends the program).
# Baseline: the bare WebKitGTK program (none of our code) doing the same as the resting page
# with the least of WebKit: it listens as the page does (the same microphone constraints, a Web
# Audio analyser read every 33 ms) and, at the page's resting rate (at most 30 frames a second:
# every other animation frame at 60 Hz), draws as many soft points with WebGL as the body has
# here (6,000 at a pixel ratio below 1.5, on the cheapest context: no multisampling, no depth
# buffer) and moves a ring like the listening dot's on the same frames; shown, then hidden the
# same way (gtk_widget_hide).
# Goals at the medians: shown, ms of CPU per drawn frame within 1.1x of its (ours counted at the
# draws of the body's points); hidden, where neither draws, % of a core within 1.1x of its. Each row
# names its % of a core and frames drawn a second; drawn rates more than 10 % apart (a page
# starved by a busy machine) get no verdict. Context, no goal: the bare program's empty
# animation-frame loop, the price of a frame loop alone. With VORA_COMPARE=<another build of
# the program> that build is measured beside them, as context (before and after a change).
# All run with the web view's compositing, as users run them (WebGL needs it). In each of RUNS
# (3) runs the programs run at the same time and are measured over the same seconds, shown and
# then hidden: a machine whose speed drifts from minute to minute (shared machines do, by 10-20 %
# here) then slows them alike, where one measured after the other could differ by the drift
# alone. The programs need about two cores each at once: on a machine with fewer they starve one
# another, and the drawn rates (printed, and judged below) show it. SETTLE (10) seconds pass
# before each measurement.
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

# cpu_ticks PID: user and system clock ticks of every thread of PID and its descendants, one
# "pid/tid process:group ticks" line each. A web process's threads are grouped as the software
# renderer's (llvmpipe), the compositor's, the page's main thread and the rest. One awk reads all
# of a process's threads: the readings before and after a measurement must each take a moment
# (a command per thread took seconds on a busy machine, more for the program with more threads,
# and each thread's figure then covered that much more than the measured time).
cpu_ticks() {
  local p name
  for p in $1 $(descendants "$1"); do
    name=$(cat "/proc/$p/comm" 2>/dev/null) || continue
    # A thread's name stands in parentheses and may hold spaces or parentheses itself: the
    # fields after the last ")" are the state (1st), ..., utime and stime (12th and 13th).
    awk -v p="$p" -v name="$name" -v n="${name// /_}" '{
        from = index($0, "("); to = from
        for (i = length($0); i > from; i--) if (substr($0, i, 1) == ")") { to = i; break }
        thread = substr($0, from + 1, to - from - 1); split(substr($0, to + 2), f, " ")
        group = "other"
        if (thread ~ /^llvmpipe/) group = "llvmpipe"; else if (thread ~ /Compositor/) group = "compositor"; else if (thread == name) group = "main"
        print p "/" $1, n ":" group, f[12] + f[13] }' /proc/"$p"/task/*/stat 2>/dev/null
  done
}

# busy PID: percent of one core the tree used over SECONDS_PER (divided by the time from the
# start of one reading to the start of the other); the shares of its processes and of their
# thread groups go to standard error (name and percent).
busy() {
  local before after start stop
  start=$(now_ms)
  before=$(cpu_ticks "$1")
  sleep "$SECONDS_PER"
  stop=$(now_ms)
  after=$(cpu_ticks "$1")
  LC_ALL=C join -a 2 <(LC_ALL=C sort <<<"$before") <(LC_ALL=C sort <<<"$after") | awk -v hz="$hz" -v s="$(( stop - start ))e-3" '
    { d = (NF == 5 ? $5 - $3 : $3); name = (NF == 5 ? $4 : $2); total += d; by[name] += d
      split(name, part, ":"); proc[part[1]] += d }
    END { printf "%.2f\n", 100 * total / hz / s
      for (k in proc) parts = parts sprintf(" %s %.1f%%", k, 100 * proc[k] / hz / s)
      parts = parts " |"
      for (k in by) if (by[k] > 0) parts = parts sprintf(" %s %.1f%%", k, 100 * by[k] / hz / s)
      print parts > "/dev/stderr" }'
}

"$BUILD_DIR/vora-standin" --port 0 --db "$work/standin.db" --test-control >"$work/standin.out" 2>&1 &
standin_pid=$!
line=$(wait_line "$work/standin.out" "listening on" 30) || { echo "the stand-in did not start"; exit 1; }
base=${line#listening on }

# The bare program's page: an empty animation-frame loop, or with ?listen=1&n=N the baseline's
# listening and drawing.
mkdir -p "$work/bare-page"
cat >"$work/bare-page/idle.html" <<'PAGE'
<!doctype html><html><body style="margin:0;background:#000">
<canvas id="c" style="position:fixed;inset:0;width:100%;height:100%;display:block"></canvas>
<span id="ring" style="position:fixed;left:50%;top:16px;width:8px;height:8px;border-radius:50%;background:#60a5fa;opacity:.75"></span>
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
// With points, the resting page's cadence: the points drawn and the ring moved on the same
// frames, at most 30 a second (every other frame at 60 Hz).
const ring = document.getElementById("ring");
if (!gl) ring.remove();
let frames = 0, drawn = 0, last = -Infinity;
const loop = (now) => {
  requestAnimationFrame(loop);
  frames++;
  if (!gl || now - last < 1000 / 30 - 4) return;
  last = now;
  drawn++;
  draw(now);
  const e = (now % 1000) / 750;
  ring.style.transform = "scale(" + (1 + Math.min(1, e)).toFixed(3) + ")";
  ring.style.opacity = (0.75 * Math.max(0, 1 - e)).toFixed(3);
};
requestAnimationFrame(loop);
const post = (text) => window.webkit.messageHandlers.result.postMessage(text);
Promise.all(ready).then(() => post("ready"), (e) => post("error " + e));
setInterval(() => post("frames " + frames + " " + drawn + " " + Date.now()), 5000);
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
      // Animation frames and the body's draws, for the frame rates (as the bare pages count theirs):
      // a drawn frame is one draw of the points (the shade under the bar is a second draw).
      let frames = 0, drawn = 0;
      const count = () => { frames++; requestAnimationFrame(count); };
      requestAnimationFrame(count);
      const drawArrays = WebGLRenderingContext.prototype.drawArrays;
      WebGLRenderingContext.prototype.drawArrays = function (...args) { if (args[0] === this.POINTS) drawn++; return drawArrays.apply(this, args); };
      setInterval(() => report("frames " + frames + " " + drawn + " " + Date.now()), 5000);
      await report("listening");
      setTimeout(async () => {
        // A left click on the tray icon hides the shown window (closing it would end the program).
        await host.invoke("plugin:vora-shell-test|tray_event", { button: "left", state: "up" });
        await report("hidden " + !(await host.invoke("plugin:vora-shell-test|window_visible")) + " " + Date.now());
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

# fps FILE FROM TO COLUMN: frames per second between two times (ms) from the
# "frames ANIMATION DRAWN T" lines; COLUMN 2 counts animation frames, 3 frames drawn.
fps() {
  awk -v from="$2" -v to="$3" -v c="$4" '$1 == "frames" {
      if ($4 <= from || n == "") { n = $c; t = $4 }
      if ($4 >= to && m == "") { m = $c; u = $4 } }
    END { if (m == "" || u <= t) print "?"; else printf "%.1f", (m - n) * 1000 / (u - t) }' "$1"
}

# measure PID FRAMES_FILE PARTS_FILE: "percent animation-fps drawn-fps" of one measurement; the
# shares of the tree's processes and thread groups are added to PARTS_FILE.
measure() {
  local from to cpu
  from=$(now_ms)
  cpu=$(busy "$1" 2>>"$3")
  to=$(now_ms)
  sleep 6  # the next frame count
  echo "$cpu $(fps "$2" "$from" "$to" 2) $(fps "$2" "$from" "$to" 3)"
}

# per_frame PERCENT FPS: milliseconds of CPU per drawn frame ("?" when nothing was drawn).
per_frame() {
  awk -v c="$1" -v f="$2" 'BEGIN { if (c == "?" || f == "?" || f + 0 <= 0) print "?"; else printf "%.2f", 10 * c / f }'
}

# barrier STAGE NAME: NAME has reached STAGE of this run; returns once every program has (the
# measurements then start together), or fails after two minutes.
barrier() {
  touch "$work/$1-$i.$2"
  local _
  for _ in $(seq 2400); do
    [ "$(find "$work" -maxdepth 1 -name "$1-$i.*" | wc -l)" -ge "${#names[@]}" ] && return 0
    sleep 0.05
  done
  echo "not every program reached \"$1\" in run $i ($2 waited two minutes)"
  return 1
}

# result NAME SHOWN SHOWN_DRAWN_FPS HIDDEN HIDDEN_DRAWN_FPS: one run's figures of NAME, kept for
# the rows (each program runs in a subshell of its own).
result() { echo "${@:2}" >"$work/$1.result"; }

# record NAME SHOWN SHOWN_DRAWN_FPS HIDDEN HIDDEN_DRAWN_FPS: one run's figures, added to
# NAME_shown and NAME_hidden (% of a core), NAME_shown_fps and NAME_hidden_fps (frames drawn a
# second) and NAME_shown_ms and NAME_hidden_ms (ms of CPU per drawn frame).
record() {
  eval "${1}_shown+=($2) ${1}_shown_fps+=($3) ${1}_shown_ms+=($(per_frame "$2" "$3"))"
  eval "${1}_hidden+=($4) ${1}_hidden_fps+=($5) ${1}_hidden_ms+=($(per_frame "$4" "$5"))"
}

# bare NAME QUERY: one run of the bare program on its page.
bare() {
  local name=$1 query=$2 pid shown hidden shown_fps hidden_fps shown_drawn hidden_drawn
  fresh_home "$work/$name"
  rm -f "$work/$name.out"
  "$BARE" --media --serve "$work/bare-page" "idle.html?$query" >"$work/$name.out" 2>/dev/null &
  pid=$!
  wait_line "$work/$name.out" "ready" 60 >/dev/null || { echo "the bare page ($name) never ran"; cat "$work/$name.out"; stop_tree $pid; exit 1; }
  barrier shown "$name" || { stop_tree $pid; exit 1; }
  sleep "$SETTLE"
  read -r shown shown_fps shown_drawn <<<"$(measure $pid "$work/$name.out" "$work/$name.parts")"
  kill -HUP $pid
  barrier hidden "$name" || { stop_tree $pid; exit 1; }
  sleep "$SETTLE"
  read -r hidden hidden_fps hidden_drawn <<<"$(measure $pid "$work/$name.out" "$work/$name.parts")"
  stop_tree $pid
  [ "$name" = empty ] && shown_drawn=$shown_fps hidden_drawn=$hidden_fps
  result "$name" "$shown" "$shown_drawn" "$hidden" "$hidden_drawn"
  echo "$name run $i: shown $shown% at $shown_fps animation frames/s ($shown_drawn drawn), hidden $hidden% at $hidden_fps frames/s ($hidden_drawn drawn)"
}

# program NAME BINARY: one run of a build of the desktop program on the talk page.
program() {
  local name=$1 binary=$2 pid shown hidden shown_fps hidden_fps shown_drawn hidden_drawn tokens line end
  local report="$work/$name.report"
  fresh_home "$work/$name"
  rm -f "$report"
  tokens=$(curl -sf -X POST "$base/__control/auth/session" -d '{"first_name":"Ada"}') || { echo "no session from the stand-in"; exit 1; }
  # The window hides once the shown measurement is over, with time to spare for the wait for the
  # other programs (checked below).
  hide_after=$(( (SETTLE + SECONDS_PER + 30) * 1000 ))
  VORA_TEST_DEVTOOLS=0 VORA_TEST_APP_ID="app.vora.bench.idle.$name" VORA_TEST_REPORT="$report" VORA_API_BASE="$base" \
    VORA_TEST_INJECT="$(talk_script "$tokens" "$hide_after")" "$binary" >"$work/$name.log" 2>&1 &
  pid=$!
  wait_line "$report" "listening" 120 >/dev/null || { echo "the talk page never listened ($name)"; tail -20 "$report"; stop_tree $pid; exit 1; }
  barrier shown "$name" || { stop_tree $pid; exit 1; }
  sleep "$SETTLE"
  read -r shown shown_fps shown_drawn <<<"$(measure $pid "$report" "$work/$name.parts")"
  end=$(now_ms)
  line=$(wait_line "$report" "hidden" 90) || { echo "the window was not hidden to the tray ($name)"; stop_tree $pid; exit 1; }
  [ "${line% *}" = "hidden true" ] || { echo "the window is still shown after the tray click ($name)"; stop_tree $pid; exit 1; }
  [ "${line##* }" -gt "$end" ] || { echo "the window was hidden during the shown measurement ($name)"; stop_tree $pid; exit 1; }
  barrier hidden "$name" || { stop_tree $pid; exit 1; }
  sleep "$SETTLE"
  read -r hidden hidden_fps hidden_drawn <<<"$(measure $pid "$report" "$work/$name.parts")"
  stop_tree $pid
  result "$name" "$shown" "$shown_drawn" "$hidden" "$hidden_drawn"
  echo "$name run $i: shown $shown% at $shown_fps animation frames/s ($shown_drawn drawn), hidden $hidden% at $hidden_fps frames/s ($hidden_drawn drawn)"
}

for name in vora empty least compare; do
  for kind in shown hidden; do eval "${name}_$kind=() ${name}_${kind}_fps=() ${name}_${kind}_ms=()"; done
done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
names=(empty least vora)
[ -n "${VORA_COMPARE:-}" ] && names+=(compare)
for i in $(seq "$RUNS"); do
  rm -f "$work"/*.result "$work"/*.parts
  pids=()
  bare empty "" &
  pids+=($!)
  bare least "listen=1&n=6000" &
  pids+=($!)
  program vora "$VORA" &
  pids+=($!)
  if [ -n "${VORA_COMPARE:-}" ]; then
    program compare "$VORA_COMPARE" &
    pids+=($!)
  fi
  wait "${pids[@]}"
  echo "run $i:" >>"$work/parts"
  for name in "${names[@]}"; do
    [ -f "$work/$name.result" ] || { echo "run $i of $name gave no figures"; exit 1; }
    # shellcheck disable=SC2046
    record "$name" $(cat "$work/$name.result")
    sed "s/^/ $name:/" "$work/$name.parts" >>"$work/parts"
  done
done
echo "per process, then per thread group, percent of a core (each run: every program shown, then hidden):"
cat "$work/parts"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# kept V...: the values, "?" ones left out.
kept() {
  local x
  for x in "$@"; do [ "$x" != "?" ] && echo "$x"; done
}
# median_of V...: the median of the values ("?" ones left out), to one decimal.
median_of() { spread1 "$@" | awk '{ print $2 }'; }
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
# spread1 V...: "min median max" to one decimal of the values ("?" ones left out; "? ? ?" if none).
spread1() {
  local values
  mapfile -t values < <(kept "$@")
  ((${#values[@]})) || { echo "? ? ?"; return; }
  spread "${values[@]}" | awk '{ printf "%.1f %.1f %.1f\n", $1, $2, $3 }'
}

# figure STATE GOAL KIND: the rows of the window shown or hidden ("shown" or "hidden" in KIND).
# Each is judged by its CPU per drawn frame against the baseline's: a program drawing fewer
# frames (a starved page) costs less of a core without costing less per frame, so % of a core
# alone would flatter it. Two runs whose drawn rates differ by more than 10 % get no verdict, as
# the cost of a frame depends on the rate. With no frames drawn by either (the window hidden),
# the % of a core is judged instead.
figure() {
  local state=$1 goal=$2 kind=$3 base_fps base_cpu by=ms unit="ms of CPU per drawn frame"
  local -n least="least_$kind" least_fps="least_${kind}_fps"
  base_fps=$(median_of "${least_fps[@]}")
  base_cpu=$(median_of "${least[@]}")
  # No frames drawn by the baseline: judged by % of a core.
  [ "$(median_of "${least_fps[@]}")" = "0.0" ] && { by=cpu; unit="% of a core, no frames drawn"; }

  # line NAME LABEL GOAL: one row; NAME's figures against the baseline's. GOAL is "baseline",
  # "context" or the highest ratio that meets it.
  line() {
    local name=$1 label=$2 goal=$3 values min med max bmin bmed bmax ratio verdict fps cpu
    local -n cpus="${name}_$kind" rates="${name}_${kind}_fps" costs="${name}_${kind}_ms"
    fps=$(median_of "${rates[@]}")
    cpu=$(median_of "${cpus[@]}")
    if [ "$by" = ms ]; then
      read -r min med max <<<"$(spread1 "${costs[@]}")"
      read -r bmin bmed bmax <<<"$(spread1 "${least_ms[@]}")"
    else
      read -r min med max <<<"$(spread1 "${cpus[@]}")"
      bmed=$base_cpu
    fi
    ratio=$(ratio_of "$med" "$bmed")
    verdict=-
    if [ "$goal" != context ] && [ "$goal" != baseline ]; then
      verdict=$(awk -v r="$ratio" -v g="$goal" -v b="$bmed" -v f="$fps" -v bf="$base_fps" -v m="$med" 'BEGIN {
        if (f == "?" || bf == "?" || m == "?") print "no verdict: no frame count"
        else if (f - bf > 0.1 * bf || bf - f > 0.1 * bf)
          printf "no verdict: drawn %s frames/s against %s, more than 10 %% apart\n", f, bf
        else print (b > 0 && r <= g + 0) ? "met" : "NOT met" }')
    fi
    [[ "$goal" = [0-9]* ]] && goal="<= ${goal}x"
    row "idle CPU, window $state: $label ($unit; $cpu % of a core at $fps drawn frames/s)" "$goal" "$min" "$med" "$max" "$ratio" "$verdict"
  }
  local -n least_ms="least_${kind}_ms"
  line least "bare program listening, drawing 6,000 points and a ring every other frame" baseline
  line vora "vora on the talk page at rest, listening" "$goal"
  ((${#compare_shown[@]})) && line compare "the other build (VORA_COMPARE) on the talk page" context
  line empty "bare program, empty frame loop (every animation frame counted as drawn)" context
}
figure shown 1.1 shown
figure "hidden to the tray" 1.1 hidden
