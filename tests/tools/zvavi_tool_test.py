#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
"""Checks the zvavi inspector against ffprobe's facts of the real-muxer corpus
and checks its error statuses.

    zvavi_tool_test.py ZVAVI CORPUS_DIR WORK_DIR [--maker SAMPLE_MAKER] [--big BIG_CORPUS_DIR]
                       [--emulator 'qemu-arm|-L|ROOT'] [--info-only]

With --emulator the inspector runs under it (a device build); --info-only
leaves out what needs http, the sample maker or the host's speed (demux,
the option, key-frame, check and repair tests).
"""
import hashlib
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import time
from xml.etree import ElementTree

EXIT_USAGE, EXIT_NO_FILE, EXIT_NOT_AVI, EXIT_NO_URL = 2, 3, 4, 5

failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL: " + msg)


def run(args, **kw):
    p = subprocess.run(args, capture_output=True, text=True, timeout=120, **kw)
    return p.returncode, p.stdout, p.stderr


def parse_corpus(path):
    files, cur = [], None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "file":
                cur = {"name": words[1], "streams": [], "tags": [], "chunks": [], "format": {},
                       "packets": []}
                files.append(cur)
            elif cur is None:
                continue
            elif words[0] == "tags":
                cur["tags"] = words[1:]
            elif words[0] == "stream":
                cur["streams"].append(dict(w.split("=", 1) for w in words[1:] if "=" in w))
            elif words[0] == "format":
                cur["format"] = dict(w.split("=", 1) for w in words[1:] if "=" in w)
            elif words[0] == "p":
                cur["packets"].append((int(words[1]), int(words[2]), int(words[3]), words[4] == "K",
                                       words[5], words[6]))
            elif words[0] == "c":
                cur["chunks"].append((words[1], int(words[2]), int(words[3]), words[4:]))
            elif words[0] == "end":
                cur = None
    return files


def rate(text):
    num, _, den = text.partition("/")
    return float(num) / float(den) if den and float(den) != 0 else 0.0


def check_info(zvavi, corpus, f):
    path = os.path.join(corpus, f["name"])
    rc, out, err = run([zvavi, "info", "--json", path])
    if rc != 0:
        fail("%s: info exit %d: %s" % (f["name"], rc, err.strip()))
        return
    info = json.loads(out)
    video = [s for s in f["streams"] if s.get("codec_type") == "video"]
    audio = [s for s in f["streams"] if s.get("codec_type") == "audio"]
    got_streams = len(info["streams"])
    if got_streams != len(video) + len(audio):
        fail("%s: %d streams, ffprobe %d" % (f["name"], got_streams, len(video) + len(audio)))
    # Every stream with its kind and codec name; the push functions' streams
    # are the first video stream and the audio streams.
    for s, p in zip(info["streams"], f["streams"]):
        want = CODEC_NAMES.get(p["codec_name"], "?")
        if (s["streamId"] != int(p["index"]) or s["kind"] != p["codec_type"]
                or (want not in ("?", None) and s["codecName"] != want)):
            fail("%s: stream %r, ffprobe %s %s" % (f["name"], s, p["codec_type"], p["codec_name"]))
        pushed = p["codec_type"] == "audio" or p is video[0]
        if s["pushed"] != pushed or not s["readable"]:
            fail("%s: stream %d pushed %r readable %r" % (f["name"], s["streamId"], s["pushed"], s["readable"]))
    if video and info["video"]:
        v, s = info["video"], video[0]
        # ffprobe writes a byte that is no letter or digit as [N], the tool as '.'.
        if v["codec"].upper() != re.sub(r"\[\d+\]", ".", s["codec_tag_string"]).upper():
            fail("%s: codec %s, ffprobe %s" % (f["name"], v["codec"], s["codec_tag_string"]))
        if int(s["index"]) != v["streamId"]:
            fail("%s: video stream id %d, ffprobe %s" % (f["name"], v["streamId"], s["index"]))
        want = rate(s["r_frame_rate"])
        got = v["timing"]["rate"] / v["timing"]["scale"] if v["timing"] else 0
        if abs(got - want) > 0.001 * want:
            fail("%s: frame rate %.4f, ffprobe %.4f" % (f["name"], got, want))
    for a, s in zip(info["audio"], audio):
        if a["sampleRate"] != int(s["sample_rate"]):
            fail("%s: sample rate %d, ffprobe %s" % (f["name"], a["sampleRate"], s["sample_rate"]))
        if a["channels"] != int(s["channels"]):
            fail("%s: channels %d, ffprobe %s" % (f["name"], a["channels"], s["channels"]))
        if a["streamId"] != int(s["index"]):
            fail("%s: audio stream id %d, ffprobe %s" % (f["name"], a["streamId"], s["index"]))
    check_info_facts(f, info, video + audio)
    dur = f["format"].get("duration", "N/A")
    if info["durationSeconds"] is not None and dur not in ("N/A", "") and not {"streamed", "truncated"} & set(f["tags"]):
        # Whole seconds of the video stream's header (a cut copy keeps the
        # header of the whole file); ffprobe's container
        # duration may run a frame or an audio packet longer.
        if abs(info["durationSeconds"] - math.floor(float(dur))) > 1:
            fail("%s: duration %d s, ffprobe %s" % (f["name"], info["durationSeconds"], dur))


ACCEPTED = ("dc", "db", "wb", "dd")

# ffprobe's codec names against ours.
CODEC_NAMES = {"mpeg4": "MPEG-4 Part 2", "h264": "H.264", "mjpeg": "Motion JPEG", "mp3": "MP3",
               "aac": "AAC", "pcm_s16le": "PCM", "rawvideo": None}


def check_info_facts(f, info, probed):
    """Codec names, per-stream durations and bit rates, the file's bit rate."""
    name = f["name"]
    ours = ([info["video"]] if info["video"] else []) + info["audio"]
    by_id = {int(s["index"]): s for s in probed}
    if info.get("schemaVersion") != 1:
        fail("%s: schemaVersion %r" % (name, info.get("schemaVersion")))
    # Payload bytes per stream from our RIFF dump's chunk list, the oracle
    # for the index sums.
    chunk_bytes = {}
    for cid, _pos, size, extra in f["chunks"]:
        if "list" not in extra and cid[:2].isdigit() and cid[2:] in ACCEPTED:
            chunk_bytes[int(cid[:2])] = chunk_bytes.get(int(cid[:2]), 0) + size
    exact = not {"streamed", "truncated"} & set(f["tags"])
    for s in ours:
        p = by_id.get(s["streamId"])
        if p is None:
            continue
        want = CODEC_NAMES.get(p["codec_name"], "?")
        if want != "?" and s["codecName"] != want and want is not None:
            fail("%s: stream %d codec name %r, ffprobe %s" % (name, s["streamId"], s["codecName"], p["codec_name"]))
        # The header's duration to the millisecond where ffprobe reads the
        # same header (it gives N/A for GStreamer's audio streams).
        if exact and p.get("duration", "N/A") != "N/A" and abs(s["durationSeconds"] - float(p["duration"])) > 0.0006:
            fail("%s: stream %d duration %s s, ffprobe %s" % (name, s["streamId"], s["durationSeconds"], p["duration"]))
        if s["bitRateFrom"] in ("idx1", "opendml"):
            if exact and s["bytes"] != chunk_bytes.get(s["streamId"], 0):
                fail("%s: stream %d bytes %s, riffdump %s" % (name, s["streamId"], s["bytes"],
                                                             chunk_bytes.get(s["streamId"])))
            want_rate = chunk_bytes.get(s["streamId"], 0) * 8 / s["durationSeconds"]
            if exact and abs(s["bitRate"] - want_rate) > 0.001 * want_rate + 1:
                fail("%s: stream %d bit rate %s, chunk sizes give %.0f" % (name, s["streamId"], s["bitRate"], want_rate))
        # Constant-rate audio: ffprobe's figure is the header's, ours the
        # bytes there are; they agree within 1 %.
        if ({"cbr", "pcm"} & set(f["tags"]) and p["codec_type"] == "audio" and p["codec_name"] != "aac"
                and p.get("bit_rate", "N/A") != "N/A" and exact):
            if abs(s["bitRate"] - int(p["bit_rate"])) > 0.01 * int(p["bit_rate"]):
                fail("%s: stream %d bit rate %s, ffprobe %s" % (name, s["streamId"], s["bitRate"], p["bit_rate"]))
    fmt = f["format"]
    if (exact and fmt.get("bit_rate", "N/A") != "N/A" and info["duration"] is not None
            and abs(info["duration"] - float(fmt["duration"])) < 0.001):
        if abs(info["bitRate"] - int(fmt["bit_rate"])) > 0.01 * int(fmt["bit_rate"]):
            fail("%s: file bit rate %s, ffprobe %s" % (name, info["bitRate"], fmt["bit_rate"]))


def check_info_made(zvavi, work):
    """A stream name, a top-down palette bitmap and a display aspect, in a
    file ffmpeg makes here."""
    path = os.path.join(work, "pal8_named.avi")
    rc, _out, err = run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=32x24:d=0.2:r=10",
                         "-c:v", "rawvideo", "-pix_fmt", "pal8", "-aspect", "16:9",
                         "-metadata:s:v:0", "title=Front camera", path])
    if rc != 0:
        fail("ffmpeg for the named palette file: " + err.strip())
        return
    rc, out, err = run([zvavi, "info", "--json", path])
    if rc != 0:
        fail("pal8_named: info exit %d: %s" % (rc, err.strip()))
        return
    v = json.loads(out)["video"]
    got = (v["name"], v["topDown"], v["height"], v["codecName"], v["displayAspect"], v["durationSeconds"])
    want = ("Front camera", True, -24, "uncompressed RGB, 8-bit, palette of 256 colours", {"x": 16, "y": 9}, 0.2)
    if got != want:
        fail("pal8_named: %r, want %r" % (got, want))
    tags = json.loads(out).get("tags", {})
    if not tags.get("ISFT", "").startswith("Lavf"):
        fail("pal8_named: INFO tags %r, want ffmpeg's ISFT" % tags)
    rc, out, _err = run([zvavi, "info", path])
    line = next((l for l in out.splitlines() if l.startswith("video:")), "")
    for part in ("32x24 top-down", "display 16:9", '"Front camera"', "0.200 s (0:00:00.200)",
                 "palette of 256 colours"):
        if part not in line:
            fail("pal8_named: text %r lacks %r" % (line, part))
    if "duration: 0:00:00.200 (0.200 s, the longest stream)" not in out.splitlines():
        fail("pal8_named: duration line of %r" % out)
    # A name that is not UTF-8 is replaced in JSON, not the end of the output.
    data = bytearray(open(path, "rb").read())
    at = data.find(b"Front camera")
    data[at:at + 2] = b"\xff\xfe"
    bad = os.path.join(work, "pal8_badname.avi")
    with open(bad, "wb") as fh:
        fh.write(data)
    rc, out, err = run([zvavi, "info", "--json", bad])
    try:
        name = json.loads(out)["video"]["name"] if rc == 0 else None
    except ValueError:
        name = None
    if name != "\ufffd\ufffdont camera":
        fail("pal8_badname: info --json exit %d, name %r (%s)" % (rc, name, err.strip()))
    # The reader hands the "strf" palette out before the first frame.
    rc, out, err = run([zvavi, "demux", "--packets", "--json", path])
    got = [(p["kind"], p["made"], p["pos"], p["size"]) for p in json.loads(out)["packets"]] if rc == 0 else err
    if not got or got[0] != ("palette", True, None, 4 + 256 * 4) or [g[0] for g in got[1:]] != ["video"] * 2:
        fail("pal8_named: reader packets %r" % (got,))
    check_info_unfinished(zvavi, work, path)


