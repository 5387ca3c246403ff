#!/usr/bin/env bash
# The set-up check is skipped while nothing it checked changed, and runs again (installing what
# is missing) when the package list, the lock or the installed tree changed. It runs in a copy
# of the layout with stand-ins for dpkg-query, npm and apt that record their calls.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo bin=$work/bin calls=$work/calls
mkdir -p "$repo/tests/harness" "$bin"
cp "$here/setup.sh" "$repo/tests/harness/"
cd "$repo"

lock() {  # lock VERSION: a lock naming one package at VERSION
  printf '{"packages":{"":{},"node_modules/left-pad":{"version":"%s"}}}\n' "$1"
}
printf 'coreutils\nnodejs\n' >packages.txt
lock 1.0.0 >package-lock.json
mkdir -p node_modules/left-pad
cp package-lock.json node_modules/.package-lock.json

# Every wanted package is installed; npm ci installs the lock (or fails when told to).
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
echo dpkg-query >>"$CALLS"
for arg in "$@"; do [[ $arg == -* ]] || echo "$arg ii"; done
EOF
cat >"$bin/npm" <<'EOF'
#!/bin/bash
echo "npm $*" >>"$CALLS"
[ -e "$NPM_FAILS" ] && exit 1
mkdir -p node_modules/left-pad && cp package-lock.json node_modules/.package-lock.json
EOF
for tool in sudo apt-get; do printf '#!/bin/bash\necho %s >>"$CALLS"\n' "$tool" >"$bin/$tool"; done
chmod +x "$bin"/*
export PATH="$bin:$PATH" CALLS=$calls NPM_FAILS=$work/npm-fails

status=0
# check CASE WANT: runs the set-up and compares what it called ("skipped", "checked" or
# "installed" when npm ci ran) and its exit status with WANT.
check() {
  : >"$calls"
  local code=0 got
  tests/harness/setup.sh "$work/build/setup.stamp" >/dev/null 2>&1 || code=$?
  if grep -q '^npm ci' "$calls"; then got=installed
  elif grep -q dpkg-query "$calls"; then got=checked
  else got=skipped; fi
  ((code)) && got="$got, failed"
  if grep -q -e sudo -e apt-get "$calls"; then got="$got, apt ran"; fi
  if [ "$got" != "$2" ]; then
    echo "$1: $got (expected $2)"
    status=1
  fi
}

check "first run" checked
check "nothing changed" skipped
touch packages.txt package-lock.json node_modules/.package-lock.json
check "only file times changed" skipped
echo 'make' >>packages.txt
check "a package added to the list" checked
check "after that check" skipped
lock 1.1.0 >package-lock.json
check "the lock names another version" installed
check "after the install" skipped
echo >>node_modules/.package-lock.json
check "the installed tree's record changed" checked
rm -r node_modules/left-pad
check "a package folder removed" checked
rm -r node_modules
check "node_modules removed" installed
mv node_modules "$work/shared" && ln -s "$work/shared" node_modules
check "node_modules replaced by a link to another tree" checked
rm node_modules && mkdir node_modules && touch "$NPM_FAILS"
check "an install that fails" "installed, failed"
check "after a failed install" "installed, failed"
rm "$NPM_FAILS"
check "once the install works" installed
check "after it" skipped
exit $status
