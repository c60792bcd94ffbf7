#!/usr/bin/env bash
# Runs a command inside a private network namespace that has only loopback,
# with broadcast and multicast routed to it, so nothing the command sends can
# leave this machine. Where namespaces are refused the command runs as is.
set -euo pipefail

if [ "${VURI_IN_NETNS:-}" = "1" ]; then
  exec "$@"
fi

setup_lo='ip link set lo up &&
  ip link set lo multicast on &&
  ip route add default dev lo &&
  ip route add 224.0.0.0/4 dev lo &&
  ip route add broadcast 255.255.255.255 dev lo table local'

if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c "$setup_lo && export VURI_IN_NETNS=1 VURI_TEST_NETNS=1 && exec \"\$@\"" netns "$@"
fi
if [ "$(id -u)" -ne 0 ] && unshare -rn true 2>/dev/null; then
  exec unshare -rn bash -c "$setup_lo && export VURI_IN_NETNS=1 VURI_TEST_NETNS=1 && exec \"\$@\"" netns "$@"
fi
echo "netns.sh: network namespaces are not available; running without one" >&2
export VURI_TEST_NETNS=0
exec "$@"
