#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# What Debian 12 needs for each use of the tree:
#   deps.sh build   the libraries and the inspector (`make`): checks only, and
#                   when something is missing names it and prints the one
#                   command that installs it, then fails. Never installs.
#   deps.sh demo    the build and the demo (`make demo`)
#   deps.sh bench   the benchmarks (`make bench`)
#   deps.sh check   the whole test suite (`make check`)
# demo, bench and check install what is missing as root (or with
# password-less sudo), naming it first; otherwise they print the exact
# command and fail.
set -eu
mode=${1:-build}

build_pkgs="cmake ninja-build g++ pkg-config libcurl4-openssl-dev libcli11-dev nlohmann-json3-dev"
bench_pkgs="$build_pkgs libbenchmark-dev"
test_pkgs="libgtest-dev libgmock-dev googletest"
# check also builds the GStreamer element and compares it with avidemux: its
# development files, the decoders (good; bad for the H.264 and HEVC parsers;
# libav) and gst-play-1.0 (base-apps).
check_pkgs="$build_pkgs $test_pkgs libbenchmark-dev g++-12-arm-linux-gnueabihf g++-12-mips-linux-gnu qemu-user \
clang-14 libclang-rt-14-dev ffmpeg gstreamer1.0-tools gstreamer1.0-plugins-base \
gstreamer1.0-plugins-good libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-libav \
gstreamer1.0-plugins-bad gstreamer1.0-plugins-base-apps nginx-light python3 valgrind librsvg2-bin chromium libcurl4-openssl-dev:armhf"

case "$mode" in
  build | demo) pkgs=$build_pkgs ;;
  bench) pkgs=$bench_pkgs ;;
  check) pkgs=$check_pkgs ;;
  *) echo "usage: deps.sh build|demo|bench|check" >&2; exit 2 ;;
esac

missing=""
for p in $pkgs; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$mode" = build ]; then
  echo "deps: the build needs these packages, which are not installed:$missing" >&2
  echo "deps: install them with (as root):" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi

if [ "$(id -u)" = 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo="sudo -n"
else
  sudo=none
fi
# The armhf libcurl (http in the armhf tests) comes from Debian's multiarch.
foreign=""
case "$missing" in
  *:armhf*) dpkg --print-foreign-architectures | grep -qx armhf || foreign=armhf ;;
esac
if [ "$sudo" != none ]; then
  [ -n "$foreign" ] && $sudo dpkg --add-architecture "$foreign"
  echo "deps: installing$missing"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
else
  echo "deps: missing packages; run as root:" >&2
  [ -n "$foreign" ] && echo "  dpkg --add-architecture $foreign && apt-get update" >&2
  echo "  apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
