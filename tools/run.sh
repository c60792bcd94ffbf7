#!/usr/bin/env bash
# Builds everything and starts the main program on the simulated devices that
# ship with the repository, headless when there is no display, inside a
# private network namespace so its discovery traffic stays on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/build.sh build
export VURI_DEVICE_SIM="${VURI_DEVICE_SIM:-$PWD/platform/devices/sim/sample-devices.json}"
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
exec tools/netns.sh build/bin/Razoza "$@"
