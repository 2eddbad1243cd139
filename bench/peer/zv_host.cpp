// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// libzvavi's side of the side-by-side comparison: the same work as avf_bench
// does with libavformat, through the exported C interface only, as a host
// drives it, timed by the same harness (peer_timing.h).
//
//   zv_host open FILE            ZVAviPushOpen + ZVAviPushClose
//   zv_host seek FILE [F]        open (not timed), the first ZVAviPushSeekMovi
//                                to F of the duration (default 0.5; an "idx1"
//                                file builds its seek table here), close
//   zv_host openseek FILE [F]    the same with open and close in the figure
//   zv_host keyframes FILE       open (not timed), the first ZVAviPushInitIFrame
//                                (the key-frame table build) and one step, close
//   zv_host demux FILE           open, read the file from the first "movi"
//                                list to its end in 1 MiB blocks and push
//                                every block, close
//   zv_host demux1 FILE          the same once, untimed (for whole-process runs)
//   zv_host packets FILE         open, ZVAviReaderRead of every packet (looking
//                                at each payload), close
//   zv_host packetseek FILE [F]  open and a reader (not timed), ZVAviReaderSeek
//                                to F of the duration and one packet, close
//   zv_host seekread FILE [recover]
//                                open, a reader and (with "recover") the index
//                                recovery (not timed); the first ZVAviReaderSeek
//                                (first_ms), then 100 seeks to random times, each
//                                followed by 10 packets (the figure; seek_us: the
//                                median of those seeks alone), close
//   zv_host keyframespeak FILE   open, then one key-frame table build: the
//                                growth of the peak RSS and the table's bytes
//   zv_host readfile FILE        plain read of the file in 1 MiB blocks
//   zv_host idx1read FILE        plain read of the "idx1" payload
//   zv_host idx1copy FILE        the same, each block then copied into a
//                                block of the payload's size allocated in the
//                                run: what a build that writes a table as
//                                large as the index costs at the least
//   zv_host rawidx FILE          raw-file cursor: ZVAviIndexSeek to 0 and
//                                ZVAviIndexNextIFrame to the end of "idx1"
//   zv_host info FILE            open, print the streams, close (one run, for
//                                whole-process time and peak memory)
//   zv_host recover FILE         open (not timed), ZVAviPushRecoverIndex to the
//                                end, close
//   zv_host recover1 FILE        open, recover, close once, untimed (for
//                                whole-process runs)
//   zv_host headers FILE         the baseline of recover: the same chunk
//                                headers read with lseek and an 8-byte read
//                                each (12 for a list), nothing else
//   zv_host make-idx1 FILE N     write a file of N video frames and N audio
//                                chunks, so "idx1" has 2N entries
//   zv_host make-noidx1 FILE N   the same without "idx1"
//   zv_host make-paced FILE N    make-idx1 with audio chunks of one frame's
//                                time each (timestamp order is file order)
//   zv_host make-paced-noidx1 FILE N  the same without "idx1"
//   zv_host make-allkey FILE N   N video frames, every one a key frame, and no
//                                audio: "idx1" has N entries, all key frames
//
// ZVB_MIN_SECONDS and ZVB_MIN_REPS set the length of a measurement.
#include <inttypes.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "peer_timing.h"
#include "support/avi_builder.h"
#include "zvavi.h"

