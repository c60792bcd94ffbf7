#!/usr/bin/env bash
# Builds everything and runs every test, inside a private network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/build.sh build
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
# A failed test runs once more, so one stall of a loaded machine does not fail
# the run; a test that fails twice fails it.
exec tools/netns.sh ctest --test-dir build --output-on-failure -j "$(nproc)" \
  --repeat until-pass:2 "$@"
