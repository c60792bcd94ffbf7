#!/usr/bin/env bash
# Builds everything and runs every test, inside a private network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/build.sh build
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
exec tools/netns.sh ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
