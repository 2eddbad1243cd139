#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# `make demo`: makes a sample AVI (with ffmpeg when it is installed, else
# with the project's test-file builder) and runs the inspector on it.
set -eu
build=${1:-build/native}
zvavi=$build/tools/zvavi/zvavi
if [ ! -x "$zvavi" ]; then
  echo "demo: $zvavi was not built (CLI11 and nlohmann-json3-dev are needed: scripts/deps.sh build)" >&2
  exit 1
fi
dir=$build/demo
mkdir -p "$dir"
sample=$dir/sample.avi
if command -v ffmpeg >/dev/null 2>&1; then
  echo "demo: making $sample with ffmpeg (MPEG-4 video, MP3 audio, 10 s)"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=44100 -t 10 -c:v mpeg4 -g 25 -q:v 5 \
    -c:a libmp3lame -b:a 128k "$sample"
else
  echo "demo: making $sample with the test-file builder (ffmpeg not installed)"
  "$build/tools/zvavi-make-sample" "$sample"
fi
echo
echo "\$ zvavi info $sample"
"$zvavi" info "$sample"
echo
echo "\$ zvavi iframes $sample"
"$zvavi" iframes "$sample"
echo
echo "\$ zvavi seek $sample 0 4.5 9.9"
"$zvavi" seek "$sample" 0 4.5 9.9
