#!/usr/bin/env bash
# Runs a command with a private X display (Xvfb), a private D-Bus session and, with --pulse,
# a private PulseAudio server with a null sink. Everything started here ends with the command.
#   tests/harness/with-display.sh [--pulse] [--size WxHxD] -- command args...
set -euo pipefail
pulse=0
size="1920x1080x24"
while [ $# -gt 0 ]; do
  case "$1" in
    --pulse) pulse=1; shift ;;
    --size) size="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "with-display: no command" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the given descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset +extension GLX >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "with-display: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"
exec 3>&-

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1

if [ "$pulse" -eq 1 ]; then
  pulseaudio --daemonize=no --exit-idle-time=-1 --disable-shm --disallow-exit -n \
    --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" \
    --load="module-null-sink sink_name=vora_null" >"$work/pulse.log" 2>&1 &
  pids+=($!)
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break; sleep 0.05; done
fi

dbus-run-session -- "$@"
