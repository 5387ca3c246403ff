# Meeting capture over five minutes of speech on two sources (48 kHz stereo microphone, 16 kHz
# mono "Loopback"), with the speech stand-in answering each 30 s piece after 20 s: slower than
# the meeting (two streams need 40 s of recognition for every 30 s), so a backlog grows all
# through it and is worked off after the stop:
#  - samples the stand-in received / samples the sources produced while capturing (goal 1.0);
#  - the desktop program's resident memory 30 s into the capture and at the stop, when the
#    backlog is largest (goal: flat, the backlog waits on the device);
#  - CPU time of the desktop program while capturing, against parec recording the same two
#    sources over the same stretch (the baseline).
# MEETING_BENCH_SECONDS shortens the run; MEETING_BENCH_DELAY_MS sets the request latency.
source "$(dirname "$0")/host-lib.sh"
host_bench_under_display "$0"
SECONDS_CAPTURED=${MEETING_BENCH_SECONDS:-300}
DELAY_MS=${MEETING_BENCH_DELAY_MS:-20000}
STT="$BUILD_DIR/vora-stt-standin"
[ -x "$STT" ] || { echo "missing $STT: build first (make build)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do stop_tree "$p" 2>/dev/null || kill -9 "$p" 2>/dev/null; done; rm -rf "$work"; }
trap cleanup EXIT
clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# A private PulseAudio server with the two sources.
mkdir -p "$work/pulse"
XDG_RUNTIME_DIR="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" pulseaudio --daemonize=no \
  --exit-idle-time=-1 --disable-shm --disallow-exit -n --use-pid-file=no \
  --load="module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=desk rate=48000 channels=2 sink_properties=device.description=Desk" \
  --load="module-null-sink sink_name=room rate=16000 channels=1 sink_properties=device.description=Loopback" \
  >"$work/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$work/pulse/native"
for _ in $(seq 200); do [ -S "$work/pulse/native" ] && break; sleep 0.05; done
pactl set-default-source desk.monitor && pactl set-default-sink desk

# Five minutes of speech for each source.
repeat=$(( SECONDS_CAPTURED / 2 + 10 ))
flite -voice rms -t "hello world. this is the microphone speaking" -o "$work/mic1.wav"
flite -voice rms -t "what time is it. the other side of the meeting answers" -o "$work/room1.wav"
sox "$work/mic1.wav" "$work/mic.wav" pad 0 0.5 repeat "$repeat"
sox "$work/room1.wav" "$work/room.wav" pad 0 0.5 repeat "$repeat"
paplay --latency-msec=20 --device=desk "$work/mic.wav" 2>/dev/null & pids+=($!)
paplay --latency-msec=20 --device=room "$work/room.wav" 2>/dev/null & pids+=($!)

"$STT" --key bench-key --delay-ms "$DELAY_MS" --test-control >"$work/stt.out" 2>"$work/stt.err" &
pids+=($!)
line=$(wait_line "$work/stt.out" "listening on" 30) || { echo "the speech stand-in did not start"; exit 1; }
stt_port=${line##*:}

fresh_home "$work/home"
GOOGLE_STT_KEY=bench-key VORA_TEST_SPEECH_ENDPOINT="http://127.0.0.1:$stt_port" \
  VORA_TEST_APP_ID=app.vora.bench.meeting VORA_TEST_REPORT="$work/report" \
  VORA_TEST_PAGE="/__test__/meeting.html?hold=$(( SECONDS_CAPTURED * 1000 ))" \
  "$VORA" >"$work/vora.log" 2>&1 &
vora=$!
pids+=($vora)
started=$(wait_line "$work/report" "start " 60) || { echo "no start answer"; cat "$work/vora.log"; exit 1; }
case "$started" in "start resolved"*) ;; *) echo "capture did not start: $started"; exit 1 ;; esac
vora_cpu0=$(cpu_ticks "$vora")
# The baseline: parec recording the same two sources over the same stretch.
parec -d desk.monitor --rate=48000 --channels=2 --format=s16le --latency-msec=20 >"$work/parec-mic.raw" 2>/dev/null & parec_mic=$!
parec -d room.monitor --rate=16000 --channels=1 --format=s16le --latency-msec=20 >"$work/parec-room.raw" 2>/dev/null & parec_room=$!
parec_started=$(now_ms)
pids+=($parec_mic $parec_room)
rss_early=0
if [ "$SECONDS_CAPTURED" -gt 40 ]; then sleep 30; rss_early=$(rss_kib "$vora"); fi
stopped=$(wait_line "$work/report" "stop " $(( SECONDS_CAPTURED + 60 ))) || { echo "no stop answer"; exit 1; }
vora_cpu1=$(cpu_ticks "$vora")
rss_stop=$(rss_kib "$vora")
parec_cpu=$(( $(cpu_ticks $parec_mic) + $(cpu_ticks $parec_room) ))
kill $parec_mic $parec_room 2>/dev/null
parec_stopped=$(now_ms)
wait $parec_mic $parec_room 2>/dev/null
parec_frames="$(( $(stat -c %s "$work/parec-mic.raw") / 4 )) $(( $(stat -c %s "$work/parec-room.raw") / 2 ))"
# The backlog is worked off after the stop: every piece of both streams, one at a time.
pieces=$(( 2 * (SECONDS_CAPTURED / 30 + 2) ))
wait_line "$work/report" "transcript " $(( pieces * DELAY_MS / 1000 + 120 )) >/dev/null || { echo "no final transcript"; exit 1; }
curl -s "http://127.0.0.1:$stt_port/__control/requests" >"$work/requests.json"
python3 - "$work/requests.json" "${started##* }" "${stopped##* }" "$clk" \
  "$(( vora_cpu1 - vora_cpu0 ))" "$parec_cpu" "$(( parec_stopped - parec_started ))" $parec_frames \
  "$rss_early" "$rss_stop" "$DELAY_MS" <<'PY'
