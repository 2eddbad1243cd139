#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Side by side, in one run: libzvavi (bench/peer/zv_host.cpp) against
# libavformat doing the same work in process (bench/peer/avf_bench.c), the
# plain read of the same bytes, and whole processes (zvavi against ffprobe,
# ffmpeg and GStreamer) with their peak memory. Prints a table of ratios.
#
#   bench/compare.sh [BUILD_DIR]      (default build/native)
#
# The files are made once into BUILD_DIR/bench-files and reused: a ~1.3 GB
# OpenDML file from ffmpeg (Motion JPEG copied in a loop), the two big
# OpenDML corpus files (ffmpeg and GStreamer, raw video), the small corpus,
# and a file whose "idx1" has one million entries (the test-file builder).
# They never leave the build tree; `rm -rf BUILD_DIR/bench-files` frees them.
#
#   ZVB_MIN_SECONDS  length of one in-process measurement (default 1)
#   ZVB_RUNS         runs of each whole-process command (default 10)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
B=${1:-build/native}
case "$B" in /*) ;; *) B=$ROOT/$B ;; esac
F=$B/bench-files
RUNS=${ZVB_RUNS:-10}
export ZVB_MIN_SECONDS="${ZVB_MIN_SECONDS:-1}"

# ---- tools: the peers are needed by this script only ----
need="libavformat-dev libavcodec-dev libavutil-dev pkg-config hyperfine time ffmpeg \
gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps python3 \
nginx-light"
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "compare: missing packages; run as root: apt-get install -y --no-install-recommends$missing" >&2
    exit 1
  fi
  echo "compare: installing$missing"
  DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing >/dev/null
fi

mkdir -p "$F/bin"
if [ ! -f "$B/CMakeCache.txt" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The whole build: zv_host and, once it is there, the inspector tools/zvavi.
cmake --build "$B" >/dev/null
ZV=$B/bench/zv_host
ZVAVI=$B/tools/zvavi/zvavi
AVF=$F/bin/avf_bench
# shellcheck disable=SC2046
cc -O2 -std=c99 -D_POSIX_C_SOURCE=200809L -Wall -Wextra -o "$AVF" bench/peer/avf_bench.c \
  $(pkg-config --cflags --libs libavformat libavcodec libavutil)

# ---- files ----
BIG=$F/ff_mjpeg_odml.avi
if [ ! -s "$BIG" ]; then
  echo "compare: making $BIG"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 20 -c:v mjpeg -q:v 2 -c:a pcm_s16le "$F/clip.avi"
  # 89 copies of the 20 s clip: 1.3 GB, past the 1 GiB at which ffmpeg
  # turns its reserved JUNK into "indx" and starts an "AVIX" form.
  ffmpeg -v error -y -stream_loop 88 -i "$F/clip.avi" -c copy -f avi "$BIG.part"
  rm -f "$F/clip.avi"
  mv "$BIG.part" "$BIG"
fi
# What makes it OpenDML, shown from the bytes: "indx" in the strl lists,
# "ix##" at the end of each movi list, the "AVIX" form.
for tag in indx ix00 AVIX; do
  at=$(grep -obUa -m1 "$tag" "$BIG" | head -1 | cut -d: -f1)
  if [ -z "$at" ]; then echo "compare: $BIG has no $tag" >&2; exit 1; fi
  od -A d -t x1z -j "$at" -N 16 "$BIG" | head -1
done

CORPUS=$B/corpus
python3 tests/corpus/make_corpus.py --out "$CORPUS" >/dev/null
python3 tests/corpus/make_corpus.py --big --out "$F/corpus-big" >/dev/null
SMALL=$CORPUS/ff_mpeg4_mp3cbr.avi
FFBIG=$F/corpus-big/ff_odml_avix.avi
GSTBIG=$F/corpus-big/gst_odml_avix.avi

IDX1=$F/idx1_1m.avi
if [ ! -s "$IDX1" ]; then
  echo "compare: making $IDX1"
  "$ZV" make-idx1 "$IDX1.part" 500000
  mv "$IDX1.part" "$IDX1"
fi

# The key-frame table as large as its index: one million video frames, all key.
ALLKEY=$F/allkey_1m.avi
if [ ! -s "$ALLKEY" ]; then
  echo "compare: making $ALLKEY"
  "$ZV" make-allkey "$ALLKEY.part" 1000000
  mv "$ALLKEY.part" "$ALLKEY"
fi

# Index recovery: the 1M-chunk file without its idx1, and the big OpenDML
# file with every index (indx, ix##, idx1) turned into JUNK of its size.
NOIDX1=$F/noidx1_1m.avi
if [ ! -s "$NOIDX1" ]; then
  echo "compare: making $NOIDX1"
  "$ZV" make-noidx1 "$NOIDX1.part" 500000
  mv "$NOIDX1.part" "$NOIDX1"
fi
# The same chunks with audio timed to the video: timestamp order is file order.
PACED=$F/paced_1m.avi
if [ ! -s "$PACED" ]; then
  "$ZV" make-paced "$PACED.part" 500000
  mv "$PACED.part" "$PACED"
fi
BIGNOINDEX=$F/ff_mjpeg_odml_noindex.avi
if [ ! -s "$BIGNOINDEX" ]; then
  echo "compare: making $BIGNOINDEX"
  cp "$BIG" "$BIGNOINDEX.part"
  python3 - "$BIGNOINDEX.part" <<'PY'
import mmap, sys
sys.path.insert(0, "tests/corpus")
import riffdump
with open(sys.argv[1], "r+b") as f:
    data = mmap.mmap(f.fileno(), 0)
    forms = riffdump.parse(data)
    def visit(c):
        if c.fourcc in (b"indx", b"idx1") or (c.fourcc and c.fourcc[:2] == b"ix" and c.form is None):
            data[c.pos:c.pos + 4] = b"JUNK"
        for k in getattr(c, "children", None) or []:
            visit(k)
    for form in forms:
        visit(form)
    data.flush()
    del forms
    data.close()
PY
  mv "$BIGNOINDEX.part" "$BIGNOINDEX"
fi

# Warm the page cache for every file.
cat "$BIG" "$FFBIG" "$GSTBIG" "$IDX1" "$ALLKEY" "$NOIDX1" "$PACED" "$BIGNOINDEX" "$CORPUS"/*.avi >/dev/null

echo "=== machine: $(nproc) CPUs, $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1), \
Linux $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "=== peers: libavformat $(pkg-config --modversion libavformat), $(ffmpeg -version | head -1 | cut -d' ' -f1-3), \
$(gst-launch-1.0 --version | sed -n 's/^GStreamer //p' | head -1 | sed 's/^/GStreamer /')"

# ---- in process ----
R=$F/results.txt
: >"$R"
m() { # tag host op file [args]
  tag=$1; shift
  "$@" | sed "s|^|$tag |" | tee -a "$R"
}
echo "=== in process (median of runs over ${ZVB_MIN_SECONDS}s or more)"
for f in "$SMALL" "$BIG" "$FFBIG" "$GSTBIG" "$IDX1"; do
  m zv "$ZV" open "$f"
  m avf "$AVF" open "$f"
done
m zv "$ZV" seek "$IDX1" 0.5
m zv "$ZV" openseek "$IDX1" 0.5
m avf "$AVF" openseek "$IDX1" 0.5
m zv "$ZV" keyframes "$IDX1"
m zv "$ZV" idx1read "$IDX1"
m zv "$ZV" rawidx "$IDX1"
m zv "$ZV" keyframes "$BIG"
for f in "$BIG" "$FFBIG" "$GSTBIG"; do
  m zv "$ZV" seek "$f" 0.95
  m zv "$ZV" openseek "$f" 0.95
  m avf "$AVF" openseek "$f" 0.95
done
for f in "$BIG" "$GSTBIG"; do
  m zv "$ZV" readfile "$f"
  m zv "$ZV" demux "$f"
  m avf "$AVF" read "$f"
done
m zv "$ZV" readfile "$FFBIG"
for f in "$BIG" "$FFBIG" "$GSTBIG" "$IDX1" "$NOIDX1" "$PACED"; do
  m zv "$ZV" packets "$f"
done
for f in "$IDX1" "$NOIDX1" "$PACED"; do
  m zv "$ZV" readfile "$f"
done
m zv "$ZV" packetseek "$IDX1" 0.5
m zv "$ZV" packetseek "$BIG" 0.95
# Reader seeks: the first (rows built), one alone, and 100 random seeks with
# 10 packets each beside av_seek_frame doing the same; also after a recovery.
m zv "$ZV" seekread "$IDX1"
m avf "$AVF" seekread "$IDX1"
m zv "$ZV" seekread "$NOIDX1" recover
# The key-frame table from an all-key index and its peak memory.
m zv "$ZV" keyframes "$ALLKEY"
m zv "$ZV" idx1read "$ALLKEY"
m zv "$ZV" idx1copy "$ALLKEY"
m zv "$ZV" keyframespeak "$ALLKEY"
for f in "$NOIDX1" "$BIGNOINDEX"; do
  m zv "$ZV" recover "$f"
  m zv "$ZV" headers "$f"
done

# ---- over http: requests and bytes from nginx's access log ----
# One run of each work (the warm-up and one measured), per run; nginx on a
# free loopback port serves the bench files, stopped when the script ends.
NG=$F/nginx
rm -rf "$NG"
mkdir -p "$NG/www"
ln -sf "$FFBIG" "$GSTBIG" "$IDX1" "$NOIDX1" "$BIGNOINDEX" "$NG/www/"
NGPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$NG/nginx.conf" <<NGINX
daemon on; worker_processes 1; pid $NG/nginx.pid; error_log $NG/error.log;
events { worker_connections 64; }
http {
  log_format zv '\$status \$body_bytes_sent';
  access_log $NG/access.log zv;
  client_body_temp_path $NG/body; proxy_temp_path $NG/proxy; fastcgi_temp_path $NG/fastcgi;
  uwsgi_temp_path $NG/uwsgi; scgi_temp_path $NG/scgi;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$NGPORT; root $NG/www; }
}
NGINX
chmod -R a+rX "$NG"
nginx -p "$NG/" -c "$NG/nginx.conf" -e "$NG/error.log"
trap 'kill "$(cat "$NG/nginx.pid")" 2>/dev/null || true' EXIT
: >"$NG/access.log"
URL=http://127.0.0.1:$NGPORT
h() { # tag op name host-op-args...
  tag=$1; op=$2; name=$3; shift 3
  sleep 0.2
  before=$(wc -l <"$NG/access.log")
  reps=$(no_proxy='*' ZVB_MIN_SECONDS=0 ZVB_MIN_REPS=1 "$@" | sed -n 's/^result .*reps=\([0-9]*\).*/\1/p' | tail -1)
  sleep 0.2
  tail -n +"$((before + 1))" "$NG/access.log" | awk -v t="$tag" -v o="$op" -v f="$name" -v n="$(( ${reps:-0} + 1 ))" \
    '{ r++; b += $2 } END { printf "%s result op=%s requests=%.1f bytes=%.0f file=%s\n", t, o, r / n, b / n, f }' |
    tee -a "$R"
}
echo "=== over http (nginx on 127.0.0.1:$NGPORT)"
for f in "$FFBIG" "$GSTBIG"; do
  n=$(basename "$f")
  h zv http_packets "$n" "$ZV" packets "$URL/$n"
  h avf http_read "$n" "$AVF" read "$URL/$n"
  h zv http_openseek "$n" "$ZV" openseek "$URL/$n" 0.95