def check_info_unfinished(zvavi, work, path):
    """Lengths and sizes a writer never filled in: no duration from all-ones
    lengths, the index's duration in their place, no wrapped movi size."""
    data = bytearray(open(path, "rb").read())
    avih = data.find(b"avih") + 8
    strh = data.find(b"strh") + 8
    data[avih + 16:avih + 20] = b"\xff\xff\xff\xff"  # dwTotalFrames
    data[strh + 32:strh + 36] = b"\xff\xff\xff\xff"  # dwLength
    lengths = os.path.join(work, "pal8_lengths.avi")
    with open(lengths, "wb") as fh:
        fh.write(data)
    rc, out, err = run([zvavi, "info", "--json", lengths])
    j = json.loads(out) if rc == 0 else {}
    v = j.get("video") or {}
    got = (j.get("durationSeconds"), j.get("duration"), v.get("durationSeconds"), v.get("measuredDurationSeconds"),
           v.get("measuredFrom"))
    if got != (None, 0.2, None, 0.2, "idx1"):
        fail("pal8_lengths: info --json exit %d, durations %r (%s)" % (rc, got, err.strip()))
    rc, out, _err = run([zvavi, "info", lengths])
    if ("length never written" not in out or "frames never written" not in out or "429496" in out or "171798" in out
            or "duration: 0:00:00.200 (0.200 s, the longest stream, by its chunks; the headers give none)" not in out):
        fail("pal8_lengths: text %r" % out)
    movi = data.find(b"LIST", data.find(b"movi") - 8)
    data[movi + 4:movi + 8] = b"\0\0\0\0"
    with open(lengths, "wb") as fh:
        fh.write(data)
    rc, out, _err = run([zvavi, "info", lengths])
    if rc != 0 or "size never written" not in out or "4294967292" in out:
        fail("pal8_lengths: unwritten movi size in %r" % out)


def check_demux(zvavi, corpus, f):
    if "truncated" in f["tags"]:
        return
    path = os.path.join(corpus, f["name"])
    rc, out, err = run([zvavi, "demux", "--json", "--quiet", "--push-size", "4093", path])
    if rc != 0:
        fail("%s: demux exit %d: %s" % (f["name"], rc, err.strip()))
        return
    j = json.loads(out)
    counts = {key: s["chunks"] for key, s in j["streams"].items()}
    if j["schemaVersion"] != 1 or "chunks" in j:
        fail("%s: demux --json --quiet: %r" % (f["name"], {k: j[k] for k in j if k != "streams"}))
    want = {}
    for cid, _pos, _size, extra in f["chunks"]:
        if "list" in extra:
            continue
        if cid[:2].isdigit() and cid[2:] in ACCEPTED:
            want[cid[:2]] = want.get(cid[:2], 0) + 1
    if counts != want:
        fail("%s: demux chunks per stream %s, riffdump %s" % (f["name"], counts, want))


def avi_bytes(cut_at=None):
    """A RIFF "AVI " form with a main header and nothing else, cut at cut_at."""
    avih = b"avih" + struct.pack("<I", 56) + struct.pack("<14I", 40000, 0, 0, 0x110, 0, 0, 1, 0, 320, 240, 0, 0, 0, 0)
    hdrl = b"LIST" + struct.pack("<I", 4 + len(avih)) + b"hdrl" + avih
    body = b"AVI " + hdrl + b"LIST"  # then only the start of a list header
    data = b"RIFF" + struct.pack("<I", len(body) + 100) + body
    return data if cut_at is None else data[:cut_at]


def no_stream_avi():
    """A whole RIFF "AVI " form whose headers declare no stream, with one chunk of movi data."""
    avih = b"avih" + struct.pack("<I", 56) + struct.pack("<14I", 40000, 0, 0, 0x10, 0, 0, 0, 0, 320, 240, 0, 0, 0, 0)
    hdrl = b"LIST" + struct.pack("<I", 4 + len(avih)) + b"hdrl" + avih
    movi = b"LIST" + struct.pack("<I", 16) + b"movi" + b"00dc" + struct.pack("<I", 4) + b"data"
    body = b"AVI " + hdrl + movi
    return b"RIFF" + struct.pack("<I", len(body)) + body


def start_fault_server(work):
    """The http fault server of the platform tests on a free port, or None."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "http_fault_server.py")
    www = os.path.join(work, "www")
    os.makedirs(www, exist_ok=True)
    port_file = os.path.join(work, "fault.port")
    if os.path.exists(port_file):
        os.unlink(port_file)
    proc = subprocess.Popen([sys.executable, script, www, port_file, os.path.join(work, "fault.log")])
    for _ in range(200):
        try:
            with open(port_file) as fh:
                return proc, int(fh.read())
        except (OSError, ValueError):
            time.sleep(0.025)
    proc.kill()
    return None, None


def as_nobody():
    os.setgid(65534)
    os.setuid(65534)


def check_packets(zvavi, corpus, f):
    """demux --packets against ffprobe's packet list: stream, position, size,
    time (ffprobe's dts: AVI keeps decode order only) within a microsecond,
    and the key flag (from the index, or without one from the codec rule)."""
    path = os.path.join(corpus, f["name"])
    rc, out, err = run([zvavi, "demux", "--packets", "--json", path])
    if rc != 0:
        fail("%s: demux --packets exit %d: %s" % (f["name"], rc, err.strip()))
        return
    ours = {}
    for p in json.loads(out)["packets"]:
        if p["size"] == 0 or p["kind"] == "palette":
            continue  # ffprobe lists no empty chunks and no palette changes
        ours.setdefault(p["stream"], []).append(p)
    bases = {int(s["index"]): s["time_base"] for s in f["streams"]}
    theirs = {}
    for stream, pos, size, key, dts, pts in f["packets"]:
        theirs.setdefault(stream, []).append((pos, size, key, dts if dts != "-" else pts))
    for stream, want in theirs.items():
        got = ours.get(stream, [])
        if len(got) != len(want):
            fail("%s: stream %d: %d packets, ffprobe %d" % (f["name"], stream, len(got), len(want)))
            continue
        num, _, den = bases[stream].partition("/")
        for i, (a, (pos, size, key, t)) in enumerate(zip(got, want)):
            where = "%s: stream %d packet %d" % (f["name"], stream, i)
            if a["pos"] != pos or a["size"] != size:
                fail("%s: pos/size %d/%d, ffprobe %d/%d" % (where, a["pos"], a["size"], pos, size))
                break
            if t != "-" and abs(a["dtsUs"] - int(t) * 1000000 * int(num) // int(den)) > 1:
                fail("%s: dts %d us, ffprobe %s x %s" % (where, a["dtsUs"], t, bases[stream]))
            if a["ptsUs"] != (a["dtsUs"] if a["kind"] == "audio" else None):
                fail("%s: pts %s beside dts %s" % (where, a["ptsUs"], a["dtsUs"]))
                break
            if a["key"] != key:
                fail("%s: key %s, ffprobe %s" % (where, a["key"], key))
                break


def check_errors(zvavi, work, network=True):
    """The exit statuses and their one-line messages. network False: a build
    whose http cannot reach a server (the device builds under qemu)."""
    os.makedirs(work, exist_ok=True)
    text = os.path.join(work, "not-avi.txt")
    with open(text, "w") as fh:
        fh.write("this is not an AVI file\n" * 10)
    fifo = os.path.join(work, "fifo")
    if os.path.exists(fifo):
        os.unlink(fifo)
    os.mkfifo(fifo)
    unreadable = os.path.join(work, "unreadable.avi")
    with open(unreadable, "wb") as fh:
        fh.write(avi_bytes())
    os.chmod(unreadable, 0)
    files = {}
    for name, data in (("cut-in-avih.avi", avi_bytes(40)), ("no-movi.avi", avi_bytes()),
                       ("no-stream.avi", no_stream_avi())):
        files[name] = os.path.join(work, name)
        with open(files[name], "wb") as fh:
            fh.write(data)
    # (name, args, exit status, text in the message, extra environment, run as nobody)
    cases = [
        ("missing file", ["info", os.path.join(work, "missing.avi")], EXIT_NO_FILE, "file not found", None),
        ("directory", ["info", work], EXIT_NO_FILE, "not a regular file", None),
        ("FIFO without a writer", ["info", fifo], EXIT_NO_FILE, "not a regular file", None),
        ("not an AVI file", ["info", text], EXIT_NOT_AVI, "not a RIFF AVI file", None),
        ("cut inside avih", ["info", files["cut-in-avih.avi"]], EXIT_NOT_AVI, "headers damaged", None),
        ("cut before the movi list", ["info", files["no-movi.avi"]], EXIT_NOT_AVI, "no media data", None),
        ("no stream declared", ["info", files["no-stream.avi"]], EXIT_NOT_AVI, "no stream to play", None),
        ("no stream, check", ["check", files["no-stream.avi"]], EXIT_NOT_AVI, "no stream to play", None),
        ("https URL", ["info", "https://127.0.0.1:1/x.avi"], EXIT_NO_URL, "scheme not supported", None),
        ("ftp URL", ["check", "ftp://127.0.0.1:1/x.avi"], EXIT_NO_URL, "scheme not supported", None),
        ("unknown command", ["frobnicate", text], EXIT_USAGE, "unknown command", None),
        ("help of an unknown command", ["help", "frobnicate"], EXIT_USAGE, "unknown command", None),
        ("refused port", ["info", "http://127.0.0.1:1/x.avi"], EXIT_NO_URL, "connection refused", None),
        ("libcurl unloadable", ["info", "http://127.0.0.1:1/x.avi"], EXIT_NO_URL, "libcurl missing",
         {"ZV_HTTP_CURL_LIBRARY": os.path.join(work, "no-such-libcurl.so")}),
        ("bad usage", ["info"], EXIT_USAGE, "", None),
        ("bad time", ["seek", text, "soon"], EXIT_USAGE, "soon", None),
        ("no command", [], EXIT_USAGE, "", None),
    ]
    if not network:
        cases = [c for c in cases if c[0] != "refused port"]
    server, port = start_fault_server(work) if network else (None, None)
    if server is not None:
        base = "http://127.0.0.1:%d/" % port
        quick = {"ZV_HTTP_STALL_TIMEOUT_MS": "300", "ZV_HTTP_REQUEST_TIMEOUT_MS": "2000", "no_proxy": "*"}
        cases += [
            ("http 404", ["info", base + "missing.avi"], EXIT_NO_URL, "http status 404", quick),
            ("server stalls", ["info", base + "hang"], EXIT_NO_URL, "timed out", quick),
            ("redirect to file://", ["info", base + "tofile"], EXIT_NO_URL, "redirect refused", quick),
        ]
    elif network:
        fail("the http fault server did not start")
    if os.geteuid() == 0:
        cases.append(("unreadable file", ["info", unreadable], EXIT_NO_FILE, "permission denied", "nobody"))
    else:
        cases.append(("unreadable file", ["info", unreadable], EXIT_NO_FILE, "permission denied", None))
    for name, args, want, message, env in cases:
        if env == "nobody":
            rc, _out, err = run([zvavi] + args, preexec_fn=as_nobody)
        else:
            rc, _out, err = run([zvavi] + args, env=dict(os.environ, **env) if env else None)
        if rc != want:
            fail("%s: exit %d, want %d (%s)" % (name, rc, want, err.strip()))
        elif message and message not in err:
            fail("%s: message %r lacks %r" % (name, err.strip(), message))
        elif want != EXIT_USAGE and len(err.strip().splitlines()) != 1:
            fail("%s: want one line on stderr, got %r" % (name, err))
    os.unlink(fifo)
    if server is not None:
        server.kill()
        server.wait()
    # A URL's user information is never printed.
    rc, _out, err = run([zvavi, "info", "http://user:s3cret@127.0.0.1:1/x.avi"])
    if rc != EXIT_NO_URL or "s3cret" in err or "***@127.0.0.1:1" not in err:
        fail("URL with a password: exit %d, stderr %r" % (rc, err.strip()))
    commands = ("info", "demux", "seek", "iframes", "index", "check", "repair", "map")
    for cmd in commands:
        for args in ([cmd, "--help"], ["help", cmd]):
            rc, out, _err = run([zvavi] + args)
            if rc != 0 or ("Usage: zvavi " + cmd) not in out:
                fail("zvavi %s: exit %d, %r" % (" ".join(args), rc, out[:80]))
    # Help, not the parser's "a subcommand is required".
    for args, want in (([], EXIT_USAGE), (["help"], 0)):
        rc, out, err = run([zvavi] + args)
        listed = out if want == 0 else err
        if rc != want or "required" in out + err or not all(c in listed for c in commands):
            fail("zvavi %s: exit %d, %r" % (" ".join(args), rc, (out + err)[:120]))
    rc, out, _err = run([zvavi, "--version"])
    if rc != 0 or not re.fullmatch(r"zvavi \d+\.\d+\.\d+\n", out):
        fail("zvavi --version: exit %d, %r" % (rc, out))


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus"))
import riffdump  # noqa: E402

EXIT_PROBLEMS = 7
INTACT_EXCLUDES = {"damaged", "truncated", "noidx1", "streamed"}


def check_json(zvavi, path):
    rc, out, err = run([zvavi, "check", "--json", path])
    return rc, (json.loads(out) if out.strip() else None), err


def grown_copy(data, chunks):
    """A copy with the size of a video chunk in the middle grown by 777, and that chunk."""
    c = next(n for n in chunks[len(chunks) // 2:] if n.fourcc == b"00dc" and n.size > 64)
    blob = bytearray(data)
    blob[c.pos + 4:c.pos + 8] = struct.pack("<I", c.size + 777)
    return blob, c


def damaged_copies(corpus, work, for_repair=False):
    """(name, path, problem kinds wanted, extra test) for copies of one intact
    file with one kind of damage each, made with our RIFF dump's positions.
    for_repair leaves out those that repair cannot give back as the original."""
    src = os.path.join(corpus, "ff_mpeg4_mp3cbr.avi")
    data = bytearray(open(src, "rb").read())
    forms = riffdump.parse(data)
    movi = riffdump.movi_lists(forms)[0]
    idx1 = next(riffdump.find_all(forms, b"idx1"))
    chunks = [n for n in movi.children if n.fourcc and n.form is None]
    out = []

    def write(name, blob):
        path = os.path.join(work, name)
        with open(path, "wb") as fh:
            fh.write(blob)
        return path

    def riff_size(blob):
        blob[4:8] = struct.pack("<I", len(blob) - 8)
        return blob

    # Cut at 10, 50 and 90 %: the file, its last chunk when the cut is inside
    # one, and no index.
    for percent in (10, 50, 90):
        cut_at = len(data) * percent // 100
        inside = [c for c in chunks if c.pos + 8 < cut_at < c.pos + 8 + c.size]
        out.append(("cut at %d %%" % percent, write("cut%d.avi" % percent, data[:cut_at]),
                    ["cut"] + ["cut"] * len(inside) + ["index"],
                    lambda j, inside=inside: not inside or j["problems"][1]["pos"] == inside[0].pos))
        if for_repair and percent == 10:
            out.pop()  # its one video frame is the cut chunk: nothing to seek to
    # Sizes never written: the RIFF form's, or the movi list's (the library
    # then reads the list to the end of the file and sees no idx1).
    movi_size_at = movi.pos + 4
    for label, at, value, kinds in (("RIFF size 0", 4, 0, ["sizes"]),
                                    ("RIFF size 0xFFFFFFFF", 4, 0xFFFFFFFF, ["sizes"]),
                                    ("movi size 0", movi_size_at, 0, ["sizes", "index"])):
        blob = bytearray(data)
        blob[at:at + 4] = struct.pack("<I", value)
        out.append((label, write(label.replace(" ", "_") + ".avi", blob), kinds,
                    lambda j: "never written" in j["problems"][0]["text"]))
    # A chunk header overwritten: the walk steps over it, its entry names nothing.
    blob = bytearray(data)
    hit = chunks[len(chunks) // 3]
    blob[hit.pos:hit.pos + 4] = b"\x93\x11\xfe\x02"
    if not for_repair:  # its lost chunk cannot come back byte for byte; the repair table has it
        out.append(("a corrupt chunk header", write("badheader.avi", blob), ["damage", "index"],
                    lambda j: j["damage"][0]["pos"] == hit.pos and j["idx1"]["pointAtNoChunk"] == 1))
    # The idx1 stripped, the RIFF size mended: only the index is missing.
    out.append(("idx1 stripped", write("noidx1.avi", riff_size(bytearray(data[:idx1.pos]))), ["index"], None))
    # Cut inside the idx1: the file is cut, the index holds fewer entries
    # than it announces, and the chunks past them go unnamed.
    half = idx1.data_pos + (idx1.size // 32) * 16
    out.append(("cut inside idx1", write("cutidx1.avi", data[:half]), ["cut", "index"],
                lambda j: j["idx1"]["entries"] == idx1.size // 32 and
                j["idx1"]["unnamedChunks"] == len(chunks) - idx1.size // 32))
    # Every key flag cleared, as avilib-based writers leave them.
    blob = bytearray(data)
    for p in range(idx1.data_pos, idx1.data_pos + idx1.size, 16):
        blob[p + 4:p + 8] = b"\0\0\0\0"
    out.append(("no key flags", write("nokeys.avi", blob), ["index"], lambda j: j["idx1"]["keyFrames"] == 0))
    # One video chunk's size grown by 777, the idx1 kept: the walk finds the
    # chunks it swallowed, and the idx1 gives the chunk its true size.
    blob, grown = grown_copy(data, chunks)
    out.append(("one size grown", write("grown.avi", blob), ["damage", "index"],
                lambda j: j["overlaps"] == [{"pos": grown.pos, "size": grown.size + 777, "room": grown.size +
                                             (grown.size & 1)}] and j["idx1"]["otherSizeEntries"] == 1))
    # One entry moved by 2 bytes: it names nothing and its chunk goes unnamed.
    blob = bytearray(data)
    p = idx1.data_pos + 16 * 10
    blob[p + 8:p + 12] = struct.pack("<I", struct.unpack_from("<I", blob, p + 8)[0] + 2)
    out.append(("one entry off", write("entryoff.avi", blob), ["index", "index"],
                lambda j: j["idx1"]["pointAtNoChunk"] == 1 and j["idx1"]["unnamedChunks"] == 1))
    return out


def ffprobe_lead_lag(path):
    """Audio's largest lead and lag (ms) over video in file order, from
    ffprobe's packet times, while both streams still have packets."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=stream_index,dts_time,duration_time,pos",
                          "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    packets = sorted((int(p), int(s), float(t) + (float(d) if d != "N/A" else 0))
                     for s, t, d, p in (l.split(",")[:4] for l in out.split()) if "N/A" not in (t, p) and s in "01")
    left = {0: sum(1 for p in packets if p[1] == 0), 1: sum(1 for p in packets if p[1] == 1)}
    end, lead, lag = {0: 0.0, 1: 0.0}, 0.0, 0.0
    for _pos, s, e in packets:
        if not left[0] or not left[1]:
            break
        end[s] = e
        left[s] -= 1
        lead, lag = max(lead, end[1] - end[0]), max(lag, end[0] - end[1])
    return lead * 1000, lag * 1000


