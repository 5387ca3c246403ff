#!/usr/bin/env bash
# The local store: 1,000 encrypted exchange writes and a read-back through the host's SQL
# service against the same statements directly on SQLite in C++ (the service's overhead as a
# ratio), then the same from a page in headless Chromium through IndexedDB and through SQLite.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
COUNT=${VORA_BENCH_COUNT:-1000}
for tool in vora-sql-bench vora-sql-bridge; do
  if [ ! -x "$BUILD_DIR/$tool" ]; then
    cmake --build "$BUILD_DIR" --target "$tool" >/dev/null
  fi
done
native=$("$BUILD_DIR/vora-sql-bench" "$COUNT" 5)
echo "$native"
baseline=$(sed -n 's/^direct SQLite (baseline): writes \([0-9.]*\) ms.*/\1/p' <<<"$native")
node bench/memory-store-browser.mjs "$BUILD_DIR" "$COUNT" "$baseline"
