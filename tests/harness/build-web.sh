#!/usr/bin/env bash
# Builds the front end into a staging folder, then brings DIST up to date file by file: a file
# whose bytes did not change keeps its time, so the desktop program's asset table (which
# depends on every file of DIST) is regenerated only when the bundle really changed.
#   tests/harness/build-web.sh DIST STAGE   (VORA_* / VITE_* build settings from the environment)
set -euo pipefail
dist=$1 stage=$2
rm -rf "$stage"
npx vite build --outDir "$stage" --logLevel warn
mkdir -p "$dist"
changed=0
while IFS= read -r -d '' file; do
  if ! cmp -s "$stage/$file" "$dist/$file"; then
    mkdir -p "$(dirname "$dist/$file")"
    cp "$stage/$file" "$dist/$file"
    changed=$((changed + 1))
  fi
done < <(cd "$stage" && find . -type f -print0)
while IFS= read -r -d '' file; do
  [ -e "$stage/$file" ] || { rm "$dist/$file"; changed=$((changed + 1)); }
done < <(cd "$dist" && find . -type f -print0)
find "$dist" -mindepth 1 -type d -empty -delete
rm -rf "$stage"
echo "front end: $changed file(s) of $dist changed"