def check_health(zvavi, corpus, work, files):
    """check finds exactly the damage that was made, and nothing on intact files."""
    for f in files:
        if "big" in f["tags"]:
            continue
        path = os.path.join(corpus, f["name"])
        rc, j, err = check_json(zvavi, path)
        if not INTACT_EXCLUDES & set(f["tags"]):
            if rc != 0 or not j["healthy"]:
                fail("%s: check on an intact file: exit %d, %s" % (f["name"], rc, j and j["problems"]))
            # Only a file muxed with a long audio preload plays less well.
            if bool(j and j["warnings"]) != ("noninterleaved" in f["tags"]):
                fail("%s: check warnings %s" % (f["name"], j and j["warnings"]))
        elif rc != EXIT_PROBLEMS:
            fail("%s: check on a damaged file: exit %d (%s)" % (f["name"], rc, err.strip()))
        if "damaged" in f["tags"]:
            gaps = [(n.pos, n.size) for top in riffdump.parse(open(path, "rb").read())
                    for n in top.walk() if n.fourcc is None]
            got = [(d["pos"], d["size"]) for d in j["damage"]]
            if got != gaps:
                fail("%s: damage %s, riffdump's gaps %s" % (f["name"], got, gaps))
    # Lead and lag are the packet times', as ffprobe's give them (also for
    # VBR audio, whose chunks are frames, not bytes of a rate).
    for f in files:
        if "big" in f["tags"] or "vbr" not in f["tags"] and "noninterleaved" not in f["tags"]:
            continue
        path = os.path.join(corpus, f["name"])
        _rc, j, _err = check_json(zvavi, path)
        lead, lag = ffprobe_lead_lag(path)
        got = j["interleave"][0] if j and j["interleave"] else {}
        if abs(got.get("audioLeadMs", -99) - lead) > 5 or abs(got.get("audioLagMs", -99) - lag) > 5:
            fail("%s: lead/lag %s ms, ffprobe's packets %.0f/%.0f" % (f["name"], got, lead, lag))
    copies = damaged_copies(corpus, work)
    for name, path, kinds, extra in copies:
        rc, j, err = check_json(zvavi, path)
        got = [p["kind"] for p in j["problems"]] if j else None
        if rc != EXIT_PROBLEMS or got != kinds or (extra and not extra(j)):
            fail("check, %s: exit %d, problems %s, want %s" % (name, rc, j and j["problems"], kinds))
        _rc, out, _err = run([zvavi, "check", path])
        if "%d problem%s:" % (len(kinds), "" if len(kinds) == 1 else "s") not in out.splitlines():
            fail("check, %s: no count line for %d problems in %r" % (name, len(kinds), out))
    # "Cut short", one rule for info and check: the idx1 ends before the
    # movi data's last stream chunk. JUNK after that chunk is no cut, nor is
    # a last entry that gives its chunk fewer bytes (a size fault of its own).
    src = os.path.join(corpus, "ff_mpeg4_mp3cbr.avi")
    data = bytearray(open(src, "rb").read())
    forms = riffdump.parse(data)
    movi = riffdump.movi_lists(forms)[0]
    idx1 = next(riffdump.find_all(forms, b"idx1"))
    junk = b"JUNK" + struct.pack("<I", 56) + bytes(56)
    tail = bytearray(data[:idx1.pos] + junk + data[idx1.pos:])
    tail[movi.pos + 4:movi.pos + 8] = struct.pack("<I", movi.size + len(junk))
    tail[4:8] = struct.pack("<I", len(tail) - 8)
    short = bytearray(data)
    last = idx1.data_pos + idx1.size - 16
    short[last + 12:last + 16] = struct.pack("<I", struct.unpack_from("<I", short, last + 12)[0] - 40)
    few = bytearray(data)
    few[idx1.pos + 4:idx1.pos + 8] = struct.pack("<I", idx1.size - 16 * 8)
    few[4:8] = struct.pack("<I", len(data) - 8 - 16 * 8)
    del few[idx1.data_pos + idx1.size - 16 * 8:idx1.data_pos + idx1.size]
    for label, blob, kinds, cut_short in (("JUNK after the last chunk", tail, [], False),
                                          ("last entry short of its chunk", short, ["index"], False),
                                          ("idx1 without its last 8 entries", few, ["index"], True)):
        path = os.path.join(work, "cutshort-%s.avi" % label.split()[0])
        with open(path, "wb") as fh:
            fh.write(blob)
        rc, j, _err = check_json(zvavi, path)
        got = [p["kind"] for p in j["problems"]] if j else None
        rc2, out, _err = run([zvavi, "info", "--json", path])
        info_cut = json.loads(out)["index"]["cutShort"] if rc2 == 0 else None
        said = bool(j) and any("cut short" in p["text"] for p in j["problems"])
        if got != kinds or info_cut != cut_short or said != cut_short:
            fail("%s: check %s, info cutShort %s, want %s and %s" % (label, j and j["problems"], info_cut, kinds,
                                                                     cut_short))
    # Several files in one run: each file's report, the first failing status.
    intact = os.path.join(corpus, "ff_mpeg4_mp3cbr.avi")
    missing = os.path.join(work, "missing.avi")
    rc, out, err = run([zvavi, "check", "--json", intact, copies[1][1], missing])
    got = json.loads(out) if out.strip() else {}
    if (rc != EXIT_PROBLEMS or got.get("schemaVersion") != 1 or [f.get("healthy") for f in got["files"]] != [True, False, None]
            or got["files"][2] != {"file": missing, "exitStatus": EXIT_NO_FILE} or "file not found" not in err):
        fail("check of three files: exit %d, %s" % (rc, out[:200]))
    rc, out, _err = run([zvavi, "info", intact, copies[1][1]])
    if rc != 0 or [l.split(":")[0] for l in out.splitlines() if " bytes (" in l and l.startswith(work[:1])] != \
            [intact, copies[1][1]] or "\n\n" + copies[1][1] not in out:
        fail("info of two files: exit %d, %r" % (rc, out[:200]))
    check_stray_header(zvavi, corpus, work)
    # Audio muxed 2.5 s ahead of the video.
    path = os.path.join(work, "preload.avi")
    rc, _out, err = run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(corpus, "ff_mpeg4_mp3cbr.avi"),
                         "-c", "copy", "-audio_preload", "2500000", path])
    rc, j, _err = check_json(zvavi, path)
    lead = j["interleave"][0]["audioLeadMs"] if j else None
    if rc != 0 or [w["kind"] for w in j["warnings"]] != ["interleave"] or not 2400 <= lead <= 2600:
        fail("check, audio 2.5 s ahead: exit %d, lead %s, %s" % (rc, lead, j and j["warnings"]))


