#!/usr/bin/env bash
# Installs every Debian package the suite needs to build, run and test.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # Qt 5
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools
  libqt5sql5-sqlite libqt5svg5-dev libqt5serialport5-dev libqt5websockets5-dev
  qtmultimedia5-dev libqt5multimedia5-plugins
  qtwebengine5-dev libqt5webchannel5-dev
  # the fonts the windows name (Arial's metrics), so texts take the room
  # they were laid out for
  fonts-liberation
  # media and vision
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libopencv-dev libzbar-dev
  libtorch-dev python3-torch python3-torchvision
  # crypto, formats and protocols
  libssl-dev openssl libsodium-dev libcjson-dev libplist-dev libboost-dev
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  # screen capture, pointer injection and fast JPEG
  libx11-dev libxcb1-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-xfixes0-dev libxtst-dev
  libturbojpeg0-dev
  # tests and tools
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 curl iproute2 util-linux xvfb xauth socat qrencode
  # the archiver of the AI add-on package
  p7zip-full
  python3-nacl python3-cryptography python3-qrcode python3-pil python3-websockets
  # an RTSP server for the stream-puller tests
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
  # benchmarks
  wrk nginx-light
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