done
n=$(basename "$IDX1")
h zv http_seekread "$n" "$ZV" seekread "$URL/$n"
h avf http_seekread "$n" "$AVF" seekread "$URL/$n"
for f in "$NOIDX1" "$BIGNOINDEX"; do
  n=$(basename "$f")
  h zv http_recover "$n" "$ZV" recover1 "$URL/$n"
done

# ---- whole processes ----
echo "=== whole processes (hyperfine, $RUNS runs; peak RSS from /usr/bin/time)"
# "info" hosts: zv_host (static, the C interface only) and the inspector.
HOSTS="zv"
[ -x "$ZVAVI" ] && HOSTS="zv zvavi"
info_cmd() { if [ "$1" = zvavi ]; then echo "$ZVAVI info"; else echo "$ZV info"; fi; }
hf() { # tag key command...
  tag=$1; key=$2; shift 2
  echo "  $*"
  hyperfine -N -w 2 -r "$RUNS" --export-json "$F/hf.json" "$*" >/dev/null 2>&1 || {
    echo "compare: failed: $*" >&2; return 1; }
  med=$(python3 -c 'import json,sys,statistics as s; r=json.load(open(sys.argv[1]))["results"][0]; print("%.4f" % (s.median(r["times"])*1e3))' "$F/hf.json")
  rss=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
  echo "$tag result op=$key median_ms=$med rss_kb=$rss" | tee -a "$R"
}
for f in "$SMALL" "$BIG" "$GSTBIG"; do
  k=$(basename "$f")
  for h in $HOSTS; do
    # shellcheck disable=SC2046
    hf "$h" "info:$k" $(info_cmd "$h") "$f"
  done
  hf ffprobe "info:$k" ffprobe -v error -show_streams "$f"