def dv_type1_avi(path, frames):
    """A type-1 DV file: one "iavs" stream whose "00__" chunks hold video and
    audio together, with an idx1 naming them."""
    def chunk(cid, payload):
        return cid + struct.pack("<I", len(payload)) + payload

    def lst(kind, body):
        return b"LIST" + struct.pack("<I", 4 + len(body)) + kind + body
    frame = bytes([0x1f, 0x07, 0x00, 0x3f]) + bytes(144000 - 4)
    avih = struct.pack("<14I", 33367, 3600000, 0, 0x10, frames, 0, 1, 0, 720, 480, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"iavs", b"dvsd", 0, 0, 0, 0, 1001, 30000, 0, frames, 144000,
                       0xFFFFFFFF, 0, 0, 0, 720, 480)
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", bytes(32))))
    movi = b"movi" + chunk(b"00__", frame) * frames
    entries = b"".join(struct.pack("<4sIII", b"00__", 0x10, 4 + i * (len(frame) + 8), len(frame))
                       for i in range(frames))
    body = b"AVI " + hdrl + b"LIST" + struct.pack("<I", len(movi)) + movi + chunk(b"idx1", entries)
    with open(path, "wb") as fh:
        fh.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def check_health_beyond_corpus(zvavi, work, maker):
    """Healthy files the corpus lacks give no problem: a type-1 DV file, and
    OpenDML files whose idx1 is of no use to the seeks (no key flags, as
    MATLAB writes it; naming fewer chunks, as cameras do). A zeroed MiB in a
    larger file is its damage and the entries that pointed into it."""
    healthy = []
    dv = os.path.join(work, "dv-type1.avi")
    dv_type1_avi(dv, 6)
    healthy.append(("type-1 DV", dv))
    if maker:
        odml = os.path.join(work, "odml-health.avi")
        if run([maker, odml, "--odml"])[0] != 0:
            fail("zvavi-make-sample --odml failed")
            return
        data = bytearray(open(odml, "rb").read())
        idx1 = next(n for top in riffdump.parse(data) for n in top.walk() if n.fourcc == b"idx1")
        blob = bytearray(data)
        for p in range(idx1.data_pos, idx1.data_pos + idx1.size, 16):
            blob[p + 4:p + 8] = b"\0\0\0\0"
        path = os.path.join(work, "odml-idx1-nokeys.avi")
        open(path, "wb").write(blob)
        healthy.append(("OpenDML, idx1 without key flags", path))
        blob = bytearray(data)
        half = idx1.size // 32 * 16
        blob[idx1.pos + 4:idx1.pos + 8] = struct.pack("<I", half)
        blob[idx1.data_pos + half:idx1.data_pos + idx1.size] = b"JUNK" + struct.pack("<I", idx1.size - half - 8) + \
            bytes(idx1.size - half - 8)
        path = os.path.join(work, "odml-idx1-half.avi")
        open(path, "wb").write(blob)
        healthy.append(("OpenDML, idx1 naming half the first form", path))
    for label, path in healthy:
        rc, j, err = check_json(zvavi, path)
        if rc != 0 or not j or j["problems"]:
            fail("check, %s: exit %d, %s" % (label, rc, j["problems"] if j else err.strip()))
    src = os.path.join(work, "health-big.avi")
    if run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
            "sine", "-t", "8", "-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le", src])[0] != 0:
        fail("ffmpeg could not make the larger file")
        return
    data = bytearray(open(src, "rb").read())
    start = len(data) // 3
    data[start:start + (1 << 20)] = bytes(1 << 20)
    zeroed = os.path.join(work, "zeroed-mib.avi")
    open(zeroed, "wb").write(data)
    rc, j, _err = check_json(zvavi, zeroed)
    # The zeros, then what is left of the chunk they ended in.
    kinds = [p["kind"] for p in j["problems"]] if j else None
    gaps = j["damage"] if j else []
    if rc != EXIT_PROBLEMS or kinds != ["damage"] * len(gaps) + ["index"] or not gaps or \
            gaps[0]["reason"] != "zero bytes" or \
            not all(start <= g["pos"] and g["pos"] + g["size"] <= start + (1 << 20) + 65536 for g in gaps):
        fail("check, a zeroed MiB at %d: exit %d, %s" % (start, rc, j and j["problems"]))


def check_stray_header(zvavi, corpus, work):
    """A video chunk's header overwritten, and in its data a header of an
    undeclared kind ("00UU") with a size far past the end, as MP3 padding
    holds them: check names the one damaged stretch (with its reason) and the
    one index entry that points at it, and repair keeps every other chunk,
    where the inspector's own walk took the stray header for a cut last chunk
    and lost the rest of the file."""
    src = os.path.join(corpus, "ff_mpeg4_mp3cbr.avi")
    data = bytearray(open(src, "rb").read())
    movi = riffdump.movi_lists(riffdump.parse(data))[0]
    chunks = [n for n in movi.children if n.fourcc and n.form is None]
    c = next(n for n in chunks[len(chunks) // 3:] if n.fourcc == b"00dc" and n.size > 64)
    data[c.pos:c.pos + 8] = b"DAMAGED!"
    data[c.pos + 20:c.pos + 28] = b"00UU" + struct.pack("<I", 0x7FFF0000)
    path = os.path.join(work, "stray.avi")
    with open(path, "wb") as fh:
        fh.write(data)
    rc, j, err = check_json(zvavi, path)
    got = [(p["kind"], p["pos"]) for p in j["problems"]] if j else None
    if rc != EXIT_PROBLEMS or got != [("damage", c.pos), ("index", c.pos)] or j["idx1"]["pointAtNoChunk"] != 1 \
            or [d["reason"] for d in j["damage"]] != ["no chunk header"]:
        fail("check, stray header in a damaged chunk: exit %d, %s (%s)" % (rc, j and j["problems"], err.strip()))
    out = os.path.join(work, "stray-repaired.avi")
    rc, _o, err = run([zvavi, "repair", "--force", path, out])
    want = [p for p in ffprobe_packets(src) if p[3] != "0"]
    got = ffprobe_packets(out) if rc == 0 else []
    if rc != 0 or len(got) != len(want) - 1:
        fail("repair, stray header in a damaged chunk: exit %d (%s), %d packets, want %d" %
             (rc, err.strip(), len(got), len(want) - 1))


def ffprobe_packets(path):
    """(stream, pts, dts, size, key) of every packet ffprobe reads, position aside."""
    rc, out, err = run(["ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts,dts,size,flags",
                        "-of", "csv=p=0", path])
    if rc != 0:
        return None
    return [tuple(line.split(",")) for line in out.splitlines() if line]


def gst_each_buffer(path, work, visit):
    """Calls visit(sink, file, timestamp ns, duration ns) for every buffer
    GStreamer's avidemux hands out ("v" or "a"): each is written to a file of
    its own and announced on the bus, which loses nothing. False when the
    pipeline fails."""
    out_dir = os.path.join(work, "gst-buffers")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    sinks = []
    for pad, name in (("video_0", "v"), ("audio_0", "a")):
        sinks += ["d." + pad, "!", "queue", "!", "multifilesink", "name=" + name, "sync=false",
                  "post-messages=true", "location=%s/%s%%06d" % (out_dir, name)]
    rc, out, _err = run(["gst-launch-1.0", "-m", "filesrc", "location=" + path, "!", "avidemux", "name=d"] + sinks)
    if rc == 0:
        for m in re.finditer(r"filename=\(string\)([^,]+), index=\(int\)\d+, timestamp=\(guint64\)(\d+),"
                             r".*?duration=\(guint64\)(\d+)", out):
            visit(os.path.basename(m.group(1))[0], m.group(1), int(m.group(2)), int(m.group(3)))
    shutil.rmtree(out_dir, ignore_errors=True)
    return rc == 0


def gst_buffers(path, work):
    """(sink, timestamp, duration, data digest) of every buffer GStreamer's
    avidemux hands out, in order per stream."""
    got = []

    def visit(sink, name, ts, dur):
        with open(name, "rb") as fh:
            got.append((sink, str(ts), str(dur), hashlib.sha1(fh.read()).hexdigest()))
    if not gst_each_buffer(path, work, visit):
        return None
    return [b for k in "va" for b in got if b[0] == k]


def seeks_land_on_key_frames(path, times):
    """The first video packet ffprobe reads after a seek to each time is a key frame."""
    for t in times:
        rc, out, _err = run(["ffprobe", "-v", "error", "-read_intervals", "%s%%+#1" % t, "-select_streams", "v",
                             "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", path])
        first = out.splitlines()[0] if rc == 0 and out.strip() else ""
        if "K" not in first.split(",")[-1]:
            return "seek to %s: first packet %r" % (t, first)
    return None


def check_repair(zvavi, corpus, work):
    """repair writes what players read as the original; it refuses what it cannot mend."""
    original = os.path.join(corpus, "ff_mpeg4_bframes_mp3cbr.avi")
    # The copy with garbage between chunks: the damage goes, the rest is
    # the original, byte for byte (ffmpeg's layout, idx1 and flags).
    out = os.path.join(work, "repaired_garbage.avi")
    rc, _o, err = run([zvavi, "repair", "--force", os.path.join(corpus, "ff_garbage.avi"), out])
    if rc != 0:
        fail("repair ff_garbage.avi: exit %d: %s" % (rc, err.strip()))
    else:
        if open(out, "rb").read() != open(original, "rb").read():
            fail("repair ff_garbage.avi: not the file it was made from")
        if ffprobe_packets(out) != ffprobe_packets(original):
            fail("repair ff_garbage.avi: ffprobe's packets differ from the original's")
        want = gst_buffers(original, work)
        if not want or gst_buffers(out, work) != want:
            fail("repair ff_garbage.avi: GStreamer's buffers differ from the original's")
        why = seeks_land_on_key_frames(out, (0.5, 1.3, 2.2))
        if why:
            fail("repair ff_garbage.avi: " + why)
        rc, _o, _e = run([zvavi, "check", out])
        if rc != 0:
            fail("repair ff_garbage.avi: check finds problems in the repaired copy")
    # A zeroed stretch of a quarter of the movi data, the idx1 kept: no
    # packet that ffprobe still reads of the damaged copy is lost.
    src = os.path.join(corpus, "ff_mpeg4_mp3cbr.avi")
    data = bytearray(open(src, "rb").read())
    movi = riffdump.movi_lists(riffdump.parse(data))[0]
    mid = movi.pos + movi.size // 2
    data[mid:mid + movi.size // 4] = bytes(movi.size // 4)
    path = os.path.join(work, "zeroed.avi")
    with open(path, "wb") as fh:
        fh.write(data)
    out = os.path.join(work, "zeroed-repaired.avi")
    rc, _o, err = run([zvavi, "repair", "--force", path, out])
    kept, got = ffprobe_packets(path) or [], (ffprobe_packets(out) or []) if rc == 0 else []
    for stream in ("0", "1"):
        want_n = len([p for p in kept if p[0] == stream and p[3] != "0"])
        got_n = len([p for p in got if p[0] == stream and p[3] != "0"])
        if rc != 0 or got_n < want_n:
            fail("repair, a zeroed stretch: exit %d (%s), stream %s: %d packets, ffprobe reads %d of the damaged copy"
                 % (rc, err.strip(), stream, got_n, want_n))
    if rc == 0 and run([zvavi, "check", out])[0] != 0:
        fail("repair, a zeroed stretch: check finds problems in the repaired copy")
    # Never over the input, also not through another name for it.
    alias = os.path.join(work, "alias.avi")
    if os.path.lexists(alias):
        os.remove(alias)
    os.symlink(original, alias)
    before = open(original, "rb").read()
    for target in (original, alias):
        rc, _o, err = run([zvavi, "repair", original, target])
        if rc != 6 or "write over the input" not in err or open(original, "rb").read() != before:
            fail("repair onto its input (%s): exit %d, %r" % (target, rc, err.strip()))


def check_map(zvavi, corpus, work, files):
    """map writes well-formed SVG that librsvg renders, with the damage and
    the missing bytes drawn."""
    for f in files:
        if "big" in f["tags"]:
            continue
        svg = os.path.join(work, f["name"] + ".svg")
        rc, _out, err = run([zvavi, "map", os.path.join(corpus, f["name"]), "-o", svg])
        if rc != 0:
            fail("%s: map exit %d: %s" % (f["name"], rc, err.strip()))
            continue
        try:
            root = ElementTree.parse(svg).getroot()
        except ElementTree.ParseError as e:
            fail("%s: map is not well-formed XML: %s" % (f["name"], e))
            continue
        png = svg + ".png"
        rc, _out, err = run(["rsvg-convert", svg, "-o", png])
        if rc != 0 or open(png, "rb").read(8) != b"\x89PNG\r\n\x1a\n":
            fail("%s: rsvg-convert: exit %d: %s" % (f["name"], rc, err.strip()))
        # Chromium too, for the files with damage or missing bytes drawn.
        why = chromium_renders(svg, work) if {"damaged", "truncated"} & set(f["tags"]) else ""
        if why:
            fail("%s: map: %s" % (f["name"], why))
        titles = [t.text for t in root.iter("{http://www.w3.org/2000/svg}title")]
        damaged = [t for t in titles if "damaged bytes" in t]
        missing = [t for t in titles if t.startswith("declared but not in the file")]
        if len(damaged) != (3 if "damaged" in f["tags"] else 0):
            fail("%s: map draws %d damaged spans" % (f["name"], len(damaged)))
        if bool(missing) != bool({"truncated", "streamed"} & set(f["tags"])):
            fail("%s: map draws missing bytes: %s" % (f["name"], missing))


def many_chunk_avi(path, pairs):
    """An AVI of pairs video frames (1000 per second, all key frames) and as
    many audio chunks of a millisecond each, with an idx1 naming them all."""
    def chunk(cid, payload):
        return cid + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")

    def lst(kind, body):
        return b"LIST" + struct.pack("<I", 4 + len(body)) + kind + body

    def strh(kind, handler, scale, rate, length, sample):
        return struct.pack("<4s4sIHHIIIIIIIIhhhh", kind, handler, 0, 0, 0, 0, scale, rate, 0, length, 0, 0xFFFFFFFF,
                           sample, 0, 0, 16, 16)
    avih = struct.pack("<14I", 1000, 0, 0, 0x10, pairs, 0, 2, 0, 16, 16, 0, 0, 0, 0)
    vstrf = struct.pack("<IiiHH4sIiiII", 40, 16, 16, 1, 24, b"MJPG", 8, 0, 0, 0, 0)
    astrf = struct.pack("<HHIIHHH", 1, 1, 4000, 4000, 1, 8, 0)
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh(b"vids", b"MJPG", 1, 1000, pairs, 0))
                                                     + chunk(b"strf", vstrf))
               + lst(b"strl", chunk(b"strh", strh(b"auds", b"\0\0\0\0", 1, 4000, 4 * pairs, 1)) + chunk(b"strf", astrf)))
    video, audio = chunk(b"00dc", b"\xff\xd8\0\0\0\0\xff\xd9"), chunk(b"01wb", b"\x80" * 4)
    movi = b"movi" + (video + audio) * pairs
    entries = bytearray()
    pos = 4
    for _ in range(pairs):
        entries += struct.pack("<4sIII", b"00dc", 0x10, pos, 8)
        entries += struct.pack("<4sIII", b"01wb", 0, pos + len(video), 4)
        pos += len(video) + len(audio)
    body = b"AVI " + hdrl + b"LIST" + struct.pack("<I", len(movi)) + movi + chunk(b"idx1", bytes(entries))
    with open(path, "wb") as fh:
        fh.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def chromium_renders(svg, work):
    """"" when Chromium headless loads the SVG without a parse error and draws
    it; else why not. Without Chromium installed, says so once and passes."""
    browser = shutil.which("chromium")
    if browser is None:
        if not getattr(chromium_renders, "told", False):
            print("chromium not installed (scripts/deps.sh check installs it): "
                  "maps were rendered with rsvg-convert only")
            chromium_renders.told = True
        return ""
    args = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + os.path.join(work, "chromium")]
    url = "file://" + os.path.abspath(svg)
    dom = subprocess.run(args + ["--dump-dom", url], capture_output=True, text=True, timeout=120).stdout
    if "parsererror" in dom or "<svg" not in dom:
        return "Chromium finds no well-formed SVG: %r" % dom[:200]
    png = svg + ".chromium.png"
    shot = subprocess.run(args + ["--window-size=1300,900", "--screenshot=" + png, url], capture_output=True,
                          text=True, timeout=120)
    if shot.returncode != 0 or not os.path.exists(png) or os.path.getsize(png) < 1000:
        return "Chromium drew no picture (exit %d)" % shot.returncode
    return ""


