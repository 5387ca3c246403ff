#!/usr/bin/env bash
# Spoken replies in headless Chromium against the backend stand-in (real espeak-ng speech):
# the client's latency from the first speakable piece to its first audio being scheduled, minus
# the stand-in's synthesis time, against a bare fetch-decode-start path; and the queue's gap per
# piece on a 50-piece reply, against bare sequential playback of the same clip.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -x "$BUILD_DIR/vora-standin" ]; then
  cmake --build "$BUILD_DIR" --target vora-standin >/dev/null
fi
log=$(mktemp)
"$BUILD_DIR/vora-standin" --port 0 --test-control >"$log" 2>&1 &
standin=$!
trap 'kill "$standin" 2>/dev/null; rm -f "$log"' EXIT
url=""
for _ in $(seq 100); do
  url=$(sed -n 's/.*listening on \(http:\/\/[^ ]*\).*/\1/p' "$log" | head -1)
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "$url" ] || { echo "stand-in did not start"; exit 1; }
node bench/speech.bench.mjs "$url"
