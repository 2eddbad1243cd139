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

# A damaged copy: the chunk header of the third key frame overwritten, as a
# bad sector or a botched copy leaves it. check finds the damage, repair
# writes a copy without it, map draws both.
damaged=$dir/damaged.avi
repaired=$dir/repaired.avi
cp "$sample" "$damaged"
at=$("$zvavi" iframes "$sample" | awk '$1 == "frame" { n++; if (n == 3) { print $4; exit } }')
printf 'DAMAGED!' | dd of="$damaged" bs=1 seek="$at" conv=notrunc status=none
echo
echo "\$ zvavi check $damaged    (8 bytes overwritten at $at)"
"$zvavi" check "$damaged" || true
echo
echo "\$ zvavi repair --force $damaged $repaired   # --force: replace the copy of an earlier demo"
"$zvavi" repair --force "$damaged" "$repaired"
echo
echo "\$ zvavi check $repaired"
"$zvavi" check "$repaired" || true
echo
echo "\$ zvavi map $damaged -o $dir/damaged.svg"
"$zvavi" map "$damaged" -o "$dir/damaged.svg"
echo "demo: open $dir/damaged.svg in a browser for the picture of the damaged file"

# A download cut at 60 %: its index (at the end of the file) is gone. The
# seeks fail until the index is recovered by a scan of the movi data.
cut=$dir/sample-cut.avi
size=$(wc -c < "$sample")
head -c $((size * 6 / 10)) "$sample" > "$cut"
echo
echo "\$ zvavi info $cut   # the first 60 % of the sample"
"$zvavi" info "$cut" | grep -E '^(idx1|seek|index):'
echo
echo "\$ zvavi seek $cut 0 4.5"
"$zvavi" seek "$cut" 0 4.5 || true
echo
echo "\$ zvavi seek --recover $cut 0 4.5"
"$zvavi" seek --recover "$cut" 0 4.5
echo
echo "\$ zvavi repair --force $cut $dir/sample-cut-repaired.avi   # a fresh idx1 from the recovered index"
"$zvavi" repair --force "$cut" "$dir/sample-cut-repaired.avi"
echo
echo "\$ zvavi seek $dir/sample-cut-repaired.avi 0 4.5"
"$zvavi" seek "$dir/sample-cut-repaired.avi" 0 4.5