def peak_kib(args):
    """The exit status and peak resident size (KiB) of one run. A child's
    peak starts at its parent's size when forked, so a fresh interpreter
    forks it, not this one (grown by the files it built)."""
    code = ("import os, sys\n"
            "pid = os.fork()\n"
            "if pid == 0:\n"
            "    null = os.open(os.devnull, os.O_RDWR)\n"
            "    os.dup2(null, 1)\n"
            "    os.dup2(null, 2)\n"
            "    os.execv(sys.argv[1], sys.argv[1:])\n"
            "_pid, status, usage = os.wait4(pid, 0)\n"
            "print(os.waitstatus_to_exitcode(status), usage.ru_maxrss)\n")
    out = subprocess.run([sys.executable, "-c", code] + args, capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1])


def check_map_bounds(zvavi, corpus, work):
    """The map of a million chunks stays small, renders and is drawn in
    memory that does not grow with the chunks (beyond the library's
    key-frame table); the time ticks of a file cut in half sit at the
    positions of the frames they name."""
    big = os.path.join(work, "million.avi")
    many_chunk_avi(big, 500000)
    small = os.path.join(work, "ten.avi")
    many_chunk_avi(small, 10)
    svg = big + ".svg"
    rc, peak = peak_kib([zvavi, "map", big, "-o", svg])
    rc_small, base = peak_kib([zvavi, "map", small, "-o", small + ".svg"])
    # Every chunk kept took some 100 MB here; the key-frame table is 8 MB.
    if rc == 0 and rc_small == 0 and peak - base > 32 * 1024:
        fail("million: map peaks at %d KiB, %d KiB above a file of 20 chunks" % (peak, peak - base))
    os.remove(small)
    if rc != 0:
        fail("million: map exit %d: %s" % (rc, err.strip()))
    else:
        size = os.path.getsize(svg)
        try:
            root = ElementTree.parse(svg).getroot()
        except ElementTree.ParseError as e:
            fail("million: map is not well-formed XML: %s" % e)
            root = None
        if size > 5 * 1000 * 1000:
            fail("million: map is %d bytes" % size)
        rc, _out, err = run(["rsvg-convert", svg, "-o", svg + ".png"])
        if rc != 0:
            fail("million: rsvg-convert exit %d: %s" % (rc, err.strip()))
        why = chromium_renders(svg, work)
        if why:
            fail("million: " + why)
        if root is not None:
            titles = [t.text or "" for t in root.iter("{http://www.w3.org/2000/svg}title")]
            # The merged columns still say what they hold.
            if not any("video chunks" in t and "pixel" in t for t in titles):
                fail("million: no merged video column in %r" % titles[:10])
            # The idx1 is shown in the RIFF band, not as a movi chunk.
            subtitle = [t.text or "" for t in root.iter("{http://www.w3.org/2000/svg}text")][1]
            idx1 = [t for t in titles if t.startswith("idx1 at")]
            if "1000000 movi chunks" not in subtitle or len(idx1) != 1:
                fail("million: subtitle %r, idx1 drawn %r" % (subtitle, idx1))
    os.remove(big)

    src = os.path.join(corpus, "ff_mpeg4_mp3cbr.avi")
    data = open(src, "rb").read()
    cut = os.path.join(work, "map-cut50.avi")
    with open(cut, "wb") as fh:
        fh.write(data[:len(data) // 2])
    svg = cut + ".svg"
    rc, _out, err = run([zvavi, "map", cut, "-o", svg])
    if rc != 0:
        fail("cut at 50 %%: map exit %d: %s" % (rc, err.strip()))
        return
    root = ElementTree.parse(svg).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    ticks = []
    for line in root.iter(ns + "line"):
        t = line.find(ns + "title")
        m = re.match(r"time ([0-9.]+) s at byte (\d+)$", t.text or "") if t is not None else None
        if m:
            ticks.append((float(m.group(1)), int(m.group(2)), float(line.get("x1"))))
    hatch = [float(r.get("x")) for r in root.iter(ns + "rect")
             if (r.findtext(ns + "title") or "").startswith("declared but not in the file")]
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,pos",
                          "-of", "csv=p=0", cut], capture_output=True, text=True).stdout
    packets = [(float(t), int(p)) for t, p in (l.split(",")[:2] for l in out.split()) if t != "N/A"]
    if len(ticks) < 3 or not packets or not hatch:
        fail("cut at 50 %%: ticks %r, packets %d, hatch %r" % (ticks, len(packets), hatch))
        return
    for t, pos, _x in ticks:
        # ffprobe gives the payload's position, the map the chunk header's.
        near = min(packets, key=lambda p: abs(p[0] - t))
        if abs(near[0] - t) > 0.05 or near[1] != pos + 8:
            fail("cut at 50 %%: tick %g s at byte %d, ffprobe's frame at %g s is at %d" % (t, pos, near[0], near[1]))
    xs = [x for _t, _p, x in ticks]
    if xs != sorted(xs) or xs[-1] > hatch[0] or ticks[-1][0] < packets[-1][0] - 0.3:
        fail("cut at 50 %%: ticks %r against the missing bytes at x=%g" % (ticks, hatch[0]))


def check_opendml(zvavi, work, maker):
    """check over the OpenDML sample (three RIFF forms, idx1 for the first
    only) and a copy that lost a standard index."""
    if not maker:
        return
    path = os.path.join(work, "odml-check.avi")
    if run([maker, path, "--odml"])[0] != 0:
        fail("zvavi-make-sample --odml failed")
        return
    rc, j, _err = check_json(zvavi, path)
    if rc != 0 or not j["opendml"] or j["opendml"]["standardIndexes"] != 6:
        fail("check on the OpenDML sample: exit %d, %s" % (rc, j and (j["opendml"], j["problems"])))
    data = bytearray(open(path, "rb").read())
    ix = next(n for top in riffdump.parse(data) for n in top.walk() if n.fourcc and n.fourcc[:2] == b"ix")
    data[ix.pos:ix.pos + 4] = b"JUNK"
    lost = os.path.join(work, "odml-lost-ix.avi")
    with open(lost, "wb") as fh:
        fh.write(data)
    rc, j, _err = check_json(zvavi, lost)
    kinds = [p["kind"] for p in j["problems"]] if j else None
    if rc != EXIT_PROBLEMS or kinds != ["index", "opendml"] or j["opendml"]["missingStandardIndexes"] != 1:
        fail("check, OpenDML copy without one standard index: exit %d, %s" % (rc, j and j["problems"]))
    # Its repair reads as the file itself, and is healthy.
    out = os.path.join(work, "odml-repaired.avi")
    rc, _out, err = run([zvavi, "repair", "--force", path, out])
    if rc != 0 or ffprobe_packets(out) != ffprobe_packets(path) or run([zvavi, "check", out])[0] != 0:
        fail("repair of an intact OpenDML file: exit %d, %r, not read as the file itself" % (rc, err.strip()))


