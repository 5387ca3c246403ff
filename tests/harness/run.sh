#!/usr/bin/env bash
# make run / make run-web: starts the backend stand-in unless a backend is configured, then the
# desktop program (desktop) or the web deployment (web). Ctrl-C stops everything.
set -euo pipefail
mode=$1 build=$2 api_base=$3 standin_port=$4 web_port=$5 dist=${6:-dist}
cd "$(dirname "$0")/../.."
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT INT TERM

if [ -z "$api_base" ]; then
  mkdir -p "$build/standin-data"
  "$build/vora-standin" --port "$standin_port" --db "$build/standin-data/backend.db" &
  pids+=($!)
  echo "backend stand-in on http://127.0.0.1:$standin_port"
fi

if [ "$mode" = desktop ] && [ -x "$build/vora" ]; then
  VORA_API_BASE="${api_base:-http://127.0.0.1:$standin_port}" "$build/vora"
  exit $?
fi
[ "$mode" = desktop ] && echo "the desktop program is not built yet; serving the web deployment"
# The web deployment is the built dist/ served by a second stand-in process (static only).
"$build/vora-standin" --port "$web_port" --web-root "$dist" &
pids+=($!)
echo "web deployment on http://127.0.0.1:$web_port"
wait -n "${pids[@]}"
