#!/usr/bin/env bash
# Figures of the running program on the sample devices, side by side in one
# run, inside a private network namespace with a HOME of its own:
#  (c) launch to the first answered "/list?action=getappstate";
#  (d) resident size when idle (and what it is made of) and while streaming;
#  (b) the command path: a device-reading action beside nginx serving the
#      same bytes, wrk at 16 connections;
#  (a) the frame path: the 1920x1080 camera at 30 fps on the MJPEG stream
#      (36681), delivered frames per second and the program's CPU time per
#      delivered frame, beside libjpeg-turbo alone encoding the same frames.
#   app/agent/bench/program_bench.sh [build-dir] [seconds]
# The build needs VURI_BUILD_BENCHMARKS=ON (for jpeg_floor).
set -euo pipefail
cd "$(dirname "$0")/../../.."
if [ "${VURI_IN_NETNS:-}" != "1" ]; then
  exec tools/netns.sh "$0" "$@"
fi

build=$(realpath "${1:-build}")
seconds=${2:-10}
server="$build/bin/Razoza"
floor="$build/bin/jpeg_floor"
source tools/bench/common.sh
bench_prepare
[[ -x $floor ]] || { echo "missing $floor (build with VURI_BUILD_BENCHMARKS=ON)" >&2; exit 2; }

export HOME="$work/home" VURI_DEVICE_SIM="$PWD/platform/devices/sim/sample-devices.json" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
api=http://127.0.0.1:36680
get() { curl -s -m 5 -H 'Host: localhost:36680' "$api$1"; }
ticks=$(getconf CLK_TCK)
cpu_ms() { awk -v t="$ticks" '{print ($14 + $15) * 1000 / t}' "/proc/$1/stat"; }
rss_mb() { awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
echo "== load while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# (c) start-up
start=$(date +%s%N)
"$server" > "$work/program.log" 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 3000); do
  get "/list?action=getappstate" | grep -q '"State"' && break
  sleep 0.005
done
echo "== (c) launch to first answered request: $(( ($(date +%s%N) - start) / 1000000 )) ms"

# (d) idle
sleep 5
python3 - "$pid" <<'PY'
import sys, collections
pid = sys.argv[1]
kinds = collections.Counter()
# Loaded only for the web windows (the engine and the Qt Quick it renders with).
web = ("libQt5WebEngine", "libQt5Quick", "libQt5Qml", "libQt5WebChannel", "libQt5Positioning")
name = None
for line in open(f"/proc/{pid}/smaps"):
    head = line.split()
    if not head[0].endswith(":") or (len(head) > 1 and "-" in head[0]):
        name = head[5] if len(head) > 5 else "[anonymous]"
        continue
    if head[0] == "Rss:":
        kb = int(head[1])
        if name.startswith("/") and any(w in name for w in web):
            kinds["web engine libraries"] += kb
        elif name.startswith("/") and (".so" in name or name.endswith("Razoza")):
            kinds["mapped libraries and program"] += kb
        elif name.startswith("/"):
            kinds["other mapped files"] += kb
        elif name in ("[heap]", "[anonymous]"):
            kinds["heap and anonymous (buffers, caches)"] += kb
        else:
            kinds[name] += kb
total = sum(kinds.values())
print("== (d) idle resident size: %.0f MB, %.0f MB without the web engine's libraries"
      % (total / 1024, (total - kinds["web engine libraries"]) / 1024))
for kind, kb in kinds.most_common(5):
    print("   %-40s %6.0f MB" % (kind, kb / 1024))
PY

# (b) command path
action="/ptz?action=getraviktrackingtargets"
get "$action" > "$work/reply.json"
grep -q '"Result"' "$work/reply.json" || { echo "the program did not answer $action" >&2; cat "$work/reply.json" >&2; exit 1; }
start_nginx "$work/reply.json" /reply.json
echo "== (b) $action through the command path (wrk, 16 connections, ${seconds}s)"
wrk -t4 -c16 -d"${seconds}s" --latency -H 'Host: localhost:36680' "$api$action" |
  grep -E 'Requests/sec|Latency  |99%|Non-2xx|Socket errors'
echo "   nginx, same bytes from a file"
wrk -t4 -c16 -d"${seconds}s" --latency "http://127.0.0.1:$nginx_port/reply.json" |
  grep -E 'Requests/sec|Latency  |99%|Non-2xx|Socket errors'

# (a) frame path: the page's session polls keep the stream open.
( while true; do get "/list?action=checksession&session=page" > /dev/null; sleep 1; done ) &
pids+=($!)
get "/video?action=setquality&level=high&pushmode=1" > "$work/start.json"
grep -q '"OK"' "$work/start.json" || { echo "the stream did not start" >&2; cat "$work/start.json" >&2; exit 1; }
# Warm up: the first frames, and one picture for the floor.
curl -s --max-time 3 http://127.0.0.1:36681/ > "$work/warm.mjpeg" || true
before=$(cpu_ms "$pid")
curl -s --max-time "$seconds" http://127.0.0.1:36681/ > "$work/stream.mjpeg" || true
after=$(cpu_ms "$pid")
streaming_rss=$(rss_mb "$pid")
python3 - "$work/stream.mjpeg" "$work/frame.jpg" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
parts = data.split(b"--jvframeboundary\r\n")[1:]
whole = [p for p in parts if p.rstrip(b"\r\n").endswith(b"\xff\xd9")]
if whole:
    body = whole[len(whole) // 2].split(b"\r\n\r\n", 1)[1]
    open(sys.argv[2], "wb").write(body[: body.rfind(b"\xff\xd9") + 2])
PY
frames=$(python3 -c "import sys; d=open('$work/stream.mjpeg','rb').read(); print(d.count(b'--jvframeboundary\r\n'))")
[[ -s $work/frame.jpg ]] || { echo "no frame reached the client" >&2; exit 1; }
floor_out=$("$floor" "$work/frame.jpg" 300)
python3 - "$frames" "$before" "$after" "$seconds" "$streaming_rss" <<PY
import sys
frames, before, after, seconds, rss = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
floor = dict(l.split(None, 1) for l in """$floor_out""".strip().splitlines())
per = (after - before) / max(frames, 1)
fl = float(floor["floor_ms_per_frame"])
print("== (a) MJPEG stream of the %s camera at 30 fps, one client, %ds" % (floor["size"].strip(), seconds))
print("   delivered: %d frames, %.1f per second" % (frames, frames / seconds))
print("   program CPU: %.0f ms, %.2f ms per delivered frame" % (after - before, per))
print("   libjpeg-turbo alone: %.2f ms per frame (%s bytes); program / floor = %.2f" % (fl, floor["floor_bytes_per_frame"].strip(), per / fl))
print("== (d) resident size while streaming: %s MB" % rss)
PY
