#!/usr/bin/env bash
# Figures of the agent's front end, on loopback:
#  1. a cheap JSON action through the whole command path, beside nginx
#     serving the same bytes from a file, each with wrk at 16 connections;
#  2. MJPEG at 1280x720 and 30 frames per second to one client: frames
#     delivered and the server's CPU time per delivered frame.
#   app/agent/bench/run_bench.sh [build-dir] [seconds]
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
server="$build/bin/agent_bench_server"
source "$(dirname "$0")/../../../tools/bench/common.sh"
bench_prepare

start_server() { # $1: extra argument; sets http_port, mjpeg_port, server_pid
  local out="$work/server$1.out" port
  port=$(free_port)
  printf '[listener]\nhost=127.0.0.1\nhttpPort=%s\nminThreads=16\n' "$port" > "$work/httpSettings.ini"
  QT_QPA_PLATFORM=offscreen "$server" "$work/httpSettings.ini" $1 > "$out" 2> "$work/server.err" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 100); do grep -q ports "$out" 2>/dev/null && break; sleep 0.1; done
  read -r _ http_port mjpeg_port _ < "$out"
}

# 1. JSON action through the command path, and nginx with the same bytes.
start_server ""
curl -s -H 'Host: localhost' "http://127.0.0.1:$http_port/list?action=getappinfo" > "$work/reply.json"
grep -q '"Result": true' "$work/reply.json" || { echo "the agent did not answer" >&2; cat "$work/reply.json" >&2; exit 1; }
start_nginx "$work/reply.json" /reply.json

echo "== JSON action through the command path (wrk, 16 connections, ${seconds}s)"
wrk -t4 -c16 -d"${seconds}s" --latency -H 'Host: localhost' "http://127.0.0.1:$http_port/list?action=getappinfo" |
  grep -E 'Requests/sec|Latency|50%|99%|Non-2xx|Socket errors'
echo "== nginx, same bytes from a file"
wrk -t4 -c16 -d"${seconds}s" --latency "http://127.0.0.1:$nginx_port/reply.json" |
  grep -E 'Requests/sec|Latency|50%|99%|Non-2xx|Socket errors'
kill "$server_pid"

# 2. MJPEG at 1280x720, 30 frames per second, one client.
start_server "--mjpeg"
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }
before=$(cpu)
frames=$(curl -s --max-time "$seconds" "http://127.0.0.1:$mjpeg_port/" |
  python3 -c 'import sys; print(sys.stdin.buffer.read().count(b"--jvframeboundary\r\n"))' || true)
after=$(cpu)
python3 - "$frames" "$before" "$after" "$ticks" "$seconds" <<'PY'
import sys
frames, before, after, ticks, seconds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
cpu_ms = (after - before) * 1000.0 / ticks
print("== MJPEG 1280x720 at 30 fps, one client, %ds" % seconds)
print("frames delivered: %d (%.1f per second)" % (frames, frames / seconds))
print("server CPU: %.0f ms, %.3f ms per delivered frame" % (cpu_ms, cpu_ms / max(frames, 1)))
PY
