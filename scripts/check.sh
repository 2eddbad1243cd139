#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The whole check: native, native with ASan+UBSan, the threaded tests under
# ThreadSanitizer, armhf and big-endian MIPS under qemu-user, then a short
# fuzzing run. Prints CTest's summary for each
# configuration and fails when any part fails.
#   ZV_JOBS         parallel build and test jobs (default: nproc)
#   ZV_CHECK_ONLY   space-separated configurations to run (default: all)
#   ZV_CORPUS_DIR   where the real-muxer corpus is made and cached (default: build/corpus)
set -u
cd "$(dirname "$0")/.."
scripts/deps.sh check || exit 1

JOBS=${ZV_JOBS:-$(nproc)}
ONLY=${ZV_CHECK_ONLY:-}
ROOT=$(pwd)
B=$ROOT/build/check
CORPUS=${ZV_CORPUS_DIR:-$ROOT/build/corpus}
export CI="${CI:-true}"
failed=""
summary=""
started=$(date +%s)

wanted() {
  [ -z "$ONLY" ] && return 0
  case " $ONLY " in *" $1 "*) return 0 ;; esac
  return 1
}

# run_config name "VAR=value ..." cmake-arguments...
# build_only (targets) and ctest_only (ctest arguments) narrow the next
# configuration only.
build_only=""
ctest_only=""
run_config() {
  name=$1; testenv=$2; shift 2
  only_targets=$build_only; only_tests=$ctest_only
  build_only=""; ctest_only=""
  wanted "$name" || return 0
  dir=$B/$name
  t0=$(date +%s)
  echo "=== $name: configure and build"
  if ! cmake -S . -B "$dir" -G Ninja -DZV_WERROR=ON -DZV_CORPUS_DIR="$CORPUS" "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; failed="$failed $name"; summary="$summary\n$name: configure FAILED"; return
  fi
  targets=""
  for t in $only_targets; do targets="$targets --target $t"; done
  # shellcheck disable=SC2086
  if ! cmake --build "$dir" -j"$JOBS" $targets >"$dir.build.log" 2>&1; then
    grep -E -B2 -A12 'error|FAILED' "$dir.build.log" | head -150
    failed="$failed $name"; summary="$summary\n$name: build FAILED"; return
  fi
  echo "=== $name: tests"
  # shellcheck disable=SC2086
  if env $testenv ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$JOBS" $only_tests >"$dir.ctest.log" 2>&1; then
    res="passed"
  else
    res="FAILED"; failed="$failed $name"
    cat "$dir.ctest.log"
  fi
  sed -n '/tests passed\|tests failed/,$p' "$dir.ctest.log"
  line=$(grep -E 'tests passed|tests failed|No tests were found' "$dir.ctest.log" | tail -1)
  summary="$summary\n$name: $res ($line; $(( $(date +%s) - t0 ))s)"
}

mkdir -p "$B"
run_config native "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_config asan "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1" \
  -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DZV_BUILD_BENCH=OFF
# ThreadSanitizer: the tests that run the library on several threads.
build_only="zv_test_threads"; ctest_only="-L threads"
run_config tsan "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_SANITIZE_THREAD=ON -DZV_BUILD_BENCH=OFF -DZV_BUILD_TOOLS=OFF
# Both device targets build the http fetch; armhf runs the http tests under
# qemu-arm against nginx and the fault server running natively.
run_config armhf "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-armhf.cmake" \
  -DZV_WITH_HTTP=ON -DZV_REQUIRE_HTTP=ON
run_config mips "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mips.cmake" \
  -DZV_WITH_HTTP=ON -DZV_REQUIRE_HTTP=ON

if [ -x scripts/fuzz.sh ] && wanted fuzz; then
  echo "=== fuzz"
  if scripts/fuzz.sh "${ZV_CHECK_FUZZ_SECONDS:-60}"; then
    summary="$summary\nfuzz: passed"
  else
    failed="$failed fuzz"; summary="$summary\nfuzz: FAILED"
  fi
fi

printf '=== summary (%ss)%b\n' "$(( $(date +%s) - started ))" "$summary"
if [ -n "$failed" ]; then
  echo "check FAILED:$failed"
  exit 1
fi
echo "check passed"
