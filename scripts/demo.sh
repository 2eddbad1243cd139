#!/bin/sh
# Makes a sample AVI and runs the inspector on it.
set -eu
build=${1:-build/native}
if [ -x "$build/tools/zvavi/zvavi" ]; then
  echo "inspector not wired into the demo yet"
else
  echo "demo: the inspector is not built yet; the library is in $build"
fi
