#!/usr/bin/env bash
# The set-up's Debian install waits while another package manager holds a package lock, and
# fails at once on any other refusal. It runs in a copy of the layout with stand-ins for
# dpkg-query (nothing is installed), npm and an apt-get that answers as apt does while a lock
# is held elsewhere.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo bin=$work/bin calls=$work/calls
mkdir -p "$repo/tests/harness" "$bin"
cp "$here/setup.sh" "$repo/tests/harness/"
cd "$repo"
printf 'coreutils\n' >packages.txt
printf '{"packages":{"":{}}}\n' >package-lock.json
mkdir -p node_modules && cp package-lock.json node_modules/.package-lock.json

cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
exit 1
EOF
cat >"$bin/npm" <<'EOF'
#!/bin/bash
echo "npm $*" >>"$CALLS"
EOF
# While $HELD names a lock file, apt-get refuses with apt's own words for that lock.
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
if [ -s "$HELD" ]; then
  echo "E: Could not get lock $(cat "$HELD"). It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to lock directory $(dirname "$(cat "$HELD")")/" >&2
  exit 100
fi
if [ -e "$BROKEN" ]; then
  echo "E: Unable to locate package coreutils" >&2
  exit 100
fi
exit 0
EOF
for tool in sudo; do printf '#!/bin/bash\n"$@"\n' >"$bin/$tool"; done
chmod +x "$bin"/*
export PATH="$bin:$PATH" CALLS=$calls HELD=$work/held BROKEN=$work/broken

status=0
fail() {
  echo "$1"
  status=1
}
# run TIMEOUT: the set-up from scratch; sets code, seconds and out.
run() {
  : >"$calls"
  rm -f "$work/build/setup.stamp"
  local start=$SECONDS
  code=0
  out=$(VORA_APT_LOCK_TIMEOUT=$1 tests/harness/setup.sh "$work/build/setup.stamp" 2>&1) || code=$?
  seconds=$((SECONDS - start))
}

# The package lists' lock is held for about 5 s: the set-up waits, then installs.
echo /var/lib/apt/lists/lock >"$HELD"
(sleep 5 && : >"$HELD") &
run 60
wait
((code == 0)) || fail "lock released after 5 s: exit $code: $out"
((seconds >= 4)) || fail "lock released after 5 s: done after $seconds s"
grep -q 'waiting for another package manager: E: Could not get lock /var/lib/apt/lists/lock' <<<"$out" ||
  fail "lock released after 5 s: the wait is not told: $out"
grep -q '^apt-get .*install -y' "$calls" || fail "lock released after 5 s: nothing installed: $(cat "$calls")"
# apt itself waits for the dpkg lock, within what is left of the bound.
grep -q '^apt-get -o DPkg::Lock::Timeout=[0-9]* install' "$calls" ||
  fail "the install is not told to wait for the dpkg lock: $(cat "$calls")"

# A lock that stays held: the set-up gives up at the bound with apt's words.
echo /var/cache/apt/archives/lock >"$HELD"
run 3
((code != 0)) || fail "lock held throughout: the set-up passed"
((seconds >= 3 && seconds < 30)) || fail "lock held throughout: gave up after $seconds s"
grep -q 'E: Could not get lock /var/cache/apt/archives/lock' <<<"$out" ||
  fail "lock held throughout: apt's refusal is not shown: $out"
: >"$HELD"

# Any other refusal fails at once, tried once.
touch "$BROKEN"
run 60
((code != 0)) || fail "a missing package: the set-up passed"
((seconds < 3)) || fail "a missing package: failed only after $seconds s"
(($(grep -c '^apt-get' "$calls") == 1)) || fail "a missing package: apt-get tried $(grep -c '^apt-get' "$calls") times"
grep -q 'Unable to locate package' <<<"$out" || fail "a missing package: apt's refusal is not shown: $out"
exit $status
