#!/usr/bin/env bash
# make run / make run-web: starts the backend stand-in unless a backend is configured, then the
# desktop program (desktop) or the web deployment (web). Ctrl-C (or closing the window) stops
# everything started here, and the script then ends without an error.
#   tests/harness/run.sh desktop|web BUILD_DIR API_BASE STANDIN_PORT WEB_PORT [DIST_DIR]
# A port of 0 picks a free one; VORA_STANDIN_DATA names the stand-in's data folder.
set -uo pipefail
mode=$1 build=$2 api_base=$3 standin_port=$4 web_port=$5 dist=${6:-dist}
cd "$(dirname "$0")/../.."
pids=()
# Asks every process started here to end, and ends whatever is still there two seconds later (a
# server can sit out a browser's kept-alive connection for longer).
stop_all() {
  trap - INT TERM EXIT
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for _ in $(seq 20); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
# An interrupt is how a person ends the run: stop everything and report success.
trap 'echo; echo "stopping"; stop_all; exit 0' INT TERM
trap 'stop_all' EXIT

# start_server NAME ARGS...: starts a stand-in process and waits until it listens; its address
# is left in server_url (the port chosen when 0 was asked for).
server_url=
start_server() {
  local name=$1 log
  shift
  log=$(mktemp)
  "$build/vora-standin" "$@" >"$log" 2>&1 &
  pids+=($!)
  local pid=$!
  for _ in $(seq 200); do
    if grep -q '^listening on' "$log"; then
      server_url=$(sed -n 's/^listening on //p' "$log" | head -1)
      echo "$name on $server_url"
      rm -f "$log"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "run: the $name did not start:" >&2
  cat "$log" >&2
  rm -f "$log"
  exit 1
}

backend=$api_base
if [ -z "$api_base" ]; then
  data=${VORA_STANDIN_DATA:-$build/standin-data}
  mkdir -p "$data"
  start_server "backend stand-in" --port "$standin_port" --db "$data/backend.db"
  backend=$server_url
fi

if [ "$mode" = desktop ] && [ -x "$build/vora" ]; then
  echo "starting the desktop program; close its window or press Ctrl-C here to stop"
  VORA_API_BASE="$backend" "$build/vora" &
  pids+=($!)
  # Closing the window ends the run with the program's own status.
  wait "${pids[-1]}"
  exit $?
fi
[ "$mode" = desktop ] && echo "the desktop program is not built yet; serving the web deployment"
# The web deployment is the built dist/ served by a second stand-in process (static files and
# the /config.json that names the backend).
start_server "web deployment" --port "$web_port" --web-root "$dist" --api-base "$backend"
echo "press Ctrl-C to stop"
wait -n "${pids[@]}"