namespace {

struct Counts {
    uint64_t chunks = 0;
    uint64_t bytes = 0;
    uint64_t touched = 0;
};

void countPiece(const uint8_t*, const uint8_t* data, uint32_t length, uint32_t flags, void* ctx) {
    Counts* c = static_cast<Counts*>(ctx);
    if (flags & ZVAVI_PIECE_FIRST) c->chunks++;
    c->bytes += length;
    // Look at the piece, as a host handing it on to a decoder would.
    if (data != nullptr && length != 0) c->touched += data[0];
}

struct Job {
    const char* path = nullptr;
    double fraction = 0.5;
    uint8_t* buffer = nullptr;
    Counts counts;
    uint64_t idx1Pos = 0;
    uint32_t idx1Size = 0;
    uint64_t keyFrames = 0;
    bool recover = false;
    std::vector<double> firstSeeks;  // of every run
    double seekMedianUs = 0;
};

uint64_t seekTime(ZVAviDemux* d, double fraction) {
    uint64_t seconds = 0;
    if (ZVAviPushGetDuration(d, &seconds) != STATUS_OK) return 0;
    return static_cast<uint64_t>(static_cast<double>(seconds) * 1e6 * fraction);
}

double openWork(void* v) {
    Job* j = static_cast<Job*>(v);
    const double t0 = zvb_now_ms();
    ZVAviDemux* d = nullptr;
    if (ZVAviPushOpen(j->path, &d) != STATUS_OK) return -1;
    ZVAviPushClose(d);
    return zvb_now_ms() - t0;
}

double seekOnce(Job* j, bool withOpen) {
    const double t0 = zvb_now_ms();
    ZVAviDemux* d = nullptr;
    if (ZVAviPushOpen(j->path, &d) != STATUS_OK) return -1;
    const uint64_t at = seekTime(d, j->fraction);
    const double t1 = zvb_now_ms();
    uint64_t pos = 0, audioUs = 0, audioFrames = 0, frame = 0;
    const ZVStatus s = ZVAviPushSeekMovi(d, at, &pos, &audioUs, &audioFrames, &frame);
    const double t2 = zvb_now_ms();
    ZVAviPushClose(d);
    if (s != STATUS_OK) return -1;
    return withOpen ? zvb_now_ms() - t0 : t2 - t1;
}

double keyFramesWork(void* v) {
    Job* j = static_cast<Job*>(v);
    ZVAviDemux* d = nullptr;
    if (ZVAviPushOpen(j->path, &d) != STATUS_OK) return -1;
    const double t0 = zvb_now_ms();
    uint64_t pos = 0;
    uint32_t size = 0, frame = 0;
    ZVStatus s = ZVAviPushInitIFrame(d, 0);
    if (s == STATUS_OK) s = ZVAviPushNextIFrame(d, &pos, &size, &frame);
    const double t = zvb_now_ms() - t0;
    ZVAviPushClose(d);
    return s == STATUS_OK ? t : -1;
}

double recoverWork(void* v) {
    Job* j = static_cast<Job*>(v);
    ZVAviDemux* d = nullptr;
    if (ZVAviPushOpen(j->path, &d) != STATUS_OK) return -1;
    const double t0 = zvb_now_ms();
    const ZVStatus s = ZVAviPushRecoverIndex(d, 0);
    const double t = zvb_now_ms() - t0;
    ZVAviRecoveryStats st;
    ZVAviPushGetRecoveryStats(d, &st);
    j->counts.chunks = st.chunks;
    ZVAviPushClose(d);
    return s == STATUS_END ? t : -1;
}

// The heap a recovery takes besides its key-frame table: the largest growth
// of the allocated bytes after a slice of 1 MiB, less the block the table
// grows in (256 records, doubling).
uint64_t recoveryHeapBytes(const char* path) {
    ZVAviDemux* d = nullptr;
    if (ZVAviPushOpen(path, &d) != STATUS_OK) return 0;
    const uint64_t base = mallinfo2().uordblks;
    uint64_t most = 0;
    ZVStatus s = STATUS_OK;
    while (s == STATUS_OK) {
        s = ZVAviPushRecoverIndex(d, 1u << 20);
        ZVAviRecoveryStats st;
        ZVAviPushGetRecoveryStats(d, &st);
        uint64_t records = 256;
        while (records < st.keyFrames) records *= 2;
        const uint64_t now = mallinfo2().uordblks;
        const uint64_t table = s == STATUS_END ? st.keyFrames * 16ull : records * 16;
        if (now > base + table && now - base - table > most) most = now - base - table;
    }
    ZVAviPushClose(d);
    return most;
}

// The walk recover makes, with plain system calls: from the first "movi"
// list's data, a seek and an 8-byte read per chunk header (4 more for a
// list or form the walk descends into), then on past the chunk's data.
double headersWork(void* v) {
    Job* j = static_cast<Job*>(v);
    ZVAviDemux* d = nullptr;
    if (ZVAviPushOpen(j->path, &d) != STATUS_OK) return -1;
    uint64_t pos = 0;
    ZVAviPushGetMoviOffsetByIndex(d, 0, &pos);
    ZVAviPushClose(d);
    const double t0 = zvb_now_ms();
    const int fd = open(j->path, O_RDONLY);
    if (fd < 0) return -1;
    uint64_t chunks = 0;
    for (;;) {
        uint8_t h[12];
        if (lseek(fd, static_cast<off_t>(pos), SEEK_SET) < 0 || read(fd, h, 8) != 8) break;
        const uint32_t size = static_cast<uint32_t>(h[4]) | (static_cast<uint32_t>(h[5]) << 8) |
                              (static_cast<uint32_t>(h[6]) << 16) | (static_cast<uint32_t>(h[7]) << 24);
        if ((std::memcmp(h, "LIST", 4) == 0 || std::memcmp(h, "RIFF", 4) == 0)) {
            if (read(fd, h + 8, 4) != 4) break;
            if (std::memcmp(h + 8, "movi", 4) == 0 || std::memcmp(h + 8, "rec ", 4) == 0 ||
                std::memcmp(h + 8, "AVIX", 4) == 0) {
                pos += 12;
                continue;
            }
        }
        ++chunks;
        pos += 8 + static_cast<uint64_t>(size) + (size & 1u);
    }
    close(fd);
    j->counts.chunks = chunks;
    return zvb_now_ms() - t0;
}

double seekWork(void* v) { return seekOnce(static_cast<Job*>(v), false); }
double openSeekWork(void* v) { return seekOnce(static_cast<Job*>(v), true); }

// A demuxer and a packet reader over it; false (nothing left open) on failure.
bool openReader(const char* path, ZVAviDemux** d, ZVAviReader** r) {
    *d = nullptr;
    *r = nullptr;
    if (ZVAviPushOpen(path, d) != STATUS_OK) return false;
    if (ZVAviReaderCreate(*d, r) == STATUS_OK) return true;
    ZVAviPushClose(*d);
    return false;
}

double packetsWork(void* v) {
    Job* j = static_cast<Job*>(v);
    const double t0 = zvb_now_ms();
    ZVAviDemux* d;
    ZVAviReader* r;
    if (!openReader(j->path, &d, &r)) return -1;
    j->counts = Counts();
    ZVAviPacket p;
    ZVStatus s;
    while ((s = ZVAviReaderRead(r, &p)) == STATUS_OK) {
        j->counts.chunks++;
        j->counts.bytes += p.size;
        // Look at the payload, as a host handing it on to a decoder would.
        if (p.size != 0) j->counts.touched += p.data[0];
    }
    ZVAviReaderDestroy(r);
    ZVAviPushClose(d);
    if (s != STATUS_END) return -1;
    return zvb_now_ms() - t0;
}

double packetSeekWork(void* v) {
    Job* j = static_cast<Job*>(v);
    ZVAviDemux* d;
    ZVAviReader* r;
    if (!openReader(j->path, &d, &r)) return -1;
    const uint64_t at = seekTime(d, j->fraction);
    const double t0 = zvb_now_ms();
    ZVAviPacket p;
    ZVStatus s = ZVAviReaderSeek(r, at);
    if (s == STATUS_OK) s = ZVAviReaderRead(r, &p);
    const double t = zvb_now_ms() - t0;
    ZVAviReaderDestroy(r);
    ZVAviPushClose(d);
    return s == STATUS_OK ? t : -1;
}

// The fractions of the duration the seeks go to: the same sequence as
// avf_bench's.
double nextFraction(uint32_t* x) {
    *x = *x * 1103515245u + 12345u;
    return static_cast<double>((*x >> 8) % 1000000u) / 1000000.0;
}

const int kRandomSeeks = 100;
const int kPacketsPerSeek = 10;

double seekReadWork(void* v) {
    Job* j = static_cast<Job*>(v);
    ZVAviDemux* d;
    ZVAviReader* r;
    if (!openReader(j->path, &d, &r)) return -1;
    bool ok = !j->recover || ZVAviPushRecoverIndex(d, 0) == STATUS_END;
    uint64_t seconds = 0;
    ZVAviPushGetDuration(d, &seconds);
    const double us = static_cast<double>(seconds) * 1e6;
    uint32_t x = 1;
    ZVAviPacket p;
    double t0 = zvb_now_ms();
    ok = ok && ZVAviReaderSeek(r, static_cast<uint64_t>(us * nextFraction(&x))) == STATUS_OK;
    j->firstSeeks.push_back(zvb_now_ms() - t0);
    std::vector<double> seeks;
    t0 = zvb_now_ms();
    for (int i = 0; ok && i < kRandomSeeks; ++i) {
        const double s0 = zvb_now_ms();
        ok = ZVAviReaderSeek(r, static_cast<uint64_t>(us * nextFraction(&x))) == STATUS_OK;
        seeks.push_back((zvb_now_ms() - s0) * 1e3);
        for (int k = 0; ok && k < kPacketsPerSeek; ++k) {
            const ZVStatus st = ZVAviReaderRead(r, &p);
            if (st == STATUS_OK && p.size != 0) j->counts.touched += p.data[0];
            ok = st == STATUS_OK || st == STATUS_END;
        }
    }
    const double t = zvb_now_ms() - t0;
    ZVAviReaderDestroy(r);
    ZVAviPushClose(d);
    if (!ok) return -1;
    std::sort(seeks.begin(), seeks.end());
    j->seekMedianUs = seeks[seeks.size() / 2];
    return t;
}

// Peak RSS in KiB so far.
long peakRssKb() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int keyFramesPeak(const char* path) {
    ZVAviDemux* d = nullptr;
    if (ZVAviPushOpen(path, &d) != STATUS_OK) return 1;
    const long before = peakRssKb();
    if (ZVAviPushInitIFrame(d, 0) != STATUS_OK) {
        ZVAviPushClose(d);
        return 1;
    }
    const long after = peakRssKb();
    uint64_t records = 1, pos = 0;
    uint32_t size = 0, frame = 0;
    ZVAviPushInitIFrame(d, 0);
    while (ZVAviPushNextIFrame(d, &pos, &size, &frame) == STATUS_OK) ++records;
    ZVAviPushClose(d);
    std::printf("result op=keyframespeak peak_growth_kb=%ld table_kb=%.1f file=%s\n", after - before,
                static_cast<double>(records) * 16 / 1024.0, path);
    return 0;
}

double demuxWork(void* v) {
    Job* j = static_cast<Job*>(v);
    const double t0 = zvb_now_ms();
    ZVAviDemux* d = nullptr;
    if (ZVAviPushOpen(j->path, &d) != STATUS_OK) return -1;
    uint32_t movi = 0;
    j->counts = Counts();
    ZVAviPushInitDemuxMovi(d, countPiece, nullptr);
    // The context of the data callback is the one given with each push.
    struct Ctx {
        ZVAviDemux* d;
        Counts* counts;
    } ctx{d, &j->counts};
    auto push = [](const uint8_t* data, uint32_t n, void* c) {
        Ctx* x = static_cast<Ctx*>(c);
        ZVAviPushDemuxMovi(x->d, data, n, x->counts);
    };
    const int64_t got = ZVAviPushGetMoviOffset(d, &movi) == STATUS_OK
                            ? zvb_read_file(j->path, movi, j->buffer, push, &ctx)
                            : -1;
    ZVAviPushClose(d);
    if (got < 0) return -1;
    return zvb_now_ms() - t0;
}

// The first "idx1" entry and the payload size, from the top-level chunks: a
// host of the raw-file family has no demuxer to ask.
bool findIdx1(const char* path, uint64_t* pos, uint32_t* size) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t h[12];
    bool found = false;
    uint64_t at = 12;
    if (std::fread(h, 1, 12, f) == 12) {
        while (std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(h, 1, 8, f) == 8) {
            const uint32_t n = static_cast<uint32_t>(h[4]) | (static_cast<uint32_t>(h[5]) << 8) |
                               (static_cast<uint32_t>(h[6]) << 16) | (static_cast<uint32_t>(h[7]) << 24);
            if (std::string(reinterpret_cast<char*>(h), 4) == "idx1") {
                *pos = at + 8;
                *size = n;
                found = true;
                break;
            }
            at += 8 + static_cast<uint64_t>(n) + (n & 1u);
        }
    }
    std::fclose(f);
    return found;
}