def check_repair_recovered(zvavi, corpus, work):
    """repair of copies whose index is missing, cut, off or without key
    flags: the index recovered from the movi data gives the original's
    entries and key flags. A copy with every chunk whole comes out as the
    original byte for byte; a cut one as the original up to the cut, for
    our RIFF dump, ffprobe and GStreamer, and its seeks land on key frames."""
    def entries(path):
        data = open(path, "rb").read()
        idx = next(riffdump.find_all(riffdump.parse(data), b"idx1"), None)
        return riffdump.idx1_entries(data, idx) if idx else []

    originals = {"ff_mpeg4_mp3cbr.avi": os.path.join(corpus, "ff_mpeg4_mp3cbr.avi"),
                 "ff_mpeg4_bframes_mp3cbr.avi": os.path.join(corpus, "ff_mpeg4_bframes_mp3cbr.avi")}
    cases = [(name, path, originals["ff_mpeg4_mp3cbr.avi"]) for name, path, _k, _x in damaged_copies(corpus, work, True)]
    cases += [("ff_cut_noidx1.avi", os.path.join(corpus, "ff_cut_noidx1.avi"), originals["ff_mpeg4_mp3cbr.avi"]),
              ("ff_truncated.avi", os.path.join(corpus, "ff_truncated.avi"), originals["ff_mpeg4_bframes_mp3cbr.avi"])]
    for name, path, original in cases:
        out = os.path.join(work, "repaired-" + os.path.basename(path))
        rc, _o, err = run([zvavi, "repair", "--force", path, out])
        if rc != 0:
            fail("repair, %s: exit %d: %s" % (name, rc, err.strip()))
            continue
        want_bytes = open(original, "rb").read()
        got_bytes = open(out, "rb").read()
        data = open(path, "rb").read()
        cut = len(data) < len(want_bytes) and data == want_bytes[:len(data)] and \
            len(data) <= next(riffdump.find_all(riffdump.parse(want_bytes), b"idx1")).pos
        if not cut:
            if got_bytes != want_bytes:
                fail("repair, %s: not the original byte for byte" % name)
            continue
        # Every whole chunk before the cut, and the cut one with the bytes
        # that are there: the original's entries, the last one shorter.
        got, want = entries(out), entries(original)
        if not got or got[:-1] != want[:len(got) - 1] or got[-1][:3] != want[len(got) - 1][:3] or \
                got[-1][3] > want[len(got) - 1][3]:
            fail("repair, %s: idx1 is not the original's first %d entries" % (name, len(got)))
        movi = riffdump.movi_lists(riffdump.parse(want_bytes))[0]
        begun = [n for n in movi.children if n.fourcc and n.form is None and n.pos + 8 < len(data)]
        if len(got) != len(begun):
            fail("repair, %s: %d entries, %d chunks begun before the cut" % (name, len(got), len(begun)))
        packets, all_packets = ffprobe_packets(out), ffprobe_packets(original)
        if not packets or packets[:-1] != all_packets[:len(packets) - 1]:
            fail("repair, %s: ffprobe's packets are not the original's first ones" % name)
        bufs, all_bufs = gst_buffers(out, work), gst_buffers(original, work)
        for sink in "va":
            mine = [b for b in bufs or [] if b[0] == sink]
            theirs = [b for b in all_bufs or [] if b[0] == sink]
            if not mine or mine[:-1] != theirs[:len(mine) - 1]:
                fail("repair, %s: GStreamer's %s buffers are not the original's first ones" % (name, sink))
        why = seeks_land_on_key_frames(out, (0.3, 0.9, 1.5))
        if why:
            fail("repair, %s: %s" % (name, why))
    # A recording piped out of ffmpeg: sizes never written, no index. Its
    # repair is healthy and seeks to key frames.
    out = os.path.join(work, "repaired-piped.avi")
    rc, _o, err = run([zvavi, "repair", "--force", os.path.join(corpus, "ff_piped_noidx1.avi"), out])
    if rc != 0 or run([zvavi, "check", out])[0] != 0 or seeks_land_on_key_frames(out, (0.5, 1.5)):
        fail("repair, ff_piped_noidx1.avi: exit %d (%s), then check or seeks fail" % (rc, err.strip()))



