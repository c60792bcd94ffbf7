# Shared set-up of the loopback benchmarks: sourced by a benchmark script
# after it sets `server` (the program it measures).
#   bench_prepare                 checks the tools, makes $work, kills $pids at exit
#   free_port                     prints a free loopback port
#   start_nginx FILE URL_PATH     nginx serves FILE's bytes at URL_PATH on
#                                 127.0.0.1:$nginx_port (checked byte for byte)

bench_prepare() {
  local tool
  for tool in wrk nginx curl python3; do
    command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || { echo "missing: $tool" >&2; exit 2; }
  done
  [[ -x $server ]] || { echo "missing $server (build with VURI_BUILD_BENCHMARKS=ON)" >&2; exit 2; }
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  work=$(mktemp -d)
  chmod 755 "$work" # nginx workers may run as another user
  pids=()
  trap bench_cleanup EXIT
}

bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_nginx() {
  local file=$1 url_path=$2
  nginx_port=$(free_port)
  mkdir -p "$work/nginx"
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
    location = ${url_path%%\?*} { default_type application/json; alias $file; }
  }
}
CONF
  "$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' 2> "$work/nginx/start.err" &
  pids+=($!)
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port$url_path" && break; sleep 0.1; done
  cmp -s "$file" <(curl -s "http://127.0.0.1:$nginx_port$url_path") ||
    { echo "nginx does not serve the same bytes" >&2; cat "$work/nginx/start.err" "$work/nginx/error.log" >&2 2>/dev/null; exit 1; }
}
