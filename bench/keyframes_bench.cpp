// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Cost of building the key-frame table (the first InitIFrame) from a
// one-million-entry index, beside the time to read the same index bytes
// sequentially through the demuxer's own stream in the same run: an "idx1"
// index, and OpenDML standard indexes reached through the video super
// index.
//
// Counters: build_ms and read_ms per iteration, their ratio, the source
// reads (buffer refills) each made, the key frames and the table's bytes;
// pread_ms, the same bytes in 1 MiB preads (pread_baseline.h), and
// ratio_pread, the build against it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "zvavi.h"

// The benchmark programs link no test support library: the builder that
// makes the files is compiled into this program.
#include "../tests/support/avi_builder.cpp"
#include "pread_baseline.h"

namespace {

using namespace zvtest;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kEntries = 1u << 20;
constexpr int kKeyEvery = 12;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct IndexFile {
    std::string path;
    // The index bytes the build reads: [pos, pos + size) each.
    std::vector<std::pair<uint64_t, uint32_t>> ranges;
};

// kEntries "idx1" entries, video and audio alternating, a key frame every
// kKeyEvery video frames; or (allKey) kEntries video frames, every one a key
// frame, whose table is as large as the index. The movi chunks are empty:
// only the index is read.
const IndexFile& idx1File(bool allKey) {
    static IndexFile files[2];
    IndexFile& f = files[allKey ? 1 : 0];
    if (!f.path.empty()) return f;
    const uint32_t frames = allKey ? kEntries : kEntries / 2;
    MainHeader mh;
    mh.totalFrames = frames;
    mh.streams = 2;
    Bytes movi;
    Bytes index;
    movi.reserve(static_cast<size_t>(kEntries) * 8);
    index.reserve(static_cast<size_t>(kEntries) * 16);
    for (uint32_t k = 0; k < kEntries; ++k) {
        const bool video = allKey || k % 2 == 0;
        const char* id = video ? "00dc" : "01wb";
        putFourcc(movi, id);
        putU32(movi, 0);
        putFourcc(index, id);
        putU32(index, video && (allKey || (k / 2) % kKeyEvery == 0) ? kIdx1KeyFrame : 0);
        putU32(index, 4 + 8 * k);
        putU32(index, 0);
    }
    const Bytes file = riff("AVI ", {list("hdrl", {avih(mh), strl(strh(videoHeader(frames)), strfVideo(VideoFormat{})),
                                                   strl(strh(audioHeader(frames)), strfAudio(AudioFormat{}))}),
                                     list("movi", {movi}), chunk("idx1", index)});
    f.ranges.push_back({file.size() - index.size(), static_cast<uint32_t>(index.size())});
    f.path = writeTempFile(file);
    return f;
}

// kEntries video frames over 64 RIFF forms, one video and one audio
// standard index in each; the video ones are what the build reads.
const IndexFile& odmlFile() {
    static IndexFile f;
    if (!f.path.empty()) return f;
    const int forms = 64;
    const AviLayout l = build(openDmlFile(static_cast<int>(kEntries) / forms, forms, kKeyEvery, 1, 1));
    for (uint64_t pos : l.ixHeaderPos) {
        if (fourccAt(l.bytes, pos) == "ix00") f.ranges.push_back({pos, 8 + getU32(l.bytes, pos + 4)});
    }
    f.path = writeTempFile(l.bytes);
    return f;
}

void readSequential(ZVfileStream* s, uint64_t pos, uint32_t size, uint8_t* buf) {
    s->Seek(pos);
    while (size != 0) {
        const uint32_t n = size < 4096 ? size : 4096;
        s->Read(n, buf);
        size -= n;
    }
}

void buildBeside(benchmark::State& state, const IndexFile& f) {
    ZVAviDemux* h = nullptr;
    if (ZVAviPushOpen(f.path.c_str(), &h) != STATUS_OK) {
        state.SkipWithError("open failed");
        return;
    }
    ZVaviCore* core = ZVaviCoreFromHandle(h);
    ZVfileStream* s = core->parseStream;
    std::vector<uint8_t> buf(4096);
    double readSec = 0, buildSec = 0, preadSec = 0;
    uint64_t readIo = 0, buildIo = 0;
    for (auto _ : state) {
        // The table is built once per demuxer: drop it for the next pass.
        ZVFree(core->iframeTable);
        core->iframeTable = nullptr;
        core->iframeCount = 0;
        const uint64_t io0 = s->GetSourceReadCount();
        const Clock::time_point t0 = Clock::now();
        for (const auto& r : f.ranges) readSequential(s, r.first, r.second, buf.data());
        const Clock::time_point t1 = Clock::now();
        const uint64_t io1 = s->GetSourceReadCount();
        if (ZVAviPushInitIFrame(h, 0) != STATUS_OK) {
            state.SkipWithError("InitIFrame failed");
            break;
        }
        const Clock::time_point t2 = Clock::now();
        preadSec += preadSeconds(f.path, f.ranges);
        readIo += io1 - io0;
        buildIo += s->GetSourceReadCount() - io1;
        readSec += seconds(t0, t1);
        buildSec += seconds(t1, t2);
        state.SetIterationTime(seconds(t1, t2));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["key_frames"] = core->iframeCount;
    state.counters["table_bytes"] = static_cast<double>(core->iframeCount) * sizeof(IFrameEntry);
    state.counters["read_ms"] = readSec / n * 1e3;
    state.counters["build_ms"] = buildSec / n * 1e3;
    state.counters["ratio"] = buildSec / readSec;
    state.counters["pread_ms"] = preadSec / n * 1e3;
    state.counters["ratio_pread"] = buildSec / preadSec;
    state.counters["read_io"] = static_cast<double>(readIo) / n;
    state.counters["build_io"] = static_cast<double>(buildIo) / n;
    ZVAviPushClose(h);
}

void BM_KeyframeTableFromIdx1(benchmark::State& state) { buildBeside(state, idx1File(false)); }
BENCHMARK(BM_KeyframeTableFromIdx1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyframeTableFromIdx1AllKey(benchmark::State& state) { buildBeside(state, idx1File(true)); }
BENCHMARK(BM_KeyframeTableFromIdx1AllKey)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyframeTableFromOpenDml(benchmark::State& state) { buildBeside(state, odmlFile()); }
BENCHMARK(BM_KeyframeTableFromOpenDml)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
