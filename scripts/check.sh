#!/bin/sh
# The whole check: native, native with ASan+UBSan, armhf and big-endian MIPS
# under qemu-user, then a short fuzzing run. Fails when any part fails.
set -u
cd "$(dirname "$0")/.."
scripts/deps.sh check || exit 1

JOBS=$(nproc)
ROOT=$(pwd)
B=$ROOT/build/check
CORPUS=$ROOT/build/corpus
export CI="${CI:-true}"
failed=""
summary=""

run_config() {
  name=$1; shift
  dir=$B/$name
  echo "=== $name: configure and build"
  if ! cmake -S . -B "$dir" -G Ninja -DZV_WERROR=ON -DZV_CORPUS_DIR="$CORPUS" "$@" >"$dir.configure.log" 2>&1; then
    mkdir -p "$B"; cat "$dir.configure.log"; failed="$failed $name"; summary="$summary\n$name: configure failed"; return
  fi
  if ! cmake --build "$dir" -j"$JOBS"; then
    failed="$failed $name"; summary="$summary\n$name: build failed"; return
  fi
  echo "=== $name: tests"
  if ctest --test-dir "$dir" --output-on-failure -j"$JOBS" >"$dir.ctest.log" 2>&1; then
    res="passed"
  else
    res="FAILED"; failed="$failed $name"
  fi
  cat "$dir.ctest.log" | sed -n '/tests passed\|tests failed/,$p'
  [ "$res" = FAILED ] && cat "$dir.ctest.log"
  summary="$summary\n$name: $res ($(grep -E 'tests passed|tests failed' "$dir.ctest.log" | tail -1))"
}

mkdir -p "$B"
run_config native -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_config asan -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DZV_BUILD_BENCH=OFF
run_config armhf -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-armhf.cmake"
run_config mips -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mips.cmake"

if [ -x scripts/fuzz.sh ]; then
  echo "=== fuzz"
  if scripts/fuzz.sh "${ZV_CHECK_FUZZ_SECONDS:-60}"; then
    summary="$summary\nfuzz: passed"
  else
    failed="$failed fuzz"; summary="$summary\nfuzz: FAILED"
  fi
fi

printf "=== summary$summary\n"
if [ -n "$failed" ]; then
  echo "check FAILED:$failed"
  exit 1
fi
echo "check passed"