import json, sys
requests = json.load(open(sys.argv[1]))
start_ms, stop_ms, clk = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
vora_ticks, parec_ticks = int(sys.argv[5]), int(sys.argv[6])
parec_seconds = int(sys.argv[7]) / 1000
parec_frames = {(48000, 2): int(sys.argv[8]), (16000, 1): int(sys.argv[9])}
rss_early, rss_stop, delay_ms = int(sys.argv[10]), int(sys.argv[11]), int(sys.argv[12])
seconds = (stop_ms - start_ms) / 1000
frames = {}
for r in requests:
    key = (r["sampleRateHertz"], r["audioChannelCount"])
    frames[key] = frames.get(key, 0) + r["frames"]
print(f"captured {seconds:.1f} s; {len(requests)} requests; statuses {sorted({r['status'] for r in requests})}")
worst = 1.0
goal_met = True
for rate, channels in [(48000, 2), (16000, 1)]:
    got = frames.get((rate, channels), 0)
    fed = seconds * rate
    ratio = got / fed
    worst = min(worst, ratio)
    base = parec_frames[(rate, channels)] / (parec_seconds * rate)
    goal_met = goal_met and ratio >= 0.99 * min(base, 1.0)
    print(f"  {rate} Hz x{channels}: received {got} frames, fed {fed:.0f}: ratio {ratio:.4f}; "
          f"parec over its own span: {base:.4f}")
print(f"samples received / fed: {worst:.4f} (goal 1.0, judged against what parec got from the "
      f"same sources) {'MET' if goal_met else 'NOT MET'}")
backlog = max(0.0, 2 * seconds / 30 - (seconds - 30) / (delay_ms / 1000))
if rss_early:
    print(f"resident memory: {rss_early / 1024:.0f} MiB 30 s in, {rss_stop / 1024:.0f} MiB at the "
          f"stop with about {backlog:.0f} pieces waiting ({backlog * 6.4:.0f} MiB of audio as "
          f"floats): {(rss_stop - rss_early) / 1024:+.0f} MiB (goal: flat)")
v, p = vora_ticks / clk, max(parec_ticks, 1) / clk
print(f"capture CPU: vora {v:.2f} s ({100 * v / seconds:.2f}% of one core), parec x2 {p:.2f} s "
      f"({100 * p / seconds:.2f}%): ratio {v / p:.2f}x")
PY
