#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# `make bench`: builds the benchmarks in BUILD_DIR (default build/native),
# runs every bench program briefly, then the side-by-side comparison against
# libavformat, ffprobe, ffmpeg and GStreamer (bench/compare.sh). Figures are
# ratios against a baseline measured in the same run; docs/PERFORMANCE.md
# says what each one means.
#   ZV_BENCH_MIN_TIME   seconds per Google Benchmark case (default 0.2)
#   ZV_BENCH_COMPARE=0  leave out bench/compare.sh
set -eu
cd "$(dirname "$0")/.."
B=${1:-build/native}
MIN_TIME=${ZV_BENCH_MIN_TIME:-0.2}

if [ ! -f "$B/CMakeCache.txt" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$B" -j"${ZV_JOBS:-$(nproc)}"

found=0
for prog in "$B"/bench/zv_*_bench; do
  [ -x "$prog" ] || continue
  found=1
  echo "=== $(basename "$prog")"
  "$prog" --benchmark_min_time="$MIN_TIME" --benchmark_counters_tabular=true --benchmark_color=false
done
if [ "$found" = 0 ]; then
  echo "bench: no benchmark programs in $B/bench (ZV_BUILD_BENCH off?)" >&2
  exit 1
fi

if [ "${ZV_BENCH_COMPARE:-1}" != 0 ]; then
  echo "=== side by side with the peers (bench/compare.sh)"
  bench/compare.sh "$B"
  if [ -f "$B/gst/libgstzvavi.so" ]; then
    echo "=== the GStreamer element against avidemux (bench/gst_compare.sh)"
    bench/gst_compare.sh "$B"
  fi
fi
