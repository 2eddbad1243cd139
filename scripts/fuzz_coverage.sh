#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Line and branch coverage of the library reached by the fuzzers' working
# corpora (build/fuzz/corpus-<target>, grown by scripts/fuzz.sh): builds the
# targets with clang's source-based coverage in build/fuzz-cov, replays
# every corpus once and prints llvm-cov's report for src/ outside the
# platform. See docs/FUZZING.md.
#   scripts/fuzz_coverage.sh [CORPUS-ROOT]   (default build/fuzz)
set -eu
cd "$(dirname "$0")/.."
root=${1:-build/fuzz}
dir=build/fuzz-cov
cc=clang-14
cxx=clang++-14
prof=llvm-profdata-14
cov=llvm-cov-14
command -v "$cxx" >/dev/null 2>&1 || { cc=clang; cxx=clang++; prof=llvm-profdata; cov=llvm-cov; }
flags="-fprofile-instr-generate -fcoverage-mapping"

mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DZV_BUILD_FUZZ=ON -DZV_WITH_HTTP=OFF -DZV_BUILD_TESTS=OFF \
  -DZV_BUILD_TOOLS=OFF -DZV_BUILD_BENCH=OFF >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j"${ZV_FUZZ_JOBS:-4}" --target fuzz_open_all fuzz_demux fuzz_odml_index >"$dir.build.log" 2>&1 || { tail -40 "$dir.build.log"; exit 1; }

rm -f "$dir"/*.profraw
objects=""
for target in open_all demux odml_index; do
  corpora=""
  for c in "$root/corpus-$target" "$root/seeds/$target"; do
    [ -d "$c" ] && corpora="$corpora $c"
  done
  [ -n "$corpora" ] || continue
  # shellcheck disable=SC2086
  LLVM_PROFILE_FILE="$dir/$target.profraw" "$dir/fuzz/fuzz_$target" -runs=0 $corpora \
    >"$dir/$target.log" 2>&1
  if [ -z "$objects" ]; then objects="$dir/fuzz/fuzz_$target"; else objects="$objects -object $dir/fuzz/fuzz_$target"; fi
done
"$prof" merge -sparse "$dir"/*.profraw -o "$dir/all.profdata"
# shellcheck disable=SC2086
"$cov" report $objects -instr-profile="$dir/all.profdata" \
  src/container src/demux src/index src/api
