// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Cost of the first "idx1" seek (the seek-table build) and of an OpenDML
// seek near the end of a file, each beside the time to read the same index
// bytes sequentially through the demuxer's own stream in the same run.
//
// Counters: build_ms / seek_ms and read_ms per iteration, their ratio, and
// the source reads (buffer refills) each made; for the table build also
// pread_ms, the same bytes in 1 MiB preads (pread_baseline.h), and
// ratio_pread, the build against it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "zvavi.h"

// The benchmark programs link no test support library: the builder that
// makes the files is compiled into this program.
#include "../tests/support/avi_builder.cpp"
#include "interleaved_index.h"
#include "pread_baseline.h"

namespace {

using namespace zvtest;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The interleaved index file of `entries` entries, written once per size.
std::string idx1File(uint32_t entries) {
    static std::map<uint32_t, std::string> made;
    auto it = made.find(entries);
    if (it != made.end()) return it->second;
    return made[entries] = writeTempFile(interleavedIndexFile(entries, 0, 0).bytes);
}

// Sequential read of [pos, pos + size) in 4096-byte pieces.
void readSequential(ZVfileStream* s, uint64_t pos, uint32_t size, uint8_t* buf) {
    s->Seek(pos);
    while (size != 0) {
        const uint32_t n = size < 4096 ? size : 4096;
        s->Read(n, buf);
        size -= n;
    }
}

// The demuxer on the file, or null after marking the benchmark failed.
ZVaviCore* openOrSkip(benchmark::State& state, const std::string& path) {
    ZVAviDemux* h = nullptr;
    if (ZVAviPushOpen(path.c_str(), &h) == STATUS_OK) return ZVaviCoreFromHandle(h);
    state.SkipWithError("open failed");
    return nullptr;
}

void BM_SeekTableBuild(benchmark::State& state) {
    const std::string path = idx1File(static_cast<uint32_t>(state.range(0)));
    ZVaviCore* core = openOrSkip(state, path);
    if (core == nullptr) return;
    ZVAviDemux* h = ZVaviCoreToHandle(core);
    ZVfileStream* s = core->parseStream;
    std::vector<uint8_t> buf(4096);
    const std::vector<std::pair<uint64_t, uint32_t>> index{{core->idx1Offset, core->idx1Size}};
    double readSec = 0, buildSec = 0, preadSec = 0;
    uint64_t readIo = 0, buildIo = 0;
    for (auto _ : state) {
        uint64_t io0 = s->GetSourceReadCount();
        const Clock::time_point t0 = Clock::now();
        readSequential(s, core->idx1Offset, core->idx1Size, buf.data());
        const Clock::time_point t1 = Clock::now();
        uint64_t io1 = s->GetSourceReadCount();
        core->constructSeekIndex(core->idx1Size, core->idx1Offset, core->moviOffset, s);
        const Clock::time_point t2 = Clock::now();
        preadSec += preadSeconds(path, index);
        readIo += io1 - io0;
        buildIo += s->GetSourceReadCount() - io1;
        readSec += seconds(t0, t1);
        buildSec += seconds(t1, t2);
        state.SetIterationTime(seconds(t1, t2));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = core->seekCount;
    state.counters["read_ms"] = readSec / n * 1e3;
    state.counters["build_ms"] = buildSec / n * 1e3;
    state.counters["ratio"] = buildSec / readSec;
    state.counters["pread_ms"] = preadSec / n * 1e3;
    state.counters["ratio_pread"] = buildSec / preadSec;
    state.counters["read_io"] = static_cast<double>(readIo) / n;
    state.counters["build_io"] = static_cast<double>(buildIo) / n;
    ZVAviPushClose(h);
}
BENCHMARK(BM_SeekTableBuild)->Arg(1 << 20)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

// What one pass costs when every entry goes through getIndexEntry: the
// reason the build reads blocks.
void BM_Idx1PassPerEntry(benchmark::State& state) {
    ZVaviCore* core = openOrSkip(state, idx1File(static_cast<uint32_t>(state.range(0))));
    if (core == nullptr) return;
    ZVAviDemux* h = ZVaviCoreToHandle(core);
    ZVfileStream* s = core->parseStream;
    std::vector<uint8_t> buf(4096);
    double readSec = 0, passSec = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        readSequential(s, core->idx1Offset, core->idx1Size, buf.data());
        const Clock::time_point t1 = Clock::now();
        uint32_t sum = 0;
        for (uint32_t p = 0; p < core->idx1Size; p += 16) {
            uint32_t offset = 0, flags = 0, size = 0, type = 0;
            uint16_t number = 0;
            if (core->getIndexEntry(s, core->idx1Offset + p, &offset, &flags, &size,
                                    core->moviOffset, &number, &type) != STATUS_OK)
                break;
            sum += offset;
        }
        benchmark::DoNotOptimize(sum);
        const Clock::time_point t2 = Clock::now();
        readSec += seconds(t0, t1);
        passSec += seconds(t1, t2);
        state.SetIterationTime(seconds(t1, t2));
    }
    state.counters["read_ms"] = readSec / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = passSec / readSec;
    ZVAviPushClose(h);
}
BENCHMARK(BM_Idx1PassPerEntry)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

struct OdmlFile {
    std::string path;
    std::vector<uint64_t> ixPos;
    std::vector<uint32_t> ixBytes;  // header included
    uint64_t durationUs;
};

// `forms` RIFF forms of 1000 frames at 25 fps, each with a video and an
// audio standard index.
const OdmlFile& odmlFile(int forms) {
    static std::map<int, OdmlFile> made;
    auto it = made.find(forms);
    if (it != made.end()) return it->second;
    AviLayout l = build(openDmlFile(1000, forms, 25, 1, 1));
    OdmlFile f;
    f.ixPos = l.ixHeaderPos;
    for (uint64_t pos : l.ixHeaderPos) f.ixBytes.push_back(8 + getU32(l.bytes, pos + 4));
    f.durationUs = static_cast<uint64_t>(forms) * 1000 * 40000;
    f.path = writeTempFile(l.bytes);
    return made[forms] = f;
}

void BM_OpenDmlSeekNearEnd(benchmark::State& state) {
    const OdmlFile& f = odmlFile(static_cast<int>(state.range(0)));
    ZVaviCore* core = openOrSkip(state, f.path);
    if (core == nullptr) return;
    ZVAviDemux* h = ZVaviCoreToHandle(core);
    ZVfileStream* s = core->parseStream;
    std::vector<uint8_t> buf(4096);
    double readSec = 0, seekSec = 0;
    uint64_t readIo = 0, seekIo = 0;
    const uint64_t target = f.durationUs - f.durationUs / 1000;
    for (auto _ : state) {
        uint64_t io0 = s->GetSourceReadCount();
        const Clock::time_point t0 = Clock::now();
        for (size_t i = 0; i < f.ixPos.size(); ++i) readSequential(s, f.ixPos[i], f.ixBytes[i], buf.data());
        const Clock::time_point t1 = Clock::now();
        uint64_t io1 = s->GetSourceReadCount();
        uint64_t pos = 0, at = 0, af = 0, vf = 0;
        if (ZVAviPushSeekMovi(h, target, &pos, &at, &af, &vf) != STATUS_OK) {
            state.SkipWithError("seek failed");
            break;
        }
        const Clock::time_point t2 = Clock::now();
        readIo += io1 - io0;
        seekIo += s->GetSourceReadCount() - io1;
        readSec += seconds(t0, t1);
        seekSec += seconds(t1, t2);
        state.SetIterationTime(seconds(t1, t2));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["std_indexes"] = static_cast<double>(f.ixPos.size());
    state.counters["read_ms"] = readSec / n * 1e3;
    state.counters["seek_ms"] = seekSec / n * 1e3;
    state.counters["ratio"] = seekSec / readSec;
    state.counters["read_io"] = static_cast<double>(readIo) / n;
    state.counters["seek_io"] = static_cast<double>(seekIo) / n;
    ZVAviPushClose(h);
}
BENCHMARK(BM_OpenDmlSeekNearEnd)->Arg(100)->Arg(400)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
