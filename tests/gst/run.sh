#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Runs one check of the GStreamer element over the corpus:
#   run.sh compare|seek|trick|play|gst-play|tags CHECKER CORPUS_DIR
# Exit 77 (skipped) only when GStreamer's tools or elements are missing.
set -u
mode=$1 checker=$2 corpus=$3
if [ ! -f "$corpus/corpus.txt" ]; then
  echo "no corpus in $corpus" >&2
  exit 1
fi
files=$(ls "$corpus"/*.avi)
case "$mode" in
  compare | trick) exec "$checker" "$mode" $files ;;
  seek)
    # The index-less and cut copies are held to their indexed originals.
    set --
    for f in $files; do
      case "$(basename "$f")" in
        ff_cut_noidx1.avi) f="$f=$corpus/ff_mpeg4_mp3cbr.avi" ;;
        ff_truncated.avi) f="$f=$corpus/ff_mpeg4_bframes_mp3cbr.avi" ;;
      esac
      set -- "$@" "$f"
    done
    exec "$checker" seek "$@" ;;
  play)
    ZVAVI_GST_PREFER=1 exec "$checker" play "$corpus/ff_mpeg4_mp3cbr.avi" "$corpus/ff_h264_aac.avi" \
      "$corpus/ff_piped_noidx1.avi" "$corpus/ff_garbage.avi" ;;
  gst-play)
    if ! command -v gst-play-1.0 >/dev/null 2>&1; then
      echo "SKIP: gst-play-1.0 (gstreamer1.0-plugins-base-apps) is not installed"
      exit 77
    fi
    # Headless: fake sinks, no keyboard; the element's own log shows it
    # played the file to its end.
    for f in ff_mpeg4_mp3cbr.avi ff_mjpeg_pcm.avi ff_truncated.avi; do
      log=$(ZVAVI_GST_PREFER=1 GST_DEBUG=zvavidemux:5 GST_DEBUG_NO_COLOR=1 timeout 60 gst-play-1.0 \
        --videosink=fakesink --audiosink=fakesink --no-interactive -q "$corpus/$f" 2>&1)
      rc=$?
      if [ $rc -ne 0 ] || ! printf '%s\n' "$log" | grep -q "pausing: eos"; then
        printf '%s\n' "$log" | tail -20
        echo "FAIL $f: gst-play-1.0 did not play it to its end through zvavidemux (exit $rc)"
        exit 1
      fi
      echo "  $f: played to its end by gst-play-1.0 through zvavidemux"
    done ;;
  tags)
    # The INFO chunk ffmpeg writes (ISFT) and the codec description's name,
    # as the tags gst-launch-1.0 prints.
    out=$(timeout 60 gst-launch-1.0 -t filesrc location="$corpus/ff_mpeg4_mp3cbr.avi" ! zvavidemux name=d \
      d.video_0 ! fakesink d.audio_0 ! fakesink 2>&1)
    for want in "encoder: Lavf" "container format: AVI" "video codec: MPEG-4" "audio codec: MP3"; do
      if ! printf '%s\n' "$out" | grep -q "$want"; then
        printf '%s\n' "$out" | tail -20
        echo "FAIL ff_mpeg4_mp3cbr.avi: no tag \"$want\""
        exit 1
      fi
    done
    echo "  ff_mpeg4_mp3cbr.avi: INFO, container and codec tags" ;;
  *) echo "usage: run.sh compare|seek|trick|play|gst-play|tags CHECKER CORPUS_DIR" >&2; exit 2 ;;
esac
