#!/bin/sh
# Runs a test program from a program folder of its own, its build's
# Resources beside it as in the build: what the program keeps beside itself
# (the pairing file) is then that run's alone, whatever other runs of the
# same build go on at the time.
set -eu
program=$1
shift
root=$(mktemp -d "${TMPDIR:-/tmp}/vuri-program.XXXXXX")
trap 'rm -rf "$root"' EXIT
trap 'exit 143' TERM INT
mkdir "$root/bin"
ln "$program" "$root/bin/" 2>/dev/null || cp "$program" "$root/bin/"
ln -s "$(cd "$(dirname "$program")/.." && pwd)/Resources" "$root/Resources"
status=0
"$root/bin/$(basename "$program")" "$@" || status=$?
exit "$status"
