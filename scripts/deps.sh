#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Installs what the build (`deps.sh build`) or the full check (`deps.sh
# check`) needs on Debian 12. As root (or with password-less sudo) it runs
# apt-get; otherwise it prints the exact command and fails.
set -eu
mode=${1:-build}

build_pkgs="cmake ninja-build g++ libgtest-dev libgmock-dev googletest libbenchmark-dev \
libcurl4-openssl-dev libcli11-dev nlohmann-json3-dev pkg-config"
check_pkgs="$build_pkgs g++-12-arm-linux-gnueabihf g++-12-mips-linux-gnu qemu-user \
clang-14 libclang-rt-14-dev ffmpeg gstreamer1.0-tools gstreamer1.0-plugins-base \
gstreamer1.0-plugins-good nginx-light python3 valgrind librsvg2-bin libcurl4-openssl-dev:armhf"

case "$mode" in
  build) pkgs=$build_pkgs ;;
  check) pkgs=$check_pkgs ;;
  *) echo "usage: deps.sh build|check" >&2; exit 2 ;;
esac

missing=""
for p in $pkgs; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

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
