#!/usr/bin/env bash
# Time from the start of Razoza to its first answered
# "/list?action=getappstate", headless on the sample devices, each run in a
# private network namespace with a HOME of its own.
#   app/agent/bench/startup_time.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/../../.."

build=${1:-build}
runs=${2:-5}
program="$build/bin/Razoza"
[[ -x $program ]] || { echo "missing $program" >&2; exit 2; }
command -v curl >/dev/null || { echo "missing: curl" >&2; exit 2; }
devices="$PWD/platform/devices/sim/sample-devices.json"

one_run() {
  local home
  home=$(mktemp -d)
  # shellcheck disable=SC2016
  HOME="$home" VURI_DEVICE_SIM="$devices" QT_QPA_PLATFORM=offscreen PROGRAM="$program" \
    tools/netns.sh bash -c '
      start=$(date +%s%N)
      "$PROGRAM" > "$HOME/out.log" 2>&1 &
      pid=$!
      for _ in $(seq 3000); do
        if curl -s -m 1 -H "Host: localhost:36680" "http://127.0.0.1:36680/list?action=getappstate" \
             | grep -q "\"State\""; then
          echo $(( ($(date +%s%N) - start) / 1000000 ))
          kill "$pid"; wait "$pid" 2>/dev/null || true
          exit 0
        fi
        sleep 0.01
      done
      kill "$pid"; echo "no answer within 30 s" >&2; exit 1'
  rm -rf "$home"
}

for _ in $(seq "$runs"); do
  echo "launch to first answered request: $(one_run) ms"
done
