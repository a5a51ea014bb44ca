#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine. As root it installs;
# otherwise it prints the command to run.
set -euo pipefail

packages=(cmake ninja-build g++ clang pkg-config libssl-dev libgtest-dev libgmock-dev
          libbenchmark-dev ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
          mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth
          libsdl2-dev xdotool
          gdb man-db openssl clang-format)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
