#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
"""Makes the real-muxer AVI corpus and writes what ffprobe says of it.

    make_corpus.py --out DIR [--big]

Files are made with Debian's ffmpeg and GStreamer (avimux), a few are cut or
damaged copies of them. DIR/corpus.txt lists every file with ffprobe's facts
and the structure facts of riffdump.py; its format is described in README.md
and read by tests/support/corpus.cpp. corpus.txt is written last and names a
key (a hash of these scripts and the tool versions): a DIR whose corpus.txt
carries the current key is left alone, so four build trees can share one DIR.
A lock on DIR/.lock serialises concurrent runs.

--big makes the OpenDML files that need a RIFF form over 1 GiB instead.

Exit status: 0 made or up to date, 77 a tool is missing and CI is not set
(the tests then skip), 1 anything else, a missing tool under CI=true too.
"""

import argparse
import fcntl
import hashlib
import mmap
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import riffdump  # noqa: E402

FORMAT = 1
SKIP = 77
SIZE = "160x120"
SECONDS = 3

FFMPEG = ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"]
FF_ENCODERS = ["mpeg4", "libx264", "mjpeg", "rawvideo", "libmp3lame", "aac", "mp2", "pcm_s16le",
               "libx265", "msmpeg4v2", "msmpeg4", "wmv2", "mpeg1video", "mpeg2video", "ffv1", "huffyuv",
               "dvvideo"]
GST_ELEMENTS = ["avimux", "filesink", "videotestsrc", "audiotestsrc", "jpegenc", "lamemp3enc",
                "videoconvert", "audioconvert"]


def ci_required():
    return os.environ.get("CI", "").lower() in ("true", "1", "yes")


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s" % (" ".join(cmd), r.returncode,
                                                    r.stderr.decode(errors="replace")))
    return r.stdout


# ---- sources -------------------------------------------------------------

def video_in(rate, seconds=SECONDS):
    return ["-f", "lavfi", "-i", "testsrc=size=%s:rate=%s:duration=%s" % (SIZE, rate, seconds)]


def audio_in(rate=44100, seconds=SECONDS, freq=440):
    return ["-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=%d:duration=%s" % (freq, rate, seconds)]


def ffmpeg(*args):
    def make(out, ctx):
        run(FFMPEG + list(args) + [out])
    return make


