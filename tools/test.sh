#!/usr/bin/env bash
# Builds everything and runs every test, inside a private network namespace.
# VURI_SANITIZE=address,undefined runs it on a sanitizer build in build-asan.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
if [ -n "${VURI_SANITIZE:-}" ]; then
  build_dir=build-asan
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/cmake/lsan.supp}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
bash tools/build.sh "$build_dir" ${VURI_SANITIZE:+-DVURI_SANITIZE="$VURI_SANITIZE"}
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
exec tools/netns.sh ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
