#!/usr/bin/env bash
# Request rate of the kit beside nginx, on loopback: the demo server's JSON
# handler and nginx serving the same bytes from a file, each measured with
# wrk at 16 keep-alive connections; then the kit alone at 200 connections,
# which must give no error.
#   platform/quarlo/bench/run_bench.sh [build-dir] [seconds]
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
server="$build/bin/quarlo_demo_server"
source "$(dirname "$0")/../../../tools/bench/common.sh"
bench_prepare

kit_port=$(free_port)

mkdir -p "$work/docroot"
cat > "$work/httpSettings.ini" <<INI
[listener]
host=127.0.0.1
httpPort=$kit_port
[docroot]
path=docroot
INI
"$server" "$work/httpSettings.ini" > "$work/kit.out" 2> "$work/kit.err" &
pids+=($!)
for _ in $(seq 50); do grep -q ports "$work/kit.out" 2>/dev/null && break; sleep 0.1; done

url_path="/api?action=bench"
curl -s "http://127.0.0.1:$kit_port$url_path" > "$work/api.json"
[[ -s $work/api.json ]] || { echo "the kit did not answer" >&2; exit 1; }

start_nginx "$work/api.json" "$url_path"

rate() { awk '/Requests\/sec/ {print $2}' <<<"$1"; }
errors() { grep -E 'Non-2xx|Socket errors' <<<"$1" || true; }

echo "== kit, 16 connections"
kit=$(wrk -t4 -c16 -d"${seconds}s" "http://127.0.0.1:$kit_port$url_path")
echo "$kit"
echo "== nginx, 16 connections"
ngx=$(wrk -t4 -c16 -d"${seconds}s" "http://127.0.0.1:$nginx_port$url_path")
echo "$ngx"
echo "== kit, 200 connections"
many=$(wrk -t4 -c200 -d"${seconds}s" "http://127.0.0.1:$kit_port$url_path")
echo "$many"

ratio=$(awk -v a="$(rate "$kit")" -v b="$(rate "$ngx")" 'BEGIN { printf "%.2f", a / b }')
echo
echo "kit $(rate "$kit") req/s, nginx $(rate "$ngx") req/s, ratio $ratio"
if [[ -n $(errors "$kit$many") ]]; then
  echo "errors under load:"; errors "$kit$many"; exit 1
fi
echo "no errors at 16 and 200 connections"
