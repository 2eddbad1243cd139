#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Builds the libFuzzer targets with clang, ASan and UBSan, seeds them from
# the test-file builder and the real-file corpus, and runs the three targets
# in parallel for SECONDS each (default 60). Fails on any finding; crashing
# inputs are kept in build/fuzz/artifacts/. The working corpora grow in
# build/fuzz/corpus-<target> and are kept between runs. See docs/FUZZING.md.
#   scripts/fuzz.sh [SECONDS]
#   ZV_FUZZ_TARGETS   space-separated targets to run (default: all three)
#   ZV_FUZZ_JOBS      build jobs (default 4)
#   ZV_FUZZ_WORKERS   fuzzing processes per target, sharing its working
#                     corpus (default 1): SECONDS x WORKERS CPU-seconds each
#   ZV_FUZZ_CORPUS    the real-file corpus (default build/corpus; made there
#                     with tests/corpus/make_corpus.py when missing)
set -eu
secs=${1:-60}
cd "$(dirname "$0")/.."
dir=build/fuzz
targets=${ZV_FUZZ_TARGETS:-open_all demux odml_index}
jobs=${ZV_FUZZ_JOBS:-4}
realfiles=${ZV_FUZZ_CORPUS:-build/corpus}
cc=clang-14
cxx=clang++-14
command -v "$cxx" >/dev/null 2>&1 || { cc=clang; cxx=clang++; }

mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_FUZZ=ON -DZV_SANITIZE=ON -DZV_WERROR=ON \
  -DZV_WITH_HTTP=OFF -DZV_BUILD_TESTS=OFF -DZV_BUILD_TOOLS=OFF -DZV_BUILD_BENCH=OFF \
  >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { tail -60 "$dir.build.log"; exit 1; }

# Real-muxer files: a few seconds of ffmpeg and GStreamer when missing.
if [ ! -f "$realfiles/corpus.txt" ] && command -v python3 >/dev/null 2>&1; then
  python3 tests/corpus/make_corpus.py --out "$realfiles" >"$dir.corpus.log" 2>&1 ||
    echo "fuzz: no real-file seeds (see $dir.corpus.log)"
fi
seeds=$dir/seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$dir/artifacts"
real=""
if [ -d "$realfiles" ]; then
  real=$(find "$realfiles" -maxdepth 1 -name '*.avi' -size -400k | sort)
fi
# shellcheck disable=SC2086
"$dir/fuzz/fuzz_make_seeds" "$seeds" $real

# The sanitizers report through the fuzzer; a null from a huge allocation
# is a path the library must survive, not a finding.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
workers=${ZV_FUZZ_WORKERS:-1}
pids=""
for target in $targets; do
  corpus=$dir/corpus-$target
  mkdir -p "$corpus"
  echo "fuzz: $target for ${secs}s, $workers process(es)"
  w=1
  while [ "$w" -le "$workers" ]; do
    log=$dir/$target.log
    [ "$w" -gt 1 ] && log=$dir/$target.$w.log
    "$dir/fuzz/fuzz_$target" -max_total_time="$secs" -timeout=25 -rss_limit_mb=2048 \
      -malloc_limit_mb=1024 -max_len=262144 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/$target-" "$corpus" "$seeds/$target" \
      >"$log" 2>&1 &
    pids="$pids $target:$w:$!"
    w=$((w + 1))
  done
done
status=0
for entry in $pids; do
  target=${entry%%:*}
  rest=${entry#*:}
  w=${rest%%:*}
  log=$dir/$target.log
  [ "$w" -gt 1 ] && log=$dir/$target.$w.log
  if wait "${rest#*:}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -E '^#[0-9]+.*cov:' "$log" | tail -1 | sed 's/.*\(cov: [0-9]*\).*\(ft: [0-9]*\).*\(corp: [^ ]*\).*/\1 \2 \3/')
    echo "fuzz: $target ($w) passed: $execs executions, $cov"
  else
    tail -60 "$log"
    echo "fuzz: $target ($w) FOUND A FAILURE (log $log, inputs in $dir/artifacts/)"
    status=1
  fi
done
exit $status
