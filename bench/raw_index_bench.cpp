// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The raw-file key-frame cursor (ZVAviIndex*) over an "idx1" index of a
// million entries, beside the plain reads of the same index bytes in the
// same run: through the same handle in the cursor's 32 KiB blocks, and with
// pread in 1 MiB blocks.
//
// Counters: walk_ms, block_read_ms (ZVReadFile, 32 KiB), read_ms (pread,
// 1 MiB), ratio = walk / block_read, ratio_read = walk / read, key frames
// returned.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "zvavi.h"

// The benchmark programs link no test support library: the builder that
// makes the files is compiled into this program.
#include "../tests/support/avi_builder.cpp"
#include "interleaved_index.h"

namespace {

using namespace zvtest;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct IndexFile {
    std::string path;
    uint32_t firstEntryPos = 0;
    uint32_t idx1Bytes = 0;
    uint32_t lastVideoOffset = 0;
};

// The interleaved index file of `entries` entries, written once per size.
const IndexFile& indexFile(uint32_t entries) {
    static std::map<uint32_t, IndexFile> made;
    auto it = made.find(entries);
    if (it != made.end()) return it->second;
    const InterleavedIndexFile built = interleavedIndexFile(entries, 100, 10);
    IndexFile f;
    f.idx1Bytes = built.idx1Bytes;
    f.firstEntryPos = static_cast<uint32_t>(built.bytes.size() - built.idx1Bytes);
    f.lastVideoOffset = built.lastVideoOffset;
    f.path = writeTempFile(built.bytes);
    return made[entries] = f;
}

// The idx1 bytes through the handle as the cursor reads them.
double blockRead(_ZVfile* file, const IndexFile& f, uint8_t* buf) {
    const Clock::time_point t0 = Clock::now();
    ZVSeekFile(file, f.firstEntryPos, 0);
    uint32_t left = f.idx1Bytes;
    while (left != 0) {
        uint32_t got = 0;
        const uint32_t want = left < 32768 ? left : 32768;
        if (ZVReadFile(file, buf, want, &got) != STATUS_OK || got == 0) break;
        left -= got;
    }
    return seconds(t0, Clock::now());
}

double plainRead(int fd, const IndexFile& f, uint8_t* buf) {
    const Clock::time_point t0 = Clock::now();
    uint32_t done = 0;
    while (done < f.idx1Bytes) {
        const uint32_t want = f.idx1Bytes - done < (1u << 20) ? f.idx1Bytes - done : (1u << 20);
        const ssize_t got = pread(fd, buf, want, static_cast<off_t>(f.firstEntryPos) + done);
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    return seconds(t0, Clock::now());
}

struct Fixture {
    explicit Fixture(const IndexFile& f) : buf(nullptr) {
        ZVOpenFile(f.path.c_str(), &file);
        fd = open(f.path.c_str(), O_RDONLY);
        if (posix_memalign(&buf, 4096, 1u << 20) != 0) buf = nullptr;
    }
    ~Fixture() {
        if (cursor != nullptr) ZVAviIndexClose(cursor);
        if (file != nullptr) ZVCloseFile(file);
        if (fd >= 0) close(fd);
        std::free(buf);
    }
    bool ok() const { return file != nullptr && fd >= 0 && buf != nullptr; }
    uint8_t* bytes() const { return static_cast<uint8_t*>(buf); }
    _ZVfile* file = nullptr;
    AviIndexCursor* cursor = nullptr;
    int fd = -1;
    void* buf;
};

void report(benchmark::State& state, double walkSec, double blockSec, double readSec, uint64_t keys) {
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["walk_ms"] = walkSec / n * 1e3;
    state.counters["block_read_ms"] = blockSec / n * 1e3;
    state.counters["read_ms"] = readSec / n * 1e3;
    state.counters["ratio"] = walkSec / blockSec;
    state.counters["ratio_read"] = walkSec / readSec;
    state.counters["key_frames"] = static_cast<double>(keys) / n;
}

// Times walk(cursor, &keys) on each iteration, with the two plain reads of
// the index bytes before it in the same iteration.
template <typename Walk>
void runWalk(benchmark::State& state, Walk walk) {
    const IndexFile& f = indexFile(static_cast<uint32_t>(state.range(0)));
    Fixture fx(f);
    if (!fx.ok() || ZVAviIndexOpen(fx.file, f.firstEntryPos, &fx.cursor) != STATUS_OK) {
        state.SkipWithError("cannot open the index");
        return;
    }
    double walkSec = 0, blockSec = 0, readSec = 0;
    uint64_t keys = 0;
    for (auto _ : state) {
        blockSec += blockRead(fx.file, f, fx.bytes());
        readSec += plainRead(fx.fd, f, fx.bytes());
        const Clock::time_point t0 = Clock::now();
        const ZVStatus s = walk(f, fx.cursor, &keys);
        const Clock::time_point t1 = Clock::now();
        if (s != STATUS_END) {
            state.SkipWithError("the walk failed");
            break;
        }
        walkSec += seconds(t0, t1);
        state.SetIterationTime(seconds(t0, t1));
    }
    report(state, walkSec, blockSec, readSec, keys);
}

// Fast forward through the whole index: a seek to the start, then every
// qualifying key frame forward until STATUS_END.
void BM_RawIndexForwardWalk(benchmark::State& state) {
    runWalk(state, [](const IndexFile&, AviIndexCursor* c, uint64_t* keys) {
        ZVStatus s = ZVAviIndexSeek(c, 0);
        uint32_t offset = 0, end = 0, frame = 0;
        while (s == STATUS_OK) {
            s = ZVAviIndexNextIFrame(c, &offset, &end, &frame);
            *keys += s == STATUS_OK;
        }
        return s;
    });
}
BENCHMARK(BM_RawIndexForwardWalk)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Rewind through the whole index: a seek to the last video entry (which
// reads every block), then every key frame backward until STATUS_END.
void BM_RawIndexSeekToEndAndRewind(benchmark::State& state) {
    runWalk(state, [](const IndexFile& f, AviIndexCursor* c, uint64_t* keys) {
        ZVStatus s = ZVAviIndexSeek(c, f.lastVideoOffset);
        uint32_t offset = 0, end = 0, frame = 0;
        while (s == STATUS_OK) {
            s = ZVAviIndexPrevIFrame(c, &offset, &end, &frame);
            *keys += s == STATUS_OK;
        }
        return s;
    });
}
BENCHMARK(BM_RawIndexSeekToEndAndRewind)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
