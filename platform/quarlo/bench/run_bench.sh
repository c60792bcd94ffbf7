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
for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || { echo "missing: $tool" >&2; exit 2; }
done
[[ -x $server ]] || { echo "missing $server (build with VURI_BUILD_BENCHMARKS=ON)" >&2; exit 2; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
chmod 755 "$work" # nginx workers may run as another user
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
kit_port=$(free_port)
nginx_port=$(free_port)

mkdir -p "$work/docroot" "$work/nginx"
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

cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  open_file_cache max=16;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /api { default_type application/json; alias $work/api.json; }
  }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' 2> "$work/nginx/start.err" &
pids+=($!)
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port$url_path" && break; sleep 0.1; done
cmp -s "$work/api.json" <(curl -s "http://127.0.0.1:$nginx_port$url_path") ||
  { echo "nginx does not serve the same bytes" >&2; cat "$work/nginx/start.err" "$work/nginx/error.log" >&2 2>/dev/null; exit 1; }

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
