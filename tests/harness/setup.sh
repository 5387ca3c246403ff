#!/usr/bin/env bash
# Installs what the project needs and is missing: Debian packages from packages.txt and the
# npm packages of the committed lock. Safe to run again; does nothing when all is in place.
#   tests/harness/setup.sh [STAMP]   (default build/setup.stamp)
# After a complete check STAMP records what it checked: the package list, the lock, the
# installed tree's own record and folder, and the Debian package database. While all of these
# are as recorded the check is skipped, so a build with nothing changed pays for one stat and
# one checksum here.
set -euo pipefail
cd "$(dirname "$0")/../.."
stamp=${1:-build/setup.stamp}

# What a complete check depends on: contents by checksum (a fresh checkout's file times say
# nothing), folders and the package database by identity and time. A missing file shows as
# such, so a removed node_modules differs too.
fingerprint() {
  sha256sum packages.txt package-lock.json node_modules/.package-lock.json 2>&1 || true
  stat -L -c '%n %d:%i %.9Y' node_modules /var/lib/dpkg/status 2>&1 || true
  readlink -f node_modules
}
if [ -f "$stamp" ] && [ "$(fingerprint)" = "$(cat "$stamp")" ]; then
  exit 0
fi

mapfile -t wanted < <(grep -v -e '^#' -e '^\s*$' packages.txt)
# One dpkg-query for the whole list: "<package> <status>" for the installed ones.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null |
  awk '$2 ~ /^ii/ { print $1 }' || true)
# nodejs and npm may come from elsewhere than Debian; the commands are what matter.
command -v node >/dev/null && installed+=$'\nnodejs'
command -v npm >/dev/null && installed+=$'\nnpm'
# The wanted packages that are not installed, in the list's order.
mapfile -t missing < <(awk 'NR == FNR { have[$0] = 1; next } !($0 in have)' \
  <(printf '%s\n' "$installed") <(printf '%s\n' "${wanted[@]}"))
# apt-get, waiting while another package manager (a second `make` on a fresh machine, an
# unattended upgrade) holds one of Debian's package locks instead of failing at once with
# "Could not get lock": apt itself waits for the dpkg lock (DPkg::Lock::Timeout); the package
# lists' and the download cache's locks it does not wait for, so a refusal that names a lock is
# tried again. All of it within one bound, VORA_APT_LOCK_TIMEOUT seconds (apt's 300 unless set).
apt_get() {
  local deadline=$((SECONDS + ${VORA_APT_LOCK_TIMEOUT:-300})) log rc waited=""
  log=$(mktemp)
  while :; do
    rc=0
    $sudo apt-get -o DPkg::Lock::Timeout="$((deadline > SECONDS ? deadline - SECONDS : 0))" \
      "$@" 2>"$log" || rc=$?
    if ((rc == 0 || SECONDS >= deadline)) ||
      ! grep -q -e 'Could not get lock' -e 'Unable to lock' -e 'Unable to acquire' "$log"; then
      cat "$log" >&2
      rm -f "$log"
      return "$rc"
    fi
    if [ -z "$waited" ]; then
      echo "setup: waiting for another package manager: $(grep -m1 'Could not get lock' "$log" || head -1 "$log")"
      waited=1
    fi
    sleep 2
  done
}

if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The installed tree matches the lock when every locked package is installed at its version
# (compared by content: a fresh checkout's file times say nothing).
npm_in_place() {
  [ -f node_modules/.package-lock.json ] || return 1
  node -e '
    const fs = require("fs");
    const want = JSON.parse(fs.readFileSync("package-lock.json", "utf8")).packages ?? {};
    const have = JSON.parse(fs.readFileSync("node_modules/.package-lock.json", "utf8")).packages ?? {};
    for (const [path, meta] of Object.entries(want)) {
      if (!path.startsWith("node_modules/") || meta.optional) continue;
      if (!have[path] || have[path].version !== meta.version) process.exit(1);
    }' 2>/dev/null
}

if ! npm_in_place; then
  if [ -L node_modules ]; then
    # A shared tree (a worktree's link to another checkout): npm ci would empty the target.
    echo "setup: node_modules links to $(readlink node_modules), which does not match package-lock.json;"
    echo "setup: run npm ci there, or replace the link with a folder of its own"
    exit 1
  fi
  echo "setup: npm ci"
  # onnxruntime-node (pulled in by transformers.js) would fetch CUDA binaries; the browser
  # build never uses them.
  ONNXRUNTIME_NODE_INSTALL_CUDA=skip npm ci --no-audit --no-fund --loglevel=error
fi

mkdir -p "$(dirname "$stamp")"
fingerprint >"$stamp"