def repair_damages(data, multi):
    """(name, damaged bytes) for one source: the damage real files carry."""
    forms = riffdump.parse(data)
    movis = riffdump.movi_lists(forms)
    last = movis[-1]
    chunks = [n for n in last.children if n.fourcc and n.form is None and n.fourcc[2:] in (b"dc", b"wb")]
    out = [("cut at %d %%" % pct, data[:len(data) * pct // 100]) for pct in (10, 50, 90)]
    if multi:
        out.append(("second form cut", data[:forms[1].pos + forms[1].size // 2]))
    for name, size in (("sizes 0", 0), ("sizes 0xFFFFFFFF", 0xFFFFFFFF)):
        blob = bytearray(data)
        for n in list(forms) + movis:
            blob[n.pos + 4:n.pos + 8] = struct.pack("<I", size)
        out.append((name, blob))
    # The chunk index gone, the super indexes kept: they name what is JUNK.
    blob = bytearray(data)
    for top in forms:
        for n in top.walk():
            if n.fourcc == b"idx1" or (n.fourcc and n.fourcc[:2] == b"ix"):
                blob[n.pos:n.pos + 4] = b"JUNK"
    out.append(("index stripped", blob))
    blob = bytearray(data)
    for top in forms:
        for n in top.walk():
            if n.fourcc == b"idx1":
                for p in range(n.data_pos, n.data_pos + n.size - 15, 16):
                    blob[p + 4:p + 8] = bytes(4)
            elif n.fourcc and n.fourcc[:2] == b"ix":
                ix = riffdump.OdmlIndex(data, n)
                for i in range(len(ix.entries)):
                    p = n.data_pos + 24 + 8 * i + 4
                    blob[p + 3] |= 0x80
    out.append(("key flags cleared", blob))
    # A MiB zeroed from 40 % on: in the multi-RIFF file over a form's header.
    blob = bytearray(data)
    at = len(data) * 4 // 10
    blob[at:at + (1 << 20)] = bytes(1 << 20)
    out.append(("a zeroed MiB", blob))
    blob = bytearray(data)
    c = chunks[len(chunks) // 2]
    blob[c.pos:c.pos + 8] = b"\x13\x37XY\xfe\xff\xff\x7f"
    out.append(("a corrupt chunk header", blob))
    return out


def peers_read(zvavi, path, work, gst=True):
    """Per reader (ffprobe, GStreamer, the library) and stream: the bytes of
    every packet it reads and the end of the last, in seconds. Muxers cut
    audio into packets differently: counts would not compare."""
    got = {}

    def add(key, size, end):
        n, t = got.get(key, (0, 0.0))
        got[key] = (n + size, max(t, end))

    rc, out, _err = run(["ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time,size",
                         "-of", "csv=p=0", path])
    for line in out.splitlines() if rc == 0 else []:
        stream, pts, dur, size = (line.split(",") + ["", "", ""])[:4]
        if pts not in ("", "N/A"):
            add(("ffprobe", stream), int(size), float(pts) + (float(dur) if dur not in ("", "N/A") else 0))
    if gst:
        gst_each_buffer(path, work, lambda sink, name, ts, dur:
                        add(("gstreamer", sink), os.path.getsize(name), (ts + dur) / 1e9))
    rc, out, _err = run([zvavi, "demux", "--packets", "--json", path])
    for p in json.loads(out)["packets"] if rc == 0 else []:
        add(("library", p["stream"]), p["size"], (p["dtsUs"] + p["durationUs"]) / 1e6)
    return got


def seeks_in_peers(zvavi, gst_seek, path):
    """None when ffprobe, GStreamer and the library each land on a key frame
    near each of five times over the whole length: at most 2.5 s before it
    (the key frame before), or a frame after (ffprobe takes the nearest)."""
    rc, out, _err = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=r_frame_rate:format=duration", "-of", "json", path])
    j = json.loads(out) if rc == 0 else {}
    if not j.get("streams"):
        return "ffprobe reads no video"
    num, den = (int(x) for x in j["streams"][0]["r_frame_rate"].split("/"))
    length = float(j["format"]["duration"])
    times = ["%.3f" % (length * (i + 0.5) / 5) for i in range(5)]
    why = seeks_land_on_key_frames(path, times)
    if why:
        return "ffprobe: " + why
    landed = {}
    for t in times:
        rc, out, _err = run(["ffprobe", "-v", "error", "-read_intervals", "%s%%+#1" % t, "-select_streams", "v",
                             "-show_entries", "packet=pts_time", "-of", "csv=p=0", path])
        landed.setdefault("ffprobe", []).append(float(out.split()[0]) if rc == 0 and out.strip() else None)
    if gst_seek:
        rc, out, _err = run([gst_seek, path] + times)
        landed["gstreamer"] = [float(l.split()[1]) if l.split()[1] != "none" else None for l in out.splitlines()]
    rc, out, _err = run([zvavi, "seek", "--json", path] + times)
    seeks = json.loads(out)["seeks"] if rc == 0 else []
    landed["library"] = [s["videoFrame"] * den / num if s.get("status") == "ok" else None for s in seeks]
    for peer, at in landed.items():
        if len(at) != 5 or any(a is None or not float(t) - 2.5 <= a <= float(t) + 0.1 for t, a in zip(times, at)):
            return "%s: seeks to %s land at %s" % (peer, times, at)
    return None


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 24), fb.read(1 << 24)
            if x != y:
                return False
            if not x:
                return True


def check_repair_table(zvavi, work, maker, gst_seek, big):
    """repair of damaged copies of a single-RIFF file (ffmpeg's) and of
    multi-RIFF OpenDML files (the test builder's, ffmpeg's over 1 GiB when
    built): ffprobe, GStreamer and the library read at least what `ffmpeg
    -c copy` keeps of each, to as late a time, and seek over the length."""
    single = os.path.join(work, "repair-single.avi")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi",
         "-i", "sine=frequency=440:sample_rate=22050", "-t", "8", "-c:v", "mpeg4", "-g", "25", "-b:v", "3M",
         "-c:a", "pcm_s16le", single])
    sources = [("single-RIFF", single, False)]
    if maker:
        multi = os.path.join(work, "repair-multi.avi")
        run([maker, multi, "--odml"])
        sources.append(("multi-RIFF", multi, True))
    cases = []
    for label, path, multi in sources:
        data = open(path, "rb").read()
        for name, blob in repair_damages(data, multi):
            damaged = os.path.join(work, "damaged-%s-%s.avi" % (label, re.sub(r"\W+", "_", name)))
            with open(damaged, "wb") as fh:
                fh.write(blob)
            cases.append(("%s, %s" % (label, name), damaged, True))
    # The muxers' captures over 1 GiB, the second form cut: at 99 % of the file.
    for muxer in ("ff", "gst"):
        src = os.path.join(big, muxer + "_odml_avix.avi") if big else ""
        if not os.path.exists(src):
            continue
        damaged = os.path.join(work, "damaged-big-%s.avi" % muxer)
        with open(src, "rb") as i, open(damaged, "wb") as o:
            left = os.path.getsize(src) * 99 // 100
            while left > 0:
                block = i.read(min(left, 1 << 24))
                o.write(block)
                left -= len(block)
        cases.append(("%s over 1 GiB, second form cut" % muxer, damaged, False))
    for name, damaged, small in cases:
        out = damaged[:-4] + "-repaired.avi"
        ref = damaged[:-4] + "-ffmpeg.avi"
        rc, _o, err = run([zvavi, "repair", "--force", damaged, out])
        if rc != 0:
            fail("repair, %s: exit %d: %s" % (name, rc, err.strip()))
            continue
        run(["ffmpeg", "-v", "quiet", "-y", "-i", damaged, "-map", "0", "-c", "copy", ref])
        want = peers_read(zvavi, ref, work, gst=small) if os.path.exists(ref) else {}
        got = peers_read(zvavi, out, work, gst=small)
        short = ["%s stream %s: %s, ffmpeg's copy %s" % (k[0], k[1], got.get(k), w)
                 for k, w in sorted(want.items(), key=str)
                 if got.get(k, (0, 0))[0] < w[0] or got.get(k, (0, 0))[1] < w[1] - 0.001]
        if short or not got:
            fail("repair, %s: reads less than ffmpeg -c copy keeps: %s" % (name, short))
        why = seeks_in_peers(zvavi, gst_seek, out)
        if why:
            fail("repair, %s: %s" % (name, why))
        if run([zvavi, "check", out])[0] != 0:
            fail("repair, %s: check finds problems in the repaired copy" % name)
        for p in (damaged, out, ref) if not small else ():
            if os.path.exists(p):
                os.remove(p)

# Names a file or a URL may carry (bytes: not all are UTF-8), each against
# every output: the terminal, JSON and SVG.
HOSTILE_NAMES = [
    ("invalid UTF-8", b"bad\xff\xfe\xc3(\xed\xa0\x80name"),
    ("ESC, OSC, CSI", b"\x1b]0;owned\x07\x1b]52;c;cm0gLXJm\x07\x1b[2J\x1b[1;31m\xc2\x9b31m\x9b"),
    ("CR and LF", b"x\r\nhealthy: no problems found\r\nzvavi: fake"),
    ("markup", b'x<&"]]>\'<svg onload=1>'),
    ("bidi override", "\u202egpj.exe".encode()),
]

# What a terminal must never be handed: C0 controls but LF, DEL, C1
# controls (raw and as UTF-8), the bidirectional overrides.
TERMINAL_UNSAFE = re.compile(rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]|\xe2\x80[\x8e\x8f\xaa-\xae]|\xe2\x81[\xa6-\xa9]")


def run_bytes(args, **kw):
    p = subprocess.run(args, capture_output=True, timeout=60, **kw)
    return p.returncode, p.stdout, p.stderr


def terminal_fault(data):
    """Why bytes meant for a terminal are unsafe there, or None."""
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        return "not UTF-8: %s" % e
    m = TERMINAL_UNSAFE.search(data)
    return "control byte %r at %d" % (m.group(0), m.start()) if m else None


def hostile_copy(corpus, work, label):
    """ff_mpeg4_mp3cbr.avi remuxed with a stream name and an INFO title of
    the same length as label, then those bytes replaced by label."""
    path = os.path.join(work, "hostile-source.avi")
    placeholder = "N" * len(label)
    rc, _out, err = run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(corpus, "ff_mpeg4_mp3cbr.avi"), "-c", "copy",
                         "-metadata", "title=T" + placeholder[1:], "-metadata:s:v:0", "title=" + placeholder, path])
    if rc != 0:
        fail("ffmpeg for the hostile copy: " + err.strip())
        return None
    data = open(path, "rb").read()
    return data.replace(placeholder.encode(), label).replace(b"T" + placeholder[1:].encode(), label)


def check_hostile_names(zvavi, corpus, work):
    """Stream names, INFO tags and file names from the table above: every
    text output (stdout and stderr) holds no control character and no
    byte that is not UTF-8 and has the lines a plain name gives, every JSON
    output parses, every SVG is well-formed, and the input is unchanged."""
    base = os.path.join(work, "hostile")
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(base)
    bbase = base.encode()
    # "@" stands for the file's path, "@.svg" for the path and a suffix.
    commands = [["info", "@"], ["info", "--json", "@"], ["check", "@"], ["check", "--json", "@"],
                ["seek", "--json", "@", "1"], ["seek", "@", "1"], ["iframes", "--json", "@"], ["index", "--json", "@"],
                ["demux", "--json", "@"], ["demux", "--packets", "--json", "--stream", "0", "@"],
                ["map", "@", "-o", "@.svg"], ["repair", "@", "@.fixed"], ["info", "@.missing"],
                ["check", "--json", "@", "@.missing"], ["iframes", "@", "@.extra"]]

    def outputs(path):
        got = []
        for args in commands:
            argv = [path + a[1:].encode() if a.startswith("@") else a.encode() for a in args]
            rc, out, err = run_bytes([zvavi.encode()] + argv)
            got.append((args, rc, out, err))
        return got

    plain = os.path.join(bbase, b"plain.avi")
    for label, name in [("plain", b"plain")] + HOSTILE_NAMES:
        data = hostile_copy(corpus, work, name if label != "plain" else b"plain")
        if data is None:
            return
        path = plain if label == "plain" else os.path.join(bbase, name.replace(b"/", b"_") + b".avi")
        with open(path, "wb") as fh:
            fh.write(data)
        results = outputs(path)
        if label == "plain":
            plain_lines = [(o.count(b"\n"), e.count(b"\n")) for _a, _rc, o, e in results]
            continue
        for (args, rc, out, err), lines in zip(results, plain_lines):
            what = "hostile %s: zvavi %s" % (label, " ".join(args))
            if rc != (EXIT_NO_FILE if "@.missing" in args else EXIT_USAGE if "@.extra" in args else 0):
                fail("%s: exit %d: %r" % (what, rc, err))
            if "--json" in args:
                try:
                    json.loads(out.decode("utf-8"))
                except ValueError as e:
                    fail("%s: JSON does not parse: %s" % (what, e))
            else:
                why = terminal_fault(out)
                if why or out.count(b"\n") != lines[0]:
                    fail("%s: stdout %s, %d lines for %d" % (what, why, out.count(b"\n"), lines[0]))
            why = terminal_fault(err)
            if why or err.count(b"\n") != lines[1]:
                fail("%s: stderr %s: %r" % (what, why, err))
        try:
            ElementTree.parse(path + b".svg")
        except (ElementTree.ParseError, OSError) as e:
            fail("hostile %s: map is not well-formed: %s" % (label, e))
        if open(path, "rb").read() != data:
            fail("hostile %s: the input changed" % label)


def tree_state(root):
    """Each name under root: its kind, and a regular file's bytes or a link's target."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            st = os.lstat(full)
            if os.path.islink(full):
                state[full] = ("link", os.readlink(full))
            elif os.path.isfile(full):
                state[full] = ("file", hashlib.sha1(open(full, "rb").read()).hexdigest(), st.st_ino)
            else:
                state[full] = ("other", st.st_mode)
    return state


def check_hostile_paths(zvavi, corpus, work):
    """repair and map over paths set up to make them write where they must
    not: IN is never changed, and nothing but OUT is written."""
    src = os.path.join(corpus, "ff_garbage.avi")
    root = os.path.join(work, "paths")

    def link(a, b):
        os.link(a, b)

    def symlink(a, b):
        os.symlink(a, b)

    # (name, input name, command (IN and OUT as "IN", "OUT"), setup, exit status, OUT written)
    cases = [
        ("partial download to its final name", "X.avi.part", ["repair", "IN", "OUT"], {"OUT": "X.avi"}, None, 0, True),
        ("OUT as IN.part", "X.avi", ["repair", "IN", "OUT"], {"OUT": "X.avi.part"}, None, 0, True),
        ("IN again", "X.avi", ["repair", "IN", "IN"], {}, None, 6, False),
        ("a hard link of IN at OUT.part", "X.avi", ["repair", "IN", "OUT"], {"OUT": "Y.avi"},
         lambda d: link(d + "/X.avi", d + "/Y.avi.part"), 0, True),
        ("a hard link of IN at OUT", "X.avi", ["repair", "--force", "IN", "OUT"], {"OUT": "Y.avi"},
         lambda d: link(d + "/X.avi", d + "/Y.avi"), 6, False),
        ("a symlink to IN at OUT", "X.avi", ["repair", "--force", "IN", "OUT"], {"OUT": "Y.avi"},
         lambda d: symlink("X.avi", d + "/Y.avi"), 6, False),
        ("a symlink at OUT", "X.avi", ["repair", "--force", "IN", "OUT"], {"OUT": "Y.avi"},
         lambda d: symlink(d + "/victim", d + "/Y.avi"), 6, False),
        ("a symlink at OUT.part", "X.avi", ["repair", "IN", "OUT"], {"OUT": "Y.avi"},
         lambda d: symlink(d + "/victim", d + "/Y.avi.part"), 6, False),
        ("a dangling symlink at OUT.part", "X.avi", ["repair", "IN", "OUT"], {"OUT": "Y.avi"},
         lambda d: symlink(d + "/created", d + "/Y.avi.part"), 6, False),
        ("a FIFO at OUT", "X.avi", ["repair", "--force", "IN", "OUT"], {"OUT": "F"}, lambda d: os.mkfifo(d + "/F"),
         6, False),
        ("a FIFO at OUT.part", "X.avi", ["repair", "IN", "OUT"], {"OUT": "F"}, lambda d: os.mkfifo(d + "/F.part"),
         6, False),
        ("a FIFO as IN", "F", ["repair", "IN", "OUT"], {"OUT": "Y.avi"}, "fifo", EXIT_NO_FILE, False),
        ("a directory at OUT", "X.avi", ["repair", "--force", "IN", "OUT"], {"OUT": "D"}, lambda d: os.mkdir(d + "/D"),
         6, False),
        ("a directory as IN", "D", ["repair", "IN", "OUT"], {"OUT": "Y.avi"}, "dir", EXIT_NO_FILE, False),
        ("OUT in a missing folder", "X.avi", ["repair", "IN", "OUT"], {"OUT": "nowhere/Y.avi"}, None, 6, False),
        ("OUT exists, no --force", "X.avi", ["repair", "IN", "OUT"], {"OUT": "victim"}, None, 6, False),
        ("OUT exists, --force", "X.avi", ["repair", "--force", "IN", "OUT"], {"OUT": "victim"}, None, 0, True),
        ("map onto IN", "X.avi", ["map", "IN", "-o", "IN"], {}, None, 6, False),
        ("map onto a symlink", "X.avi", ["map", "IN", "-o", "OUT"], {"OUT": "Y.svg"},
         lambda d: symlink(d + "/victim", d + "/Y.svg"), 6, False),
        ("map over an older picture", "X.avi", ["map", "IN", "-o", "OUT"], {"OUT": "victim"}, None, 0, True),
    ]
    for name, in_name, args, names, setup, want, written in cases:
        d = os.path.join(root, re.sub(r"\W+", "-", name))
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        inp = os.path.join(d, in_name)
        if setup == "fifo":
            os.mkfifo(inp)
        elif setup == "dir":
            os.mkdir(inp)
        else:
            shutil.copy(src, inp)
        with open(os.path.join(d, "victim"), "wb") as fh:
            fh.write(b"not to be written\n")
        if callable(setup):
            setup(d)
        out = os.path.join(d, names.get("OUT", in_name))
        before = tree_state(d)
        argv = [inp if a == "IN" else out if a == "OUT" else a for a in args]
        rc, _out, err = run([zvavi] + argv)
        after = tree_state(d)
        changed = {p for p in set(before) | set(after) if before.get(p) != after.get(p)}
        allowed = {out} if written else set()
        if rc != want or changed != allowed or (rc != 0 and len(err.strip().splitlines()) != 1):
            fail("paths, %s: exit %d (want %d), changed %s (%s)" % (name, rc, want, sorted(changed), err.strip()))
        elif written and args[0] == "repair" and run([zvavi, "check", out])[0] != 0:
            fail("paths, %s: the repaired copy is not healthy" % name)


def start_http(root, work):
    """The fault server of the http tests over root; (process, base URL)."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "http_fault_server.py")
    port_file = os.path.join(work, "http.port")
    if os.path.exists(port_file):
        os.remove(port_file)
    proc = subprocess.Popen([sys.executable, script, root, port_file, os.path.join(work, "http.log")])
    for _ in range(100):
        if os.path.exists(port_file) and open(port_file).read().strip():
            return proc, "http://127.0.0.1:%s" % open(port_file).read().strip()
        time.sleep(0.05)
    proc.kill()
    return None, None


def check_options(zvavi, corpus, work):
    """demux over a URL, demux --out making its folder, seek --audio, index
    --reverse from the end."""
    name = "ff_three_audio.avi"
    path = os.path.join(corpus, name)
    _rc, local, _err = run([zvavi, "demux", "--push-size", "1000", path])
    proc, base = start_http(corpus, work)
    if proc is None:
        fail("http server did not start")
    else:
        try:
            rc, remote, err = run([zvavi, "demux", "--push-size", "1000", base + "/range/" + name])
            if rc != 0 or remote != local:
                fail("demux over http: exit %d (%s), same output %s" % (rc, err.strip(), remote == local))
            # The inspector's own reads of the file work over http too.
            for cmd in ("check", "info"):
                _rc, here, _err = run([zvavi, cmd, "--json", path])
                rc, there, err = run([zvavi, cmd, "--json", base + "/range/" + name])
                here, there = json.loads(here), (json.loads(there) if rc == 0 else {})
                there["file"] = here["file"]
                if here != there:
                    fail("%s over http: exit %d (%s), not the local file's report" % (cmd, rc, err.strip()))
            # The server answers the open's two requests, then goes silent:
            # the walk's reads time out, a network failure.
            quick = dict(os.environ, ZV_HTTP_STALL_TIMEOUT_MS="300", ZV_HTTP_REQUEST_TIMEOUT_MS="2000", no_proxy="*")
            for n, cmd in ((2, ["check"]), (3, ["check", "--json"])):
                url = base + "/hangafter/%d/ff_codec_dv.avi" % n
                rc, out, err = run([zvavi] + cmd + [url], env=quick)
                if rc != EXIT_NO_URL or len(err.strip().splitlines()) != 1 or out.strip() or "failed over http" not in err:
                    fail("%s over http timing out: exit %d, %r" % (" ".join(cmd), rc, err.strip()))
        finally:
            proc.kill()
            proc.wait()
    out_dir = os.path.join(work, "demux-out", "nested", "dir")
    shutil.rmtree(os.path.join(work, "demux-out"), ignore_errors=True)
    rc, _out, err = run([zvavi, "demux", "--quiet", "--out", out_dir, path])
    written = sorted(os.listdir(out_dir)) if os.path.isdir(out_dir) else []
    if rc != 0 or written != ["stream00.bin", "stream01.bin", "stream02.bin", "stream03.bin"]:
        fail("demux --out into a new folder: exit %d, %s, %s" % (rc, written, err.strip()))
    rc, _out, err = run([zvavi, "demux", "--quiet", "--out", path, path])
    if rc != 6 or "Not a directory" not in err:
        fail("demux --out onto a file: exit %d, %r" % (rc, err.strip()))
    # Stream files already there are kept without --force; a symlink at one
    # is never followed, with --force the link goes, not its target.
    target = os.path.join(work, "demux-link-target")
    with open(target, "wb") as fh:
        fh.write(b"keep")
    os.remove(os.path.join(out_dir, "stream01.bin"))
    os.symlink(target, os.path.join(out_dir, "stream01.bin"))
    for force, want_rc in (([], 6), (["--force"], 0)):
        rc, _out, err = run([zvavi, "demux", "--quiet", "--out", out_dir] + force + [path])
        link = os.path.islink(os.path.join(out_dir, "stream01.bin"))
        if rc != want_rc or open(target, "rb").read() != b"keep" or link != (not force):
            fail("demux --out %s over a symlink: exit %d, link %s, %r" % (force, rc, link, err.strip()))
    # ffprobe-like stream and field choice, against ffprobe's own (which
    # gives size before pos, whatever the order asked; ours keeps it).
    for choice, their in (("a:1", "a:1"), ("v", "v:0"), ("2", "2")):
        rc, out, err = run([zvavi, "demux", "--packets", "--csv", "--select-streams", choice, "--show-entries",
                            "packet=size,pos", path])
        want = subprocess.run(["ffprobe", "-v", "error", "-select_streams", their, "-show_entries", "packet=pos,size",
                               "-of", "csv=p=0", path], capture_output=True, text=True).stdout.split()
        got = out.split()
        if rc != 0 or got[:1] != ["size,pos"] or [l for l in got[1:] if not l.startswith("0,")] != want:
            fail("demux --packets --csv --select-streams %s: exit %d, %r" % (choice, rc, (out[:120], err.strip())))
    rc, out, _err = run([zvavi, "demux", "--packets", "--json", "--select-streams", "a", "--show-entries",
                         "stream,dtsUs", path])
    got = json.loads(out)["packets"] if rc == 0 else []
    if not got or set(map(tuple, (sorted(p) for p in got))) != {("dtsUs", "stream")} or \
            {p["stream"] for p in got} != {1, 2, 3}:
        fail("demux --packets --json --select-streams a: exit %d, %s" % (rc, got[:3]))
    for bad in (["--select-streams", "s"], ["--select-streams", "a:7"], ["--show-entries", "pts"],
                ["--stream", "1", "--select-streams", "a"]):
        rc, _out, err = run([zvavi, "demux", "--packets", "--csv"] + bad + [path])
        if rc != EXIT_USAGE or len(err.strip().splitlines()) != 1:
            fail("demux --packets %s: exit %d, %r" % (" ".join(bad), rc, err.strip()))
    # Each audio stream's time before the same key frame, as the header
    # timing of that stream gives it.
    times = []
    for n in range(3):
        rc, out, err = run([zvavi, "seek", "--json", "--audio", str(n), path, "2"])
        times.append(json.loads(out)["seeks"][0]["audioTimeUs"] if rc == 0 else None)
    if None in times or len(set(times)) != 3:
        fail("seek --audio 0..2: audio times %s" % times)
    rc, _out, err = run([zvavi, "seek", "--audio", "3", path, "2"])
    if rc != EXIT_USAGE or "no audio stream 3" not in err:
        fail("seek --audio 3 of 3 streams: exit %d, %r" % (rc, err.strip()))
    # Backward from the last key frame, which the demuxer's table ends with.
    rc, keys, _err = run([zvavi, "iframes", "--json", path])
    rc2, back, _err = run([zvavi, "index", "--json", "--reverse", path])
    back = json.loads(back)["keyFrames"] if rc2 == 0 else []
    if rc or not back or back[0]["frame"] != json.loads(keys)["keyFrames"][-1]["frame"] or back[-1]["frame"] != 0:
        fail("index --reverse without --from: %s" % back)


def check_index_use(zvavi, corpus, work, maker):
    """What info says a seek uses, and iframes: the key frame the cursor is
    on listed first when stepping forward, the failure status without an
    index."""
    files = [(os.path.join(corpus, "ff_mpeg4_mp3cbr.avi"), "idx1", "idx1 index"),
             (os.path.join(corpus, "ff_cut_noidx1.avi"), "none", "none (no index)")]
    if maker:
        odml = os.path.join(work, "odml.avi")
        if run([maker, odml, "--odml"])[0] != 0:
            fail("zvavi-make-sample --odml failed")
        files.append((odml, "opendml", "OpenDML index"))
    for path, mode, text in files:
        name = os.path.basename(path)
        rc, out, _err = run([zvavi, "info", "--json", path])
        got = json.loads(out)["seekMode"] if rc == 0 else None
        rc, out, _err = run([zvavi, "info", path])
        line = next((l for l in out.splitlines() if l.startswith("seek:")), "")
        if got != mode or not line.startswith("seek: " + text + ";"):
            fail("%s: seekMode %r and %r, want %r and %r" % (name, got, line, mode, text))
        rc, out, err = run([zvavi, "iframes", "--json", path])
        if mode == "none":
            if rc != 6 or out.strip() or len(err.strip().splitlines()) != 1 or "no index" not in err:
                fail("%s: iframes without an index: exit %d, %r, %r" % (name, rc, out, err.strip()))
            continue
        keys = json.loads(out)["keyFrames"] if rc == 0 else []
        if len(keys) < 3 or keys[0]["frame"] != 0:
            fail("%s: iframes from 0: exit %d, %s" % (name, rc, keys[:2]))
            continue
        # From the key frame on screen: it first, forward; the one before it
        # first, backward; nothing forward past the last.
        on = keys[1]["position"]
        for args, want in ((["--from", str(on)], keys[1:]), (["--from", str(on), "--reverse"], keys[:1]),
                           (["--from", str(on + 1)], keys[2:]), (["--from", str(keys[-1]["position"] + 1)], []),
                           (["--from", str(keys[-1]["position"] + 1), "--reverse"], keys[::-1])):
            rc, out, err = run([zvavi, "iframes", "--json", path] + args)
            if rc != 0 or json.loads(out)["keyFrames"] != want:
                fail("%s: iframes %s: exit %d, %s" % (name, " ".join(args), rc, out if rc == 0 else err.strip()))


def wrap_in_emulator(zvavi, emulator, work):
    """A script that runs the device binary under the emulator, used in its place."""
    os.makedirs(work, exist_ok=True)
    script = os.path.join(work, "zvavi-emulated")
    with open(script, "w") as fh:
        fh.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (" ".join(emulator.split("|")), zvavi))
    os.chmod(script, 0o755)
    return script


def check_recover(zvavi, corpus):
    """info's index line, and --recover: the cut copy of ff_mpeg4_mp3cbr.avi
    seeks and steps as the intact file does."""
    intact = os.path.join(corpus, "ff_mpeg4_mp3cbr.avi")
    cut = os.path.join(corpus, "ff_cut_noidx1.avi")
    rc, out, _err = run([zvavi, "info", "--json", cut])
    index = json.loads(out)["index"] if rc == 0 else {}
    if not index.get("missing") or index.get("recovered"):
        fail("ff_cut_noidx1.avi: info index %r" % index)
    rc, out, _err = run([zvavi, "info", cut])
    if not any(l.startswith("index: missing") and "--recover" in l for l in out.splitlines()):
        fail("ff_cut_noidx1.avi: no index line saying it is missing and recoverable")
    rc, out, _err = run([zvavi, "info", intact])
    if any(l.startswith("index:") for l in out.splitlines()):
        fail("ff_mpeg4_mp3cbr.avi: an index line for a whole index")
    for cmd, args in (("seek", ["0", "1", "2.5"]), ("iframes", [])):
        rc, want, _err = run([zvavi, cmd, "--json", intact] + args)
        rc2, got, err = run([zvavi, cmd, "--recover", "--json", cut] + args)
        key = "seeks" if cmd == "seek" else "keyFrames"
        if rc != 0 or rc2 != 0 or json.loads(got)[key] != json.loads(want)[key]:
            fail("ff_cut_noidx1.avi: %s --recover: exit %d, %s" % (cmd, rc2, got if rc2 == 0 else err.strip()))
    rc, out, err = run([zvavi, "seek", "--recover", os.path.join(corpus, "ff_audio_only.avi"), "1"])
    if rc != 6 or "cannot be recovered" not in err:
        fail("ff_audio_only.avi: seek --recover: exit %d, %r" % (rc, err.strip()))


def main():
    zvavi, corpus, work = sys.argv[1:4]
    options = sys.argv[4:]
    info_only = "--info-only" in options
    maker = options[options.index("--maker") + 1] if "--maker" in options else None
    gst_seek = options[options.index("--gst-seek") + 1] if "--gst-seek" in options else None
    big = options[options.index("--big") + 1] if "--big" in options else ""
    if "--emulator" in options:
        zvavi = wrap_in_emulator(zvavi, options[options.index("--emulator") + 1], work)
    check_errors(zvavi, work, network=not info_only)
    check_info_made(zvavi, work)
    facts = os.path.join(corpus, "corpus.txt")
    if not os.path.exists(facts):
        if os.environ.get("CI", "").lower() in ("1", "true", "yes"):
            fail("corpus missing under CI=true: " + facts)
        else:
            print("corpus missing: skipped the ffprobe comparisons")
    else:
        files = parse_corpus(facts)
        if not files:
            fail("no files in " + facts)
        if not info_only:
            check_options(zvavi, corpus, work)
            check_index_use(zvavi, corpus, work, maker)
            check_health(zvavi, corpus, work, files)
            check_map(zvavi, corpus, work, files)
            check_map_bounds(zvavi, corpus, work)
            check_opendml(zvavi, work, maker)
            check_health_beyond_corpus(zvavi, work, maker)
            check_repair(zvavi, corpus, work)
            check_hostile_names(zvavi, corpus, work)
            check_hostile_paths(zvavi, corpus, work)
            check_recover(zvavi, corpus)
            check_repair_recovered(zvavi, corpus, work)
            check_repair_table(zvavi, work, maker, gst_seek, big)
        for f in files:
            if "big" in f["tags"]:
                continue
            check_info(zvavi, corpus, f)
            if not info_only:
                check_demux(zvavi, corpus, f)
                check_packets(zvavi, corpus, f)
    # The OpenDML files over 1 GiB, when the build made them.
    if big and os.path.exists(os.path.join(big, "corpus.txt")):
        for f in parse_corpus(os.path.join(big, "corpus.txt")):
            check_info(zvavi, big, f)
            if info_only:
                continue
            path = os.path.join(big, f["name"])
            rc, j, err = check_json(zvavi, path)
            if rc != 0 or not j["opendml"] or j["opendml"]["unnamedChunks"] != 0:
                fail("%s: check exit %d: %s" % (f["name"], rc, j["problems"] if j else err.strip()))
            if f["name"].startswith("ff_"):
                # ffmpeg's indexes, sizes and counts are what repair writes.
                out = os.path.join(work, "repaired-" + f["name"])
                rc, _o, err = run([zvavi, "repair", "--force", path, out])
                if rc != 0 or not same_bytes(path, out):
                    fail("%s: repair exit %d (%s), not the file itself" % (f["name"], rc, err.strip()))
                if os.path.exists(out):
                    os.remove(out)
            svg = os.path.join(work, f["name"] + ".svg")
            rc, _out, err = run([zvavi, "map", path, "-o", svg])
            if rc != 0 or run(["rsvg-convert", svg, "-o", svg + ".png"])[0] != 0:
                fail("%s: map exit %d: %s" % (f["name"], rc, err.strip()))
            why = chromium_renders(svg, work)
            if why:
                fail("%s: map: %s" % (f["name"], why))
    elif big and os.environ.get("CI", "").lower() in ("1", "true", "yes"):
        fail("big corpus missing under CI=true: " + big)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("inspector: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
