#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Configures, builds and tests libzvavi over the suite's second platform, as
# an integrator builds it over a maker's: ZV_PLATFORM_LIBRARY and
# ZV_PLATFORM_INCLUDE_DIR name the library and its headers.
#   run.sh SOURCE_DIR BUILD_DIR PLATFORM_LIBRARY CORPUS_DIR TOOLCHAIN|-
#   ZV_JOBS   parallel build and test jobs (default: nproc)
set -u
src=$1 dir=$2 lib=$3 corpus=$4 toolchain=$5
jobs=${ZV_JOBS:-$(nproc)}
set -- -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=ON \
  -DZV_PLATFORM_LIBRARY="$lib" -DZV_PLATFORM_INCLUDE_DIR="$src/tests/minplatform/include" \
  -DZV_PLATFORM_TEST_HOOKS=ON -DZV_BUILD_TOOLS=OFF -DZV_BUILD_BENCH=OFF \
  -DZV_CORPUS_DIR="$corpus" -DZV_CORPUS_BIG=OFF
[ "$toolchain" = - ] || set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
mkdir -p "$dir"
if ! cmake -S "$src" -B "$dir" "$@" >"$dir.configure.log" 2>&1; then
  cat "$dir.configure.log"; echo "minplatform: configure failed"; exit 1
fi
if ! cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1; then
  grep -E -B2 -A12 'error|FAILED' "$dir.build.log" | head -150; echo "minplatform: build failed"; exit 1
fi
if ! ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" >"$dir.ctest.log" 2>&1; then
  cat "$dir.ctest.log"; echo "minplatform: tests failed"; exit 1
fi
sed -n '/tests passed/,$p' "$dir.ctest.log"