double rawIndexWork(void* v) {
    Job* j = static_cast<Job*>(v);
    const double t0 = zvb_now_ms();
    _ZVfile* file = nullptr;
    if (ZVOpenFile(j->path, &file) != STATUS_OK) return -1;
    AviIndexCursor* c = nullptr;
    ZVStatus s = ZVAviIndexOpen(file, static_cast<uint32_t>(j->idx1Pos), &c);
    if (s == STATUS_OK) s = ZVAviIndexSeek(c, 0);
    j->keyFrames = 0;
    uint32_t offset = 0, end = 0, frame = 0;
    while (s == STATUS_OK) {
        frame = 0;
        s = ZVAviIndexNextIFrame(c, &offset, &end, &frame);
        if (s == STATUS_OK) j->keyFrames++;
    }
    if (c != nullptr) ZVAviIndexClose(c);
    ZVCloseFile(file);
    if (s != STATUS_END) return -1;
    return zvb_now_ms() - t0;
}

double idx1ReadWork(void* v) {
    Job* j = static_cast<Job*>(v);
    const double t0 = zvb_now_ms();
    const int fd = open(j->path, O_RDONLY);
    if (fd < 0) return -1;
    uint64_t done = 0;
    while (done < j->idx1Size) {
        const uint64_t want = j->idx1Size - done < ZVB_READ_BLOCK ? j->idx1Size - done : ZVB_READ_BLOCK;
        const ssize_t got = pread(fd, j->buffer, want, static_cast<off_t>(j->idx1Pos + done));
        if (got <= 0) break;
        done += static_cast<uint64_t>(got);
    }
    close(fd);
    if (done != j->idx1Size) return -1;
    return zvb_now_ms() - t0;
}

