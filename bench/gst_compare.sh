#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The GStreamer element against GStreamer's avidemux in one run: CPU time
# (user + system, median of runs) of a whole-file decode of a 60 s MPEG-4
# and MP3 file, and of a demux alone of a large OpenDML file, each through
# gst-launch-1.0 with fake sinks. Prints the rows and their ratios.
#
#   bench/gst_compare.sh [BUILD_DIR]     (default build/native)
#
#   ZVB_RUNS   runs of each command (default 7)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
B=${1:-build/native}
case "$B" in /*) ;; *) B=$ROOT/$B ;; esac
F=$B/bench-files
RUNS=${ZVB_RUNS:-7}
PLUGIN=$B/gst/libgstzvavi.so
if [ ! -f "$PLUGIN" ]; then
  echo "gst_compare: no $PLUGIN (GStreamer's development files missing at the build?)" >&2
  exit 1
fi
for t in ffmpeg gst-launch-1.0 /usr/bin/time python3; do
  command -v "$t" >/dev/null 2>&1 || { echo "gst_compare: $t is missing (scripts/deps.sh bench)" >&2; exit 1; }
done
export GST_PLUGIN_PATH=$B/gst
export GST_REGISTRY=$F/gst-registry.bin
mkdir -p "$F"

DEC=$F/gst_decode_60s.avi
if [ ! -f "$DEC" ]; then
  echo "making $DEC"
  ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
    -t 60 -c:v mpeg4 -q:v 4 -g 50 -c:a libmp3lame -b:a 128k "$DEC.tmp.avi"
  mv "$DEC.tmp.avi" "$DEC"
fi
BIG=$F/ff_mjpeg_odml.avi
[ -f "$BIG" ] || BIG=""

# cpu_ms command...: the median over RUNS of user + system milliseconds.
cpu_ms() {
  "$@" >/dev/null 2>&1 || { echo "gst_compare: failed: $*" >&2; exit 1; }
  i=0
  : >"$F/cpu.txt"
  while [ $i -lt "$RUNS" ]; do
    /usr/bin/time -f "%U %S" -o "$F/cpu.one" "$@" >/dev/null 2>&1
    cat "$F/cpu.one" >>"$F/cpu.txt"
    i=$((i + 1))
  done
  python3 -c 'import sys,statistics as s; print("%.0f" % s.median(float(a)*1e3+float(b)*1e3 for a,b in (l.split() for l in open(sys.argv[1]) if l.strip())))' "$F/cpu.txt"
}
# The pipelines, as gst-launch-1.0 arguments (no spaces inside one).
decode() { # demuxer file
  echo "gst-launch-1.0 -q filesrc location=$2 ! $1 name=d d.video_0 ! queue ! decodebin ! fakesink d.audio_0 ! queue ! decodebin ! fakesink"
}
demux() { # demuxer file
  echo "gst-launch-1.0 -q filesrc location=$2 ! $1 name=d d.video_0 ! queue ! fakesink d.audio_0 ! queue ! fakesink"
}

row() { # what ours theirs
  python3 -c 'import sys; o,t=float(sys.argv[2]),float(sys.argv[3]); r=o/t if t else 0
print("%-52s %9.0f %9.0f %6.3f  zvavidemux CPU / avidemux CPU (goal <= 1.0) %s" % (sys.argv[1], o, t, r, "met" if r <= 1.0 else "MISSED"))' "$@"
}

echo "=== zvavidemux against avidemux (CPU ms, median of $RUNS runs)"
# shellcheck disable=SC2046
ours=$(cpu_ms $(decode zvavidemux "$DEC"))
# shellcheck disable=SC2046
theirs=$(cpu_ms $(decode avidemux "$DEC"))
printf '%-52s %9s %9s %6s\n' "work" "ours ms" "peer ms" "ratio"
row "decode all $(basename "$DEC")" "$ours" "$theirs"
# shellcheck disable=SC2046
ours=$(cpu_ms $(demux zvavidemux "$DEC"))
# shellcheck disable=SC2046
theirs=$(cpu_ms $(demux avidemux "$DEC"))
row "demux all $(basename "$DEC")" "$ours" "$theirs"
if [ -n "$BIG" ]; then
  # shellcheck disable=SC2046
  ours=$(cpu_ms $(demux zvavidemux "$BIG"))
  # shellcheck disable=SC2046
  theirs=$(cpu_ms $(demux avidemux "$BIG"))
  row "demux all $(basename "$BIG")" "$ours" "$theirs"
fi