done
hf zv demux "$ZV" demux1 "$BIG"
if [ -x "$ZVAVI" ]; then
  hf zvavi demux "$ZVAVI" demux --quiet --push-size 1048576 "$BIG"
fi
hf ffmpeg demux ffmpeg -v error -i "$BIG" -c copy -f null -
hf gst demux gst-launch-1.0 -q filesrc location="$BIG" ! avidemux ! fakesink
# repair against a plain copy of the same bytes onto the same disk.
if [ -x "$ZVAVI" ]; then
  for f in "$BIG" "$IDX1"; do
    k=$(basename "$f")
    hf zvavi "repair:$k" "$ZVAVI" repair --force "$f" "$F/repaired.avi"
    hf dd "repair:$k" dd if="$f" of="$F/copied.avi" bs=1M
  done
  rm -f "$F/repaired.avi" "$F/copied.avi"
fi
for f in "$NOIDX1" "$BIGNOINDEX"; do
  k=$(basename "$f")
  hf zv "recover:$k" "$ZV" recover1 "$f"
  hf gst "discover:$k" gst-discoverer-1.0 "$f"
done
# Peak memory of each info host over every corpus file and every file here.
for h in $HOSTS; do
  maxrss=0; maxfile=""
  for f in "$CORPUS"/*.avi "$FFBIG" "$GSTBIG" "$BIG" "$IDX1"; do
    # shellcheck disable=SC2046
    rss=$(/usr/bin/time -f %M $(info_cmd "$h") "$f" 2>&1 >/dev/null | tail -1)
    if [ "$rss" -gt "$maxrss" ]; then maxrss=$rss; maxfile=$(basename "$f"); fi
  done
  echo "$h result op=inforss rss_kb=$maxrss file=$maxfile" | tee -a "$R"
done

# ---- the table ----
python3 - "$R" $(for f in "$FFBIG" "$GSTBIG" "$NOIDX1" "$BIGNOINDEX"; do echo "$(basename "$f") $(stat -c %s "$f")"; done) <<'EOF'
import os, sys
rows = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) < 3 or parts[1] != "result":
        continue
    kv = dict(p.split("=", 1) for p in parts[2:] if "=" in p)
    rows[(parts[0], kv["op"], os.path.basename(kv.get("file", "")))] = kv

def get(tag, op, f="", field="median_ms"):
    r = rows.get((tag, op, f))
    return float(r[field]) if r and field in r else None

out = []
def row(what, ours, theirs, meaning, goal=None, faster=True):
    """faster: the ratio is theirs / ours ("x faster"); otherwise ours / theirs."""
    if ours is None or theirs is None or ours <= 0 or theirs <= 0:
        out.append((what, "-", "-", "-", meaning, "not measured"))
        return
    ratio = theirs / ours if faster else ours / theirs
    verdict = ("met" if goal(ratio) else "MISSED") if goal else ""
    out.append((what, "%.4g" % ours, "%.4g" % theirs, "%.3g" % ratio, meaning, verdict))

big, ffbig, gstbig, i1, small = ("ff_mjpeg_odml.avi", "ff_odml_avix.avi", "gst_odml_avix.avi",
                                 "idx1_1m.avi", "ff_mpeg4_mp3cbr.avi")
for f in (small, big, ffbig, gstbig, i1):
    odml = f in (big, ffbig, gstbig)
    row("open " + f, get("zv", "open", f), get("avf", "open", f),
        "x faster than libavformat open" + (" (goal >= 20)" if odml else ""),
        (lambda r: r >= 20) if odml else None)
row("first seek " + i1 + ", table build", get("zv", "seek", i1), get("avf", "open", i1),
    "of libavformat open (goal <= 0.25)", lambda r: r <= 0.25, faster=False)
row("first seek " + i1 + ", table build", get("zv", "seek", i1), get("zv", "idx1read", i1),
    "x one read of the idx1 bytes (goal <= 3)", lambda r: r <= 3, faster=False)
row("open+seek 50%+close " + i1, get("zv", "openseek", i1), get("avf", "openseek", i1),
    "x faster than libavformat")
row("key-frame table build " + i1, get("zv", "keyframes", i1), get("avf", "open", i1),
    "of libavformat open", faster=False)
row("key-frame table build " + i1, get("zv", "keyframes", i1), get("zv", "idx1read", i1),
    "x one read of the idx1 bytes", faster=False)
row("key-frame table build " + big, get("zv", "keyframes", big), get("avf", "open", big),
    "of libavformat open", faster=False)
row("raw cursor walk " + i1, get("zv", "rawidx", i1), get("zv", "idx1read", i1),
    "x one read of the idx1 bytes", faster=False)
for f in (big, ffbig, gstbig):
    row("open+seek 95%+close " + f, get("zv", "openseek", f), get("avf", "openseek", f),
        "x faster than libavformat")
for f in (big, gstbig):
    row("demux all " + f, get("zv", "demux", f), get("zv", "readfile", f),
        "x plain read (goal <= 1.25)", lambda r: r <= 1.25, faster=False)
    row("demux all " + f, get("zv", "demux", f), get("avf", "read", f),
        "x faster than av_read_frame loop (goal >= 2)", lambda r: r >= 2)
for f in (ffbig, gstbig, big):
    row("read every packet " + f, get("zv", "packets", f), get("zv", "readfile", f),
        "x plain read (goal <= 1.25)", lambda r: r <= 1.25, faster=False)
# 1M small chunks: the reader's own code per packet, through the index and
# through the walk.
for f in (i1, "noidx1_1m.avi", "paced_1m.avi"):
    row("read every packet " + f, get("zv", "packets", f), get("zv", "readfile", f),
        "x plain read (goal <= 2)", lambda r: r <= 2, faster=False)
row("read every packet " + big, get("zv", "packets", big), get("avf", "read", big),
    "x faster than av_read_frame loop (goal >= 2)", lambda r: r >= 2)
row("reader seek to 50% " + i1, get("zv", "packetseek", i1), get("zv", "idx1read", i1),
    "x one read of the idx1 bytes", faster=False)
row("reader seek to 95% " + big, get("zv", "packetseek", big), get("zv", "seek", big),
    "x the push seek (ZVAviPushSeekMovi)", faster=False)
row("first reader seek " + i1 + " (rows built)", get("zv", "seekfirst", i1), get("zv", "seek", i1),
    "x the seek table's build (goal <= 1)", lambda r: r <= 1, faster=False)
row("one reader seek " + i1 + " (median after the first)", get("zv", "seekone", i1), 0.05,
    "x 50 us (goal <= 1)", lambda r: r <= 1, faster=False)
row("100 reader seeks + 10 packets " + i1, get("zv", "seekread", i1), get("avf", "seekread", i1),
    "x av_seek_frame + av_read_frame (goal <= 1)", lambda r: r <= 1, faster=False)
row("the same after a recovery, noidx1_1m.avi", get("zv", "seekread_recovered", "noidx1_1m.avi"),
    get("avf", "seekread", i1), "x av_seek_frame on " + i1 + " (goal <= 1)", lambda r: r <= 1, faster=False)
row("one reader seek after a recovery (median)", get("zv", "seekone_recovered", "noidx1_1m.avi"), 0.05,
    "x 50 us (goal <= 1)", lambda r: r <= 1, faster=False)
for f in ("allkey_1m.avi", i1):
    row("key-frame table build " + f, get("zv", "keyframes", f), get("zv", "idx1read", f),
        "x one read of the idx1 bytes (goal <= 3)", lambda r: r <= 3, faster=False)
# The least a build that writes a table as large as the index costs: the
# read with each block copied into a fresh block of the index's size.
row("idx1 read + copy into a table, allkey_1m.avi", get("zv", "idx1copy", "allkey_1m.avi"),
    get("zv", "idx1read", "allkey_1m.avi"), "x one read of the idx1 bytes (floor of one pass)", faster=False)
pk = rows.get(("zv", "keyframespeak", "allkey_1m.avi"))
if pk:
    grow, table = float(pk["peak_growth_kb"]), float(pk["table_kb"])
    out.append(("key-frame table peak growth KB, allkey_1m.avi", "%.0f" % grow, "%.0f" % table, "%.3g" % (grow - table),
                "KB over the table (goal <= 1024)", "met" if grow - table <= 1024 else "MISSED"))
hosts = {"zv": "zv_host info", "zvavi": "zvavi info"}
for h in ("zv", "zvavi"):
    for f in (small, big, gstbig):
        if (h, "info:" + f, "") not in rows:
            continue
        row("process: %s %s" % (hosts[h], f), get(h, "info:" + f), get("ffprobe", "info:" + f),
            "x faster than ffprobe -show_streams")
        row("process: %s %s, peak RSS KB" % (hosts[h], f), get(h, "info:" + f, field="rss_kb"),
            get("ffprobe", "info:" + f, field="rss_kb"), "x less than ffprobe")
for f in ("noidx1_1m.avi", "ff_mjpeg_odml_noindex.avi"):
    row("recover the index of " + f, get("zv", "recover", f), get("zv", "headers", f),
        "x lseek + 8-byte read per chunk header (goal <= 2)", lambda r: r <= 2, faster=False)
    row("process: recover " + f, get("zv", "recover:" + f), get("gst", "discover:" + f),
        "x faster than gst-discoverer (goal >= 10)", lambda r: r >= 10)
row("process: demux " + big, get("zv", "demux"), get("ffmpeg", "demux"),
    "x faster than ffmpeg -c copy -f null")
row("process: demux " + big, get("zv", "demux"), get("gst", "demux"),
    "x faster than gst-launch avidemux")
if ("zvavi", "demux", "") in rows:
    row("process: zvavi demux " + big, get("zvavi", "demux"), get("ffmpeg", "demux"),
        "x faster than ffmpeg -c copy -f null")
for f in (big, i1):
    row("process: zvavi repair " + f, get("zvavi", "repair:" + f), get("dd", "repair:" + f),
        "x a dd of the same bytes, bs=1M (goal <= 2)", lambda r: r <= 2, faster=False)
sizes = dict(zip(sys.argv[2::2], map(float, sys.argv[3::2])))
for f in (ffbig, gstbig):
    row("http: read every packet %s, requests" % f, get("zv", "http_packets", f, "requests"),
        get("avf", "http_read", f, "requests"), "x libavformat's requests (goal <= 2; 8 MiB requests)",
        lambda r: r <= 2, faster=False)
    row("http: read every packet %s, bytes" % f, get("zv", "http_packets", f, "bytes"), sizes.get(f),
        "x the file's bytes (goal <= 1.05)", lambda r: r <= 1.05, faster=False)
    row("http: open+seek 95%%+close %s, requests" % f, get("zv", "http_openseek", f, "requests"), 4,
        "x 4 requests (goal <= 1)", lambda r: r <= 1, faster=False)
row("http: 100 reader seeks + 10 packets %s, requests" % i1, get("zv", "http_seekread", i1, "requests"), 300,
    "x 3 a seek (goal <= 1)", lambda r: r <= 1, faster=False)
row("http: 100 reader seeks + 10 packets %s, requests" % i1, get("zv", "http_seekread", i1, "requests"),
    get("avf", "http_seekread", i1, "requests"), "x libavformat's requests", faster=False)
for f in ("noidx1_1m.avi", "ff_mjpeg_odml_noindex.avi"):
    row("http: recover the index of %s, bytes" % f, get("zv", "http_recover", f, "bytes"), sizes.get(f),
        "x the file's bytes (goal <= 1.05)", lambda r: r <= 1.05, faster=False)
    if sizes.get(f):
        row("http: recover the index of %s, requests" % f, get("zv", "http_recover", f, "requests"),
            sizes[f] / (8 << 20) + 10, "x bytes / 8 MiB + 10 (goal <= 1)", lambda r: r <= 1, faster=False)
for k, v in sorted(rows.items()):
    if k[1] == "inforss":
        rss = float(v["rss_kb"])
        out.append(("process: %s, peak RSS KB, largest over all files (%s)" % (hosts[k[0]], v["file"]),
                    "%.0f" % rss, "", "", "goal < 4096 KB", "met" if rss < 4096 else "MISSED"))

print()
w = max(len(r[0]) for r in out)
print("%-*s %10s %10s %7s  %s" % (w, "work", "ours ms", "peer ms", "ratio", "meaning"))
for r in out:
    print("%-*s %10s %10s %7s  %s %s" % (w, r[0], r[1], r[2], r[3], r[4], r[5]))
EOF
