// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Cost of ZVAviPushOpen + ZVAviPushClose by path on a small file, an
// OpenDML file of three RIFF forms and a file whose "idx1" has a million
// entries, beside the floor of any open by path measured in the same run:
// open(2), one 4096-byte read of the file's start, close(2). The same opens
// over a memory file (ZVAviPushOpenExternal) leave the system calls out and
// show the walk's own cost, beside a memory file opened, read for 4096
// bytes and closed.
//
// Counters: open_us and floor_us per iteration, their ratio, and the source
// reads (buffer refills) the open made.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "ZVaviCore.h"
#include "zvavi.h"

// The benchmark programs link no test support library: the builder that
// makes the files is compiled into this program.
#include "../tests/support/avi_builder.cpp"

namespace {

using namespace zvtest;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

enum FileKind { kSmall = 0, kOpenDml = 1, kIdx1Million = 2 };

const char* kindName(int k) {
    return k == kSmall ? "small" : k == kOpenDml ? "opendml_3_forms" : "idx1_1M_entries";
}

const Bytes& bytesOf(int kind) {
    static std::map<int, Bytes> made;
    auto it = made.find(kind);
    if (it != made.end()) return it->second;
    AviRecipe recipe;
    if (kind == kSmall) {
        // 10 s at 25 fps with 44.1 kHz PCM: the size of a short clip's index.
        recipe = videoAudio(250, 25, 2000, 1764);
    } else if (kind == kOpenDml) {
        // 60000 frames over an "AVI " and two "AVIX" forms, indx and ix##
        // for both streams.
        recipe = openDmlFile(20000, 3, 25, 64, 32);
    } else {
        recipe = videoAudio(500000, 25, 16, 8);
    }
    return made[kind] = build(recipe).bytes;
}

const std::string& fileOf(int kind) {
    static std::map<int, std::string> made;
    auto it = made.find(kind);
    if (it != made.end()) return it->second;
    return made[kind] = writeTempFile(bytesOf(kind));
}

double floorOnce(const std::string& path, uint8_t* buf) {
    const Clock::time_point t0 = Clock::now();
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        benchmark::DoNotOptimize(pread(fd, buf, 4096, 0));
        close(fd);
    }
    return seconds(t0, Clock::now());
}

void BM_OpenByPath(benchmark::State& state) {
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    state.SetLabel(kindName(static_cast<int>(state.range(0))));
    uint8_t buf[4096];
    double openSec = 0, floorSec = 0;
    uint64_t io = 0;
    for (auto _ : state) {
        floorSec += floorOnce(path, buf);
        const Clock::time_point t0 = Clock::now();
        ZVAviDemux* h = nullptr;
        if (ZVAviPushOpen(path.c_str(), &h) != STATUS_OK) {
            state.SkipWithError("open failed");
            break;
        }
        io += ZVaviCoreFromHandle(h)->parseStream->GetSourceReadCount();
        ZVAviPushClose(h);
        const Clock::time_point t1 = Clock::now();
        openSec += seconds(t0, t1);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["open_us"] = openSec / n * 1e6;
    state.counters["floor_us"] = floorSec / n * 1e6;
    state.counters["ratio"] = openSec / floorSec;
    state.counters["parse_io"] = static_cast<double>(io) / n;
}
BENCHMARK(BM_OpenByPath)->DenseRange(kSmall, kIdx1Million)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_OpenOverMemory(benchmark::State& state) {
    const Bytes& bytes = bytesOf(static_cast<int>(state.range(0)));
    state.SetLabel(kindName(static_cast<int>(state.range(0))));
    uint8_t buf[4096];
    double openSec = 0, floorSec = 0;
    for (auto _ : state) {
        const Clock::time_point f0 = Clock::now();
        _ZVfile* file = nullptr;
        uint32_t got = 0;
        if (ZVOpenMemoryFile(bytes.data(), bytes.size(), &file) != STATUS_OK ||
            ZVReadFile(file, buf, sizeof buf, &got) != STATUS_OK) {
            state.SkipWithError("memory file failed");
            break;
        }
        ZVCloseFile(file);
        floorSec += seconds(f0, Clock::now());
        ZVOpenMemoryFile(bytes.data(), bytes.size(), &file);
        const Clock::time_point t0 = Clock::now();
        ZVAviDemux* h = nullptr;
        const ZVStatus s = ZVAviPushOpenExternal(file, &h);
        if (s == STATUS_OK) ZVAviPushClose(h);
        const Clock::time_point t1 = Clock::now();
        ZVCloseFile(file);
        if (s != STATUS_OK) {
            state.SkipWithError("open failed");
            break;
        }
        openSec += seconds(t0, t1);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["open_us"] = openSec / n * 1e6;
    state.counters["floor_us"] = floorSec / n * 1e6;
    state.counters["ratio"] = openSec / floorSec;
}
BENCHMARK(BM_OpenOverMemory)->DenseRange(kSmall, kIdx1Million)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
