#!/usr/bin/env bash
# The settings of make run alone (the stand-in's and the site's ports, the stand-in's data
# folder) leave the build settings as they are, so they rebuild nothing; a backend named for
# the build changes them. Each case writes its settings into a folder of its own (make -n
# builds nothing).
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

settings() {  # settings NAME [VAR=VALUE...]: the build settings make writes for these
  env -u VORA_API_BASE -u VORA_STANDIN_PORT -u VORA_WEB_PORT -u VORA_STANDIN_DATA "${@:2}" \
    make -s -n -C "$root" BUILD_DIR="$work/$1" build >/dev/null
  cat "$work/$1/web-settings.txt" "$work/$1/cmake-settings.txt"
}

status=0
plain=$(settings plain)
for run_setting in VORA_STANDIN_PORT=9000 VORA_WEB_PORT=9001 VORA_STANDIN_DATA=/tmp/elsewhere; do
  if [ "$(settings "${run_setting%%=*}" "$run_setting")" != "$plain" ]; then
    echo "$run_setting changes the build settings:"
    diff <(echo "$plain") <(settings "${run_setting%%=*}" "$run_setting")
    status=1
  fi
done
if [ "$(settings backend VORA_API_BASE=http://127.0.0.1:9000)" = "$plain" ]; then
  echo "VORA_API_BASE does not reach the build settings"
  status=1
fi
exit $status
