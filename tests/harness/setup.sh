#!/usr/bin/env bash
# Installs what the project needs and is missing: Debian packages from packages.txt and the
# npm packages of the committed lock. Safe to run again; does nothing when all is in place.
set -euo pipefail
cd "$(dirname "$0")/../.."

mapfile -t wanted < <(grep -v -e '^#' -e '^\s*$' packages.txt)
missing=()
for pkg in "${wanted[@]}"; do
  # nodejs and npm may come from elsewhere than Debian; the commands are what matter.
  case "$pkg" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci when node_modules is missing or older than the lock.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "setup: npm ci"
  # onnxruntime-node (pulled in by transformers.js) would fetch CUDA binaries; the browser
  # build never uses them.
  ONNXRUNTIME_NODE_INSTALL_CUDA=skip npm ci --no-audit --no-fund --loglevel=error
fi
