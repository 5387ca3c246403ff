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
# is left in server_url (the port chosen when 0 was asked for). Its output reaches this terminal
# through a pipe and is kept nowhere else (the backend prints sign-in codes and links).
server_url=
start_server() {
  local name=$1 dir out line
  shift
  dir=$(mktemp -d)
  mkfifo -m 600 "$dir/out"
  "$build/vora-standin" "$@" >"$dir/out" 2>&1 &
  pids+=($!)
  exec {out}<"$dir/out"
  rm -rf "$dir"
  # The lines before "listening on" are kept to explain a start that failed.
  local early=()
  while IFS= read -r -t 30 -u "$out" line; do
    if [[ $line == "listening on "* ]]; then
      server_url=${line#listening on }
      echo "$name on $server_url"
      # The rest of its output goes to the terminal as it comes.
      cat <&"$out" &
      exec {out}<&-
      return 0
    fi
    early+=("$line")
  done
  echo "run: the $name did not start:" >&2
  printf '%s\n' "${early[@]}" >&2
  exit 1
}

backend=$api_base
if [ -z "$api_base" ]; then
  data=${VORA_STANDIN_DATA:-$build/standin-data}
  mkdir -p "$data"
  start_server "backend stand-in" --port "$standin_port" --db "$data/backend.db" --print-sign-ins
  backend=$server_url
  echo "sign-in codes and e-mail sign-in links are printed here as they are sent"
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
