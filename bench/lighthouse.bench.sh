#!/usr/bin/env bash
# The public pages in Lighthouse (12.2.3, desktop and mobile presets, median of three) in
# Debian's Chromium, against the site as `make run-web` serves it: the built front end ($DIST_DIR)
# from the web deployment stand-in, beside a backend stand-in, both started by the same script
# on free ports. Goals: desktop score 90 or more on every page; mobile 90 or more on /faq,
# /download and /legal/terms, and the home page's mobile blocking time under 600 ms.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
dist=${DIST_DIR:-dist}
work=$(mktemp -d)
out="$work/run-web.out"
VORA_STANDIN_DATA="$work/data" tests/harness/run.sh web "$build" "" 0 0 "$dist" >"$out" 2>&1 &
runner=$!
trap 'kill -TERM "$runner" 2>/dev/null; wait "$runner" 2>/dev/null; rm -rf "$work"' EXIT
site=
for _ in $(seq 600); do
  site=$(sed -n 's/^web deployment on //p' "$out")
  [ -n "$site" ] && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
[ -n "$site" ] || { echo "the web deployment did not start:"; cat "$out"; exit 1; }
echo "site: $site"
node bench/lighthouse.bench.mjs "$site"