def ffmpeg_piped(*args):
    """ffmpeg writing to a pipe: it cannot seek back, so it writes no idx1,
    no index reservations and leaves the RIFF and movi sizes at 0xFFFFFFFF."""
    def make(out, ctx):
        with open(out, "wb") as f:
            r = subprocess.run(FFMPEG + list(args) + ["-f", "avi", "-"], stdout=f,
                               stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise RuntimeError("ffmpeg to a pipe failed:\n" + r.stderr.decode(errors="replace"))
    return make


def gst(pipeline):
    def make(out, ctx):
        run(["gst-launch-1.0", "-q"] + pipeline.replace("@OUT@", out).split())
    return make


# ---- copies with one change ----------------------------------------------

def _read(path):
    with open(path, "rb") as f:
        return bytearray(f.read())


def _put32(data, pos, value):
    data[pos:pos + 4] = (value & 0xFFFFFFFF).to_bytes(4, "little")


def _get32(data, pos):
    return int.from_bytes(data[pos:pos + 4], "little")


def _stream_chunks(forms):
    return [c for m in riffdump.movi_lists(forms) for c in m.walk()
            if c.fourcc is not None and c.form is None and c.fourcc[:2].isdigit() and c.depth >= 2]


def without_idx1(src):
    """The idx1 chunk cut off the end of the first RIFF form, whose size is
    mended: a file as a muxer writes it that never got to its index."""
    def make(out, ctx):
        data = _read(ctx[src])
        forms = riffdump.parse(data)
        idx = next(riffdump.find_all(forms, b"idx1"))
        cut = idx.end - idx.pos
        _put32(data, 4, _get32(data, 4) - cut)
        del data[idx.pos:idx.end]
        open(out, "wb").write(data)
    return make


def truncated(src, fraction):
    """The file cut in the middle of the stream chunk at fraction of its length."""
    def make(out, ctx):
        data = _read(ctx[src])
        forms = riffdump.parse(data)
        target = int(len(data) * fraction)
        c = next(c for c in _stream_chunks(forms) if c.end > target and c.size > 16)
        open(out, "wb").write(data[:c.data_pos + c.size // 2])
    return make


def garbage_between_chunks(src, lengths=(13, 64, 37)):
    """Bytes that are no chunk put between stream chunks at quarter points of
    the movi list (odd lengths break word alignment). The movi and RIFF sizes
    and the idx1 offsets are mended, so only a reader walking the movi data
    meets the garbage: the index and ffprobe still see every chunk."""
    def make(out, ctx):
        data = _read(ctx[src])
        forms = riffdump.parse(data)
        chunks = _stream_chunks(forms)
        movi = riffdump.movi_lists(forms)[0]
        idx = next(riffdump.find_all(forms, b"idx1"))
        base = movi.pos + 8 if riffdump.idx1_base(data, forms) == "relative" else 0
        rnd = random.Random(20240601)
        points = [chunks[len(chunks) * (i + 1) // (len(lengths) + 1)].pos for i in range(len(lengths))]
        total = sum(lengths)
        # Offsets first, while the index is where the parse found it.
        for e in range(idx.data_pos, idx.data_pos + idx.size - 15, 16):
            at = base + _get32(data, e + 8)
            _put32(data, e + 8, _get32(data, e + 8) + sum(n for p, n in zip(points, lengths) if p <= at))
        _put32(data, 4, _get32(data, 4) + total)
        _put32(data, movi.pos + 4, movi.size + total)
        for p, n in sorted(zip(points, lengths), reverse=True):
            junk = bytes(rnd.randrange(0xA0, 0x100) for _ in range(n))  # never a digit or letter
            data[p:p] = junk
        open(out, "wb").write(data)
    return make


def audio_before_video(src):
    """Every audio chunk of the first movi list moved, in its order, before
    the video chunks, and the idx1 offsets mended: a file whose main header
    says interleaved but whose streams lie apart, as a capture whose audio
    reached the muxer first writes it. The chunks keep their bytes, so the
    sizes of the lists do not change."""
    def make(out, ctx):
        data = _read(ctx[src])
        forms = riffdump.parse(data)
        movi = riffdump.movi_lists(forms)[0]
        kids = movi.children
        if any(k.form is not None or k.truncated for k in kids):
            raise RuntimeError("%s: movi holds lists or a cut chunk" % src)
        audio = [k for k in kids if k.fourcc is not None and k.fourcc[2:] == b"wb"]
        rest = [k for k in kids if k not in audio]
        start, end = kids[0].pos, kids[-1].end
        moved, new_pos, at = bytearray(), {}, start
        for k in audio + rest:
            new_pos[k.pos] = at
            moved += data[k.pos:k.end]
            at += k.end - k.pos
        idx = next(riffdump.find_all(forms, b"idx1"))
        base = movi.pos + 8 if riffdump.idx1_base(data, forms) == "relative" else 0
        entries = sorted(riffdump.idx1_entries(data, idx), key=lambda e: new_pos[base + e[2]])
        data[start:end] = moved
        for n, (ckid, flags, off, size) in enumerate(entries):
            e = idx.data_pos + 16 * n
            data[e:e + 4] = ckid
            _put32(data, e + 4, flags)
            _put32(data, e + 8, new_pos[base + off] - base)
            _put32(data, e + 12, size)
        open(out, "wb").write(data)
    return make


# ---- the corpus ----------------------------------------------------------

MP3_CBR = ["-c:a", "libmp3lame", "-b:a", "128k", "-ac", "2"]
MP3_VBR = ["-c:a", "libmp3lame", "-q:a", "5", "-ac", "2"]


def gst_av(video_caps, video_enc, audio_caps, audio_enc, frames, audio_buffers):
    return gst(
        "avimux name=mux ! filesink location=@OUT@ "
        "videotestsrc num-buffers=%d ! %s ! videoconvert ! %s ! mux. "
        "audiotestsrc num-buffers=%d ! %s ! audioconvert ! %s ! mux."
        % (frames, video_caps, video_enc, audio_buffers, audio_caps, audio_enc))


# (name, tags, purpose, maker). Makers of copies name their source, which is
# made earlier in the list.
SMALL = [
    ("ff_mpeg4_bframes_mp3cbr.avi", "ffmpeg mpeg4 bframes mp3 cbr fps25 idx1 interleaved",
     "MPEG-4 ASP with two B-frames between references, MP3 CBR 128k, 25 fps",
     ffmpeg(*video_in(25), *audio_in(), "-c:v", "mpeg4", "-bf", "2", "-g", "12", "-q:v", "5", *MP3_CBR)),
    ("ff_mpeg4_mp3cbr.avi", "ffmpeg mpeg4 mp3 cbr fps23976 idx1 interleaved",
     "MPEG-4 ASP without B-frames, MP3 CBR, 23.976 fps (24000/1001)",
     ffmpeg(*video_in("24000/1001"), *audio_in(), "-c:v", "mpeg4", "-bf", "0", "-g", "12", *MP3_CBR)),
    ("ff_mpeg4_mp3vbr.avi", "ffmpeg mpeg4 mp3 vbr fps2997 idx1 interleaved",
     "MPEG-4 ASP, MP3 VBR (dwSampleSize 0, nBlockAlign 1152), 29.97 fps (30000/1001)",
     ffmpeg(*video_in("30000/1001"), *audio_in(), "-c:v", "mpeg4", "-g", "15", *MP3_VBR)),
    ("ff_mjpeg_pcm.avi", "ffmpeg mjpeg pcm fps5994 idx1 interleaved",
     "Motion JPEG (every frame a key frame), PCM s16le 48 kHz stereo, 59.94 fps (60000/1001)",
     ffmpeg(*video_in("60000/1001", 2), *audio_in(48000, 2), "-c:v", "mjpeg", "-q:v", "8",
            "-c:a", "pcm_s16le", "-ac", "2")),
    ("ff_h264_aac.avi", "ffmpeg h264 bframes aac fps25 idx1 interleaved",
     "H.264 (libx264, Annex B, B-frames) with AAC LC, 25 fps",
     ffmpeg(*video_in(25), *audio_in(), "-c:v", "libx264", "-preset", "veryfast", "-g", "25",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-ac", "2")),
    ("ff_mpeg4_aacvbr.avi", "ffmpeg mpeg4 aac vbr fps25 idx1 interleaved",
     "MPEG-4 with AAC in ffmpeg's VBR mode: chunks far from nAvgBytesPerSec, so only the frames time the audio",
     ffmpeg(*video_in(25), *audio_in(), "-c:v", "mpeg4", "-g", "12", "-c:a", "aac", "-q:a", "2", "-ac", "2")),
    ("ff_mpeg4_mp2.avi", "ffmpeg mpeg4 mp2 cbr fps25 idx1 interleaved",
     "MPEG-4 with MP2 128k: nBlockAlign 418 and frame timing, variable by the header test",
     ffmpeg(*video_in(25), *audio_in(), "-c:v", "mpeg4", "-g", "12", "-c:a", "mp2", "-b:a", "128k",
            "-ac", "2")),
    ("ff_mpeg4_pcm_preload.avi", "ffmpeg mpeg4 pcm fps25 idx1 noninterleaved",
     "MPEG-4 and PCM muxed with 4 s of audio preload: the first video chunk lies after 4 s of PCM",
     ffmpeg(*video_in(25, 6), *audio_in(44100, 6), "-c:v", "mpeg4", "-g", "12", "-c:a", "pcm_s16le",
            "-audio_preload", "4000000")),
    ("ff_three_audio.avi", "ffmpeg mpeg4 mp3 pcm aac multiaudio fps25 idx1 interleaved",
     "one video and three audio streams: MP3 44.1 kHz stereo, PCM 22.05 kHz mono, AAC 48 kHz stereo",
     ffmpeg(*video_in(25), *audio_in(44100), *audio_in(22050, freq=660), *audio_in(48000, freq=880),
            "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "mpeg4",
            "-c:a:0", "libmp3lame", "-b:a:0", "128k", "-ac:a:0", "2",
            "-c:a:1", "pcm_s16le", "-ac:a:1", "1",
            "-c:a:2", "aac", "-b:a:2", "96k", "-ac:a:2", "2")),
    ("ff_audio_only.avi", "ffmpeg mp3 cbr audioonly idx1",
     "one MP3 CBR stream and no video",
     ffmpeg(*audio_in(), *MP3_CBR)),
    ("ff_video_only.avi", "ffmpeg mpeg4 videoonly fps25 idx1",
     "one MPEG-4 stream and no audio",
     ffmpeg(*video_in(25), "-c:v", "mpeg4", "-g", "12")),
    ("ff_piped_noidx1.avi", "ffmpeg mpeg4 mp3 cbr fps25 noidx1 streamed interleaved",
     "ffmpeg writing to a pipe: no idx1, RIFF and movi sizes 0xFFFFFFFF, frame counts unset",
     ffmpeg_piped(*video_in(25, 2), *audio_in(44100, 2), "-c:v", "mpeg4", "-g", "12", *MP3_CBR)),
    ("gst_mjpeg_mp3.avi", "gstreamer mjpeg mp3 cbr fps25 idx1 idx1abs",
     "GStreamer avimux: Motion JPEG and MP3 CBR, idx1 with absolute offsets",
     gst_av("video/x-raw,width=160,height=120,framerate=25/1", "jpegenc quality=60",
            "audio/x-raw,rate=44100,channels=2", "lamemp3enc target=bitrate bitrate=128 cbr=true",
            75, 130)),
    ("gst_mjpeg_mp3vbr.avi", "gstreamer mjpeg mp3 vbr fps25 idx1 idx1abs",
     "GStreamer avimux: Motion JPEG and VBR MP3, which avimux times by bytes as for CBR",
     gst_av("video/x-raw,width=160,height=120,framerate=25/1", "jpegenc quality=60",
            "audio/x-raw,rate=44100,channels=2", "lamemp3enc target=quality quality=2",
            75, 130)),
    ("gst_mjpeg_pcm.avi", "gstreamer mjpeg pcm fps2997 idx1 idx1abs",
     "GStreamer avimux: Motion JPEG at 29.97 fps and PCM s16le 44.1 kHz stereo",
     gst_av("video/x-raw,width=160,height=120,framerate=30000/1001", "jpegenc quality=60",
            "audio/x-raw,format=S16LE,rate=44100,channels=2", "identity",
            90, 130)),
    ("ff_cut_noidx1.avi", "ffmpeg mpeg4 mp3 cbr fps23976 noidx1 interleaved copy",
     "ff_mpeg4_mp3cbr.avi with its idx1 cut off and the RIFF size mended",
     without_idx1("ff_mpeg4_mp3cbr.avi")),
    ("ff_truncated.avi", "ffmpeg mpeg4 bframes mp3 cbr fps25 noidx1 truncated interleaved copy",
     "ff_mpeg4_bframes_mp3cbr.avi cut in the middle of a chunk at 60 %: sizes promise more than there is",
     truncated("ff_mpeg4_bframes_mp3cbr.avi", 0.6)),
    ("ff_garbage.avi", "ffmpeg mpeg4 bframes mp3 cbr fps25 idx1 damaged interleaved copy",
     "ff_mpeg4_bframes_mp3cbr.avi with 13, 64 and 37 bytes of garbage between movi chunks; sizes and idx1 mended",
     garbage_between_chunks("ff_mpeg4_bframes_mp3cbr.avi")),
    ("ff_audio_first.avi", "ffmpeg mpeg4 mp3 cbr fps23976 idx1 noninterleaved copy",
     "ff_mpeg4_mp3cbr.avi with every audio chunk moved before the video; idx1 mended, header still says interleaved",
     audio_before_video("ff_mpeg4_mp3cbr.avi")),
]

# One video stream per codec whose key frames a reader may have to tell
# from the chunk data (no index, or an index without key flags): key frames
# every 12 frames, B-frames where the codec has them.
def codec_file(seconds, *args, size=SIZE):
    return ffmpeg("-f", "lavfi", "-i", "testsrc=size=%s:rate=25:duration=%s" % (size, seconds),
                  *args)


SMALL += [
    ("ff_codec_hevc.avi", "ffmpeg hevc bframes codecs videoonly fps25 idx1",
     "libx265 HEVC (Annex B, tag HEVC) with B-frames",
     codec_file(2, "-c:v", "libx265", "-g", "12", "-bf", "2", "-tag:v", "HEVC", "-pix_fmt", "yuv420p",
                "-x265-params", "log-level=error")),
    ("ff_codec_msmpeg4v2.avi", "ffmpeg msmpeg4v2 codecs videoonly fps25 idx1",
     "MS-MPEG-4 v2 (MP42)", codec_file(2, "-c:v", "msmpeg4v2", "-g", "12")),
    ("ff_codec_msmpeg4v3.avi", "ffmpeg msmpeg4v3 codecs videoonly fps25 idx1",
     "MS-MPEG-4 v3 (MP43)", codec_file(2, "-c:v", "msmpeg4", "-g", "12")),
    ("ff_codec_wmv2.avi", "ffmpeg wmv2 codecs videoonly fps25 idx1",
     "Windows Media Video 8 (WMV2)", codec_file(2, "-c:v", "wmv2", "-g", "12")),
    ("ff_codec_mpeg1.avi", "ffmpeg mpeg1video bframes codecs videoonly fps25 idx1",
     "MPEG-1 video (mpg1) with B-frames", codec_file(2, "-c:v", "mpeg1video", "-g", "12", "-bf", "2")),
    ("ff_codec_mpeg2.avi", "ffmpeg mpeg2video bframes codecs videoonly fps25 idx1",
     "MPEG-2 video (mpg2) with B-frames", codec_file(2, "-c:v", "mpeg2video", "-g", "12", "-bf", "2")),
    ("ff_codec_ffv1.avi", "ffmpeg ffv1 codecs videoonly fps25 idx1",
     "FFV1 version 1: key frames every 12 frames, the others keep the coder's state",
     codec_file(2, "-c:v", "ffv1", "-g", "12")),
    ("ff_codec_huffyuv.avi", "ffmpeg huffyuv codecs videoonly fps25 idx1",
     "HuffYUV (HFYU): every frame a key frame", codec_file(0.4, "-c:v", "huffyuv")),
    ("ff_codec_dv.avi", "ffmpeg dvvideo codecs videoonly fps25 idx1",
     "DV (dvsd) 720x576: every frame a key frame",
     codec_file(0.4, "-c:v", "dvvideo", "-pix_fmt", "yuv420p", size="720x576")),
    ("ff_codec_raw.avi", "ffmpeg rawvideo codecs videoonly fps25 idx1",
     "uncompressed BGR (biCompression 0)", codec_file(0.4, "-c:v", "rawvideo", "-pix_fmt", "bgr24")),
    ("ff_two_video.avi", "ffmpeg mpeg4 mjpeg twovideo videoonly fps25 idx1",
     "two video streams of one source: MPEG-4 (stream 0, the push functions') and Motion JPEG (stream 1)",
     codec_file(2, "-map", "0:v", "-map", "0:v", "-c:v:0", "mpeg4", "-g", "12", "-c:v:1", "mjpeg")),
]

# Both muxers start an "AVIX" form once the RIFF form passes 1 GiB, and only
# then write "indx" super indexes and "ix##" standard indexes. Uncompressed
# 1280x720 frames copied from one raw frame reach that in under two seconds.
RAW_FRAME = 1280 * 720 * 3 // 2
BIG_FRAMES = 800


def ff_big(out, ctx):
    frame = os.path.join(ctx["tmp"], "frame.yuv")
    run(FFMPEG + ["-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-frames:v", "1",
                  "-pix_fmt", "yuv420p", "-f", "rawvideo", frame])
    run(FFMPEG + ["-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1280x720",
                  "-r", "25", "-i", frame, *audio_in(8000, BIG_FRAMES / 25),
                  "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "pcm_s16le",
                  "-frames:v", str(BIG_FRAMES), out])


BIG = [
    ("ff_odml_avix.avi", "ffmpeg rawvideo pcm fps25 idx1 odml indx avix big interleaved",
     "ffmpeg over 1 GiB: RIFF AVI + RIFF AVIX, indx per stream, ix## at the end of each movi",
     ff_big),
    ("gst_odml_avix.avi", "gstreamer rawvideo pcm fps25 idx1 idx1abs odml indx avix big interleaved",
     "GStreamer avimux over 1 GiB: RIFF AVI + RIFF AVIX, indx, ix## with absolute base offsets",
     gst_av("video/x-raw,format=I420,width=1280,height=720,framerate=25/1", "identity",
            "audio/x-raw,format=S16LE,rate=8000,channels=1", "identity",
            BIG_FRAMES, BIG_FRAMES * 8000 // 25 // 1024 + 1)),
]


# ---- facts ---------------------------------------------------------------

STREAM_KEYS = ("index,codec_type,codec_name,codec_tag_string,codec_tag,width,height,r_frame_rate,"
               "avg_frame_rate,time_base,start_time,duration_ts,duration,nb_frames,sample_rate,"
               "channels,bits_per_sample,bit_rate,pix_fmt,sample_fmt")
PACKET_KEYS = "stream_index,pts,dts,duration,size,pos,flags"
FORMAT_KEYS = "nb_streams,start_time,duration,size,bit_rate"


def word(b):
    """A FourCC as ffprobe prints codec tags: letters and digits as they are,
    every other byte as [N]."""
    return "".join(chr(c) if (0x30 <= c <= 0x39 or 0x41 <= c <= 0x5A or 0x61 <= c <= 0x7A)
                   else "[%d]" % c for c in b)


def ffprobe_facts(path):
    out = run(["ffprobe", "-v", "error", "-of", "compact=p=1:nk=0",
               "-show_entries", "stream=%s:packet=%s:format=%s" % (STREAM_KEYS, PACKET_KEYS, FORMAT_KEYS),
               path]).decode()
    fmt, streams, packets = None, [], []
    for line in out.splitlines():
        section, _, rest = line.partition("|")
        kv = dict(f.split("=", 1) for f in rest.split("|") if "=" in f)
        if section == "packet":
            packets.append(kv)
        elif section == "stream":
            streams.append(kv)
        elif section == "format":
            fmt = kv
    return fmt, streams, packets


def riff_facts(data):
    forms = riffdump.parse(data)
    lines = []
    top = ["form=%s:%d:%d%s" % (word(f.form or b"????"), f.pos, f.size, ":truncated" if f.truncated else "")
           for f in forms]
    lines.append("riff " + " ".join(top))
    hdrl = next(riffdump.find_all(forms, b"LIST", b"hdrl"), None)
    avih = next((c for c in hdrl.children if c.fourcc == b"avih"), None) if hdrl else None
    if avih is not None:
        v = [_get32(data, avih.data_pos + 4 * i) for i in range(10)]
        lines.append("avih usec_per_frame=%d max_bytes_per_sec=%d flags=0x%x total_frames=%d "
                     "initial_frames=%d streams=%d buffer_size=%d width=%d height=%d"
                     % (v[0], v[1], v[3], v[4], v[5], v[6], v[7], v[8], v[9]))
    dmlh = next(riffdump.find_all(forms, b"dmlh"), None)
    if dmlh is not None and dmlh.size >= 4:
        lines.append("dmlh total_frames=%d" % _get32(data, dmlh.data_pos))
    strls = list(riffdump.find_all(forms, b"LIST", b"strl"))
    for n, strl in enumerate(strls):
        kind = None
        for c in strl.children:
            p = c.data_pos
            if c.fourcc == b"strh" and c.size >= 48:
                kind = data[p:p + 4]
                lines.append("strh stream=%d type=%s handler=%s flags=0x%x initial_frames=%d scale=%d "
                             "rate=%d start=%d length=%d buffer_size=%d sample_size=%d"
                             % (n, word(data[p:p + 4]), word(data[p + 4:p + 8]), _get32(data, p + 8),
                                _get32(data, p + 16), _get32(data, p + 20), _get32(data, p + 24),
                                _get32(data, p + 28), _get32(data, p + 32), _get32(data, p + 36),
                                _get32(data, p + 44)))
            elif c.fourcc == b"strf":
                if kind == b"vids" and c.size >= 40:
                    lines.append("strf stream=%d width=%d height=%d bit_count=%d compression=%s"
                                 % (n, _get32(data, p + 4), _get32(data, p + 8),
                                    int.from_bytes(data[p + 14:p + 16], "little"), word(data[p + 16:p + 20])))
                elif kind == b"auds" and c.size >= 16:
                    u16 = lambda o: int.from_bytes(data[p + o:p + o + 2], "little")  # noqa: E731
                    lines.append("strf stream=%d format_tag=%d channels=%d sample_rate=%d avg_bytes_per_sec=%d "
                                 "block_align=%d bits_per_sample=%d size=%d"
                                 % (n, u16(0), u16(2), _get32(data, p + 4), _get32(data, p + 8),
                                    u16(12), u16(14), c.size))
            elif c.fourcc == b"indx":
                ix = riffdump.OdmlIndex(data, c)
                lines.append("indx stream=%d pos=%d size=%d type=%d entries=%d chunk_id=%s"
                             % (n, c.pos, c.size, ix.index_type, ix.entries_in_use, word(ix.chunk_id)))
                for off, size, dur in ix.entries:
                    lines.append("indx_entry stream=%d offset=%d size=%d duration=%d" % (n, off, size, dur))
    for m in riffdump.movi_lists(forms):
        lines.append("movi pos=%d size=%d%s" % (m.pos, m.size, " truncated" if m.truncated else ""))
    for idx in riffdump.find_all(forms, b"idx1"):
        lines.append("idx1 pos=%d size=%d entries=%d base=%s%s"
                     % (idx.pos, idx.size, len(riffdump.idx1_entries(data, idx)),
                        riffdump.idx1_base(data, forms) or "unknown", " truncated" if idx.truncated else ""))
    for m in riffdump.movi_lists(forms):
        for c in m.walk():
            if c is m:
                continue
            if c.fourcc is None:
                lines.append("gap pos=%d size=%d" % (c.pos, c.size))
                continue
            if c.form is not None:
                lines.append("c %s %d %d list" % (word(c.form), c.pos, c.size))
                continue
            lines.append("c %s %d %d%s" % (word(c.fourcc), c.pos, c.size, " truncated" if c.truncated else ""))
            if c.fourcc[:2] == b"ix" and not c.truncated:
                ix = riffdump.OdmlIndex(data, c)
                lines.append("ix pos=%d chunk_id=%s base=%d entries=%d"
                             % (c.pos, word(ix.chunk_id), ix.base, ix.entries_in_use))
    return forms, lines


def check_packets(name, forms, packets):
    """What README.md states of ffprobe's packets, checked on every file: pos
    is the chunk data (header + 8), sizes agree, and the packets are exactly
    the non-empty stream chunks of the movi lists."""
    chunks = {c.data_pos: c for c in _stream_chunks(forms)}
    seen = set()
    for p in packets:
        pos, size = int(p["pos"]), int(p["size"])
        c = chunks.get(pos)
        if c is None:
            raise RuntimeError("%s: ffprobe packet at %d is no chunk's data" % (name, pos))
        if c.size != size and not c.truncated:
            raise RuntimeError("%s: packet at %d size %d, chunk says %d" % (name, pos, size, c.size))
        if int(c.fourcc[:2]) != int(p["stream_index"]):
            raise RuntimeError("%s: packet at %d of stream %s in chunk %s" % (name, pos, p["stream_index"], c.fourcc))
        seen.add(pos)
    unseen = [c for c in chunks.values() if c.data_pos not in seen and c.size > 0 and not c.truncated]
    if unseen:
        raise RuntimeError("%s: %d non-empty chunks without a packet, first at %d"
                           % (name, len(unseen), unseen[0].pos))


def check_indexes(name, data, forms, packets):
    """What README.md states of the indexes: every idx1 entry (with the base
    riffdump.idx1_base found) and every ix## entry (qwBaseOffset + dwOffset)
    points at a stream chunk of that id and size; idx1 points at the chunk
    header, ix## at the chunk data; ffprobe's video key flags are idx1's."""
    key_at = {int(p["pos"]): p.get("flags", "").startswith("K") for p in packets}
    by_header = {c.pos: c for c in _stream_chunks(forms)}
    by_data = {c.data_pos: c for c in by_header.values()}
    idx = next(riffdump.find_all(forms, b"idx1"), None)
    if idx is not None and not idx.truncated:
        base = riffdump.movi_lists(forms)[0].pos + 8 if riffdump.idx1_base(data, forms) == "relative" else 0
        for ckid, flags, off, size in riffdump.idx1_entries(data, idx):
            c = by_header.get(base + off)
            if c is None or c.fourcc != ckid or c.size != size:
                raise RuntimeError("%s: idx1 entry %s %d %d is no chunk header" % (name, ckid, off, size))
            if ckid[2:] != b"wb" and size > 0 and key_at.get(c.data_pos) != bool(flags & 0x10):
                raise RuntimeError("%s: idx1 and ffprobe disagree on the key flag at %d" % (name, c.pos))
    for m in riffdump.movi_lists(forms):
        for n in m.walk():
            if n.fourcc is not None and n.form is None and n.fourcc[:2] == b"ix" and not n.truncated:
                ix = riffdump.OdmlIndex(data, n)
                for off, size in ix.entries:
                    c = by_data.get(ix.base + off)
                    if c is None or c.fourcc != ix.chunk_id or c.size != size & 0x7FFFFFFF:
                        raise RuntimeError("%s: %s entry %d %d is no chunk's data" % (name, n.fourcc, off, size))


def fact_lines(name, path, tags, purpose):
    fmt, streams, packets = ffprobe_facts(path)
    with open(path, "rb") as f:
        data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    try:
        forms, riff = riff_facts(data)
        check_packets(name, forms, packets)
        check_indexes(name, data, forms, packets)
    finally:
        del forms
        data.close()
    kv = lambda d: " ".join("%s=%s" % (k, v.replace(" ", "_")) for k, v in d.items())  # noqa: E731
    lines = ["file %s" % name, "muxer %s" % tags.split()[0], "tags %s" % tags, "purpose %s" % purpose,
             "format %s" % kv(fmt or {})]
    lines += ["stream %s" % kv(s) for s in streams]
    lines += riff
    na = lambda v: "-" if v in (None, "", "N/A") else v  # noqa: E731
    lines += ["p %s %s %s %s %s %s" % (p["stream_index"], p["pos"], p["size"],
                                       "K" if p.get("flags", "").startswith("K") else "-",
                                       na(p.get("dts")), na(p.get("pts"))) for p in packets]
    lines.append("end")
    return lines


# ---- driver --------------------------------------------------------------

def missing_tools(tools_from):
    missing = [t for t in ("ffmpeg", "ffprobe", "gst-launch-1.0", "gst-inspect-1.0")
               if shutil.which(t, path=tools_from) is None]
    if missing:
        return missing
    encoders = run(["ffmpeg", "-hide_banner", "-encoders"]).decode()
    missing += ["ffmpeg encoder " + e for e in FF_ENCODERS if (" %s " % e) not in encoders]
    for el in GST_ELEMENTS:
        if subprocess.run(["gst-inspect-1.0", "--exists", el]).returncode != 0:
            missing.append("GStreamer element " + el)
    return missing


def corpus_key(big):
    h = hashlib.sha256()
    here = os.path.dirname(os.path.abspath(__file__))
    for f in ("make_corpus.py", "riffdump.py"):
        with open(os.path.join(here, f), "rb") as fh:
            h.update(fh.read())
    h.update(run(["ffmpeg", "-version"]).splitlines()[0])
    h.update(run(["gst-launch-1.0", "--version"]).splitlines()[0])
    h.update(b"big" if big else b"small")
    return h.hexdigest()[:16]


def header_line(key):
    return "zvcorpus %d key=%s" % (FORMAT, key)


def up_to_date(out, key):
    try:
        with open(os.path.join(out, "corpus.txt")) as f:
            return f.readline().strip() == header_line(key)
    except OSError:
        return False


def listed_files(stamp):
    try:
        with open(stamp) as f:
            return [line.split()[1] for line in f if line.startswith("file ")]
    except OSError:
        return []


def generate(out, key, entries):
    # Under the lock no other run is at work here: what a killed run left goes.
    for d in os.listdir(out):
        if d.startswith(".work-"):
            shutil.rmtree(os.path.join(out, d), ignore_errors=True)
    tmp = tempfile.mkdtemp(prefix=".work-", dir=out)
    try:
        ctx = {"tmp": tmp}
        lines = [header_line(key)]
        for name, tags, purpose, make in entries:
            path = os.path.join(tmp, name)
            make(path, ctx)
            ctx[name] = path
            lines += fact_lines(name, path, tags, purpose)
        stamp = os.path.join(out, "corpus.txt")
        names = [e[0] for e in entries]
        stale = [n for n in listed_files(stamp) if n not in names]
        if os.path.exists(stamp):
            os.remove(stamp)
        for n in stale:
            if os.path.exists(os.path.join(out, n)):
                os.remove(os.path.join(out, n))
        for name, _t, _p, _m in entries:
            os.replace(os.path.join(tmp, name), os.path.join(out, name))
        with open(os.path.join(tmp, "corpus.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(os.path.join(tmp, "corpus.txt"), stamp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--big", action="store_true")
    ap.add_argument("--tools-from", metavar="PATH",
                    help="look the tools up in PATH (a search path) instead of $PATH; for the test of a missing tool")
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        missing = missing_tools(args.tools_from)
        marker = os.path.join(out, "MISSING")
        if missing:
            why = "corpus not made, missing: " + ", ".join(missing) + \
                  " (scripts/deps.sh check installs them)"
            with open(marker, "w") as f:
                f.write(why + "\n")
            print(why, file=sys.stderr)
            return 1 if ci_required() else SKIP
        if os.path.exists(marker):
            os.remove(marker)
        key = corpus_key(args.big)
        if up_to_date(out, key):
            print("corpus in %s is up to date" % out)
            return 0
        generate(out, key, BIG if args.big else SMALL)
        print("corpus made in %s" % out)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as e:
        print(e, file=sys.stderr)
        sys.exit(1)
