#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Installs the build into a temporary prefix, builds examples/host.c against
# it through pkg-config and through find_package, and runs both on a sample;
# with a sample maker, also on an OpenDML file of three movi lists, where a
# seek to 0 must resume through all of them: as many chunks as playing it.
#   install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR SAMPLE [SAMPLE_MAKER]
set -eu
build=$1 src=$2 work=$3 sample=$4 maker=${5:-}
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/host-pc" "$src/examples/host.c" \
  $(pkg-config --cflags --libs zvavi) -Wl,-rpath,"$prefix/lib"

cmake -S "$src/examples" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >"$work/example.log"
cmake --build "$work/example" >>"$work/example.log"

for host in "$work/host-pc" "$work/example/host"; do
  "$host" "$sample" 1 >"$work/run.log"
  grep -q "^played: [1-9]" "$work/run.log" || { cat "$work/run.log"; echo "no chunks played"; exit 1; }
  grep -q "^seek 1.000 s: position" "$work/run.log" || { cat "$work/run.log"; echo "seek failed"; exit 1; }
  grep -q "^resumed: [1-9]" "$work/run.log" || { cat "$work/run.log"; echo "nothing resumed"; exit 1; }
  grep -q "^ff: frame" "$work/run.log" || { cat "$work/run.log"; echo "no key frames"; exit 1; }
  if [ -n "$maker" ]; then
    [ -f "$work/odml.avi" ] || "$maker" "$work/odml.avi" --odml
    "$host" "$work/odml.avi" 0 >"$work/run.log"
    played=$(sed -n 's/^played: //p' "$work/run.log")
    resumed=$(sed -n 's/^resumed: //p' "$work/run.log")
    [ -n "$played" ] && [ "$played" = "$resumed" ] ||
      { cat "$work/run.log"; echo "resumed ($resumed) is not all the movi lists ($played)"; exit 1; }
  fi
done
echo "install test: ok"