double idx1CopyWork(void* v) {
    Job* j = static_cast<Job*>(v);
    const double t0 = zvb_now_ms();
    const int fd = open(j->path, O_RDONLY);
    if (fd < 0) return -1;
    uint8_t* table = static_cast<uint8_t*>(std::malloc(j->idx1Size));
    uint64_t done = 0;
    while (table != nullptr && done < j->idx1Size) {
        const uint64_t want = j->idx1Size - done < ZVB_READ_BLOCK ? j->idx1Size - done : ZVB_READ_BLOCK;
        const ssize_t got = pread(fd, j->buffer, want, static_cast<off_t>(j->idx1Pos + done));
        if (got <= 0) break;
        std::memcpy(table + done, j->buffer, static_cast<size_t>(got));
        done += static_cast<uint64_t>(got);
    }
    close(fd);
    // Look at the copy, so that it is not left out.
    if (table != nullptr && done != 0) j->counts.touched += table[done / 2];
    std::free(table);
    if (done != j->idx1Size) return -1;
    return zvb_now_ms() - t0;
}

int info(const char* path) {
    ZVAviDemux* d = nullptr;
    if (ZVAviPushOpen(path, &d) != STATUS_OK) {
        std::fprintf(stderr, "zv_host: cannot open %s\n", path);
        return 1;
    }
    uint32_t w = 0, h = 0, rate = 0, scale = 0;
    uint64_t seconds = 0;
    ZVAviPushGetVideoSize(d, &w, &h);
    ZVAviPushGetVideoTiming(d, &rate, &scale);
    ZVAviPushGetDuration(d, &seconds);
    std::printf("video %" PRIu32 "x%" PRIu32 " %" PRIu32 "/%" PRIu32 " duration %" PRIu64 " s\n", w, h,
                rate, scale, seconds);
    const uint32_t audio = ZVaviPushGetAudioStreamCount(d);
    for (uint32_t a = 0; a < audio; ++a) {
        ZVaviPushSelectAudioStream(d, a);
        std::printf("audio %" PRIu32 ": %" PRIu32 " Hz\n", a, ZVAviPushGetSampleRate(d, ZVAVI_STREAM_AUDIO));
    }
    ZVAviPushClose(d);
    return 0;
}

int makeIdx1File(const char* path, int frames, bool withIdx1, bool paced, bool allKey) {
    // Small chunks keep the file near the size of its index.
    zvtest::AviRecipe recipe = allKey ? zvtest::videoOnly(frames, 1, 16) : zvtest::videoAudio(frames, 25, 16, 8);
    if (!withIdx1) recipe.idx1 = zvtest::Idx1Mode::None;
    if (paced) {
        // Each 8-byte audio chunk lasts one frame (40 ms), so timestamp
        // order is file order, as a muxer interleaves.
        zvtest::AudioFormat af;
        af.samplesPerSec = 50;
        af.avgBytesPerSec = 200;
        recipe.streams[1] = zvtest::StreamRecipe{zvtest::strh(zvtest::audioHeader(static_cast<uint32_t>(frames) * 2, 200, 4)),
                                                 zvtest::strfAudio(af), {}};
    }
    const zvtest::AviLayout l = zvtest::build(recipe);
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return 1;
    const bool ok = std::fwrite(l.bytes.data(), 1, l.bytes.size(), f) == l.bytes.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: zv_host open|seek|openseek|keyframes|packets|packetseek|demux|demux1|readfile|idx1read|"
                     "idx1copy|rawidx|info|recover|recover1|headers|keyframespeak FILE [FRACTION]\n"
                     "       zv_host seekread FILE [recover]\n"
                     "       zv_host make-idx1|make-noidx1|make-paced|make-paced-noidx1|make-allkey FILE FRAMES\n");
        return 2;
    }
    const std::string op = argv[1];
    Job j;
    j.path = argv[2];
    if (argc > 3) j.fraction = std::atof(argv[3]);
    if (op.compare(0, 5, "make-") == 0 && argc > 3) {
        const bool paced = op == "make-paced" || op == "make-paced-noidx1";
        const bool allKey = op == "make-allkey";
        if (!paced && !allKey && op != "make-idx1" && op != "make-noidx1") return 2;
        return makeIdx1File(j.path, std::atoi(argv[3]), op != "make-noidx1" && op != "make-paced-noidx1", paced,
                            allKey);
    }
    if (op == "keyframespeak") return keyFramesPeak(j.path);
    if (op == "seekread") {
        j.recover = argc > 3 && std::string(argv[3]) == "recover";
        const int rc = zvb_measure(j.recover ? "seekread_recovered" : "seekread", j.path, seekReadWork, &j);
        std::sort(j.firstSeeks.begin(), j.firstSeeks.end());
        if (rc == 0 && !j.firstSeeks.empty())
            std::printf("info op=seekread first_ms=%.4f seek_us=%.2f seeks=%d packets=%d\n",
                        j.firstSeeks[j.firstSeeks.size() / 2],
                        j.seekMedianUs, kRandomSeeks, kPacketsPerSeek);
        // The same figures as rows of their own for compare.sh's table.
        if (rc == 0 && !j.firstSeeks.empty()) {
            std::printf("result op=seekfirst%s median_ms=%.4f file=%s\n", j.recover ? "_recovered" : "",
                        j.firstSeeks[j.firstSeeks.size() / 2], j.path);
            std::printf("result op=seekone%s median_ms=%.5f file=%s\n", j.recover ? "_recovered" : "",
                        j.seekMedianUs / 1e3, j.path);
        }
        return rc;
    }
    if (op == "recover") {
        const int rc = zvb_measure("recover", j.path, recoverWork, &j);
        if (rc == 0)
            std::printf("info op=recover chunks=%" PRIu64 " heap_kb=%.1f\n", j.counts.chunks,
                        static_cast<double>(recoveryHeapBytes(j.path)) / 1024.0);
        return rc;
    }
    if (op == "recover1") return recoverWork(&j) < 0 ? 1 : 0;
    if (op == "headers") {
        const int rc = zvb_measure("headers", j.path, headersWork, &j);
        if (rc == 0) std::printf("info op=headers chunks=%" PRIu64 "\n", j.counts.chunks);
        return rc;
    }
    if (op == "info") return info(j.path);
    if (op == "readfile") return zvb_measure_readfile(j.path);
    if (op == "open") return zvb_measure("open", j.path, openWork, &j);
    if (op == "seek") return zvb_measure("seek", j.path, seekWork, &j);
    if (op == "openseek") return zvb_measure("openseek", j.path, openSeekWork, &j);
    if (op == "keyframes") return zvb_measure("keyframes", j.path, keyFramesWork, &j);
    if (op == "packetseek") return zvb_measure("packetseek", j.path, packetSeekWork, &j);
    if (op == "packets") {
        const int rc = zvb_measure("packets", j.path, packetsWork, &j);
        if (rc == 0)
            std::printf("info op=packets packets=%" PRIu64 " bytes=%" PRIu64 "\n", j.counts.chunks, j.counts.bytes);
        return rc;
    }
    j.buffer = zvb_alloc_block();
    if (j.buffer == nullptr) return 1;
    int rc = 2;
    if (op == "demux") {
        rc = zvb_measure("demux", j.path, demuxWork, &j);
        if (rc == 0)
            std::printf("info op=demux chunks=%" PRIu64 " bytes=%" PRIu64 "\n", j.counts.chunks, j.counts.bytes);
    } else if (op == "demux1") {
        rc = demuxWork(&j) < 0 ? 1 : 0;
    } else if (op == "rawidx" || op == "idx1read" || op == "idx1copy") {
        if (!findIdx1(j.path, &j.idx1Pos, &j.idx1Size)) {
            std::fprintf(stderr, "zv_host: %s has no idx1\n", j.path);
            rc = 1;
        } else if (op == "demux1") {
        rc = demuxWork(&j) < 0 ? 1 : 0;
    } else if (op == "rawidx") {
            rc = zvb_measure("rawidx", j.path, rawIndexWork, &j);
            if (rc == 0) std::printf("info op=rawidx keyframes=%" PRIu64 "\n", j.keyFrames);
        } else if (op == "idx1copy") {
            rc = zvb_measure("idx1copy", j.path, idx1CopyWork, &j);
        } else {
            rc = zvb_measure("idx1read", j.path, idx1ReadWork, &j);
        }
    } else {
        std::fprintf(stderr, "zv_host: unknown op %s\n", op.c_str());
    }
    std::free(j.buffer);
    return rc;
}
