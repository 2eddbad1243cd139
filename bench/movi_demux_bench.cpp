// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Push demultiplexing against memcpy of the same bytes in the same pushes.
//
// The image is a "movi" payload synthesized in memory (ZV_BENCH_MOVI_MIB
// MiB, 1024 by default). The demultiplexer reads only the chunk headers; the
// copy touches every byte, so the copy is the cost a host pays anyway to
// read the file into its push buffer. At the end the program prints the
// demultiplexer's time as a fraction of the copy's for each image and push
// size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZVaviCore.h"

namespace {

uint64_t imageBytes() {
    const char* env = std::getenv("ZV_BENCH_MOVI_MIB");
    const uint64_t mib = env != nullptr ? std::strtoull(env, nullptr, 10) : 1024;
    return (mib != 0 ? mib : 1024) << 20;
}

struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + static_cast<uint32_t>(next() % (hi - lo + 1)); }
};

enum class Kind { Interleaved, SmallAudio };

const char* kindName(Kind k) { return k == Kind::Interleaved ? "video+audio" : "audio_small"; }

struct Image {
    Kind kind;
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t size = 0;
    uint64_t chunks = 0;
    uint64_t payload = 0;
};

class Writer {
public:
    Writer(Image& img, uint64_t cap) : img_(img), cap_(cap), rng_{0x9E3779B97F4A7C15ull} {}

    // False when the chunk (with its pad byte) no longer fits.
    bool chunk(const char* id, uint32_t size) {
        const uint64_t total = 8 + static_cast<uint64_t>(size) + (size & 1u);
        if (total > cap_ - img_.size) return false;
        uint8_t* p = img_.bytes.get() + img_.size;
        std::memcpy(p, id, 4);
        for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(size >> (8 * i));
        uint8_t* d = p + 8;
        for (uint32_t i = 0; i < size; i += 8) {
            const uint64_t r = rng_.next();
            std::memcpy(d + i, &r, std::min<uint32_t>(8, size - i));
        }
        if (size & 1u) d[size] = 0;
        img_.size += total;
        img_.chunks += 1;
        img_.payload += size;
        return true;
    }
    Rng& rng() { return rng_; }

private:
    Image& img_;
    uint64_t cap_;
    Rng rng_;
};

// Video frames of 2 to 60 KiB (a key frame of 80 to 160 KiB every 25th), each
// followed by one or two audio chunks of an MP3 or AC-3 track; or audio
// chunks of 200 to 600 bytes alone.
void synthesize(Image& img) {
    const uint64_t cap = imageBytes();
    img.bytes.reset(new uint8_t[cap]);
    img.size = img.chunks = img.payload = 0;
    Writer w(img, cap);
    Rng& r = w.rng();
    for (uint64_t frame = 0;; ++frame) {
        if (img.kind == Kind::Interleaved) {
            const uint32_t video = frame % 25 == 0 ? r.range(80 << 10, 160 << 10) : r.range(2 << 10, 60 << 10);
            if (!w.chunk("00dc", video)) break;
            const uint32_t audio = r.range(1, 2);
            bool full = false;
            for (uint32_t a = 0; a < audio && !full; ++a) full = !w.chunk("01wb", r.range(200, 600));
            if (full) break;
        } else if (!w.chunk("01wb", r.range(200, 600))) {
            break;
        }
    }
}

Image& image(Kind kind) {
    // One image at a time: benchmarks run in registration order, grouped by image.
    static Image current{Kind::Interleaved, nullptr};
    if (!current.bytes || current.kind != kind) {
        current.bytes.reset();
        current.kind = kind;
        synthesize(current);
    }
    return current;
}

// Between timed passes the caches are flushed by writing a block well above
// the last-level cache: otherwise the few thousand header lines of a video
// image stay cached from one pass to the next, and the demultiplexer, which
// reads nothing else, would be timed on a warm cache.
void evictCaches() {
    static const size_t kBytes = 128u << 20;
    static std::unique_ptr<uint8_t[]> block(new uint8_t[kBytes]);
    static uint8_t round = 0;
    std::memset(block.get(), ++round, kBytes);
    benchmark::DoNotOptimize(block.get());
    benchmark::ClobberMemory();
}

struct Sink {
    uint64_t pieces = 0;
    uint64_t bytes = 0;
    uint64_t lastPieces = 0;
};

void onData(const uint8_t*, const uint8_t*, uint32_t length, uint32_t flags, void* context) {
    Sink* s = static_cast<Sink*>(context);
    s->pieces += 1;
    s->bytes += length;
    s->lastPieces += flags >> 1;
}

void pushAll(ZVAviDemux* handle, const Image& img, uint32_t push, Sink* sink, uint8_t* hostBuffer) {
    const uint8_t* p = img.bytes.get();
    for (uint64_t left = img.size; left != 0;) {
        const uint32_t n = left < push ? static_cast<uint32_t>(left) : push;
        if (hostBuffer != nullptr) {
            std::memcpy(hostBuffer, p, n);
            ZVAviPushDemuxMovi(handle, hostBuffer, n, sink);
        } else {
            ZVAviPushDemuxMovi(handle, p, n, sink);
        }
        p += n;
        left -= n;
    }
}

void setCounters(benchmark::State& state, const Image& img, double callsPerChunk) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * img.size));
    state.counters["chunks/s"] = benchmark::Counter(static_cast<double>(img.chunks),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["calls/chunk"] = callsPerChunk;
}

// withCopy: the host's loop, each push first copied into the host's buffer
// (as a file read would fill it) and then pushed from there, hot in cache.
void BM_Demux(benchmark::State& state, Kind kind, bool withCopy) {
    Image& img = image(kind);
    const uint32_t push = static_cast<uint32_t>(state.range(0));
    ZVaviCore* core = new ZVaviCore(1);
    if (core == nullptr) {
        state.SkipWithError("no memory for the demuxer");
        return;
    }
    core->fileSize = img.size + 4096;
    ZVAviDemux* handle = ZVaviCoreToHandle(core);
    std::unique_ptr<uint8_t[]> hostBuffer(withCopy ? new uint8_t[push] : nullptr);
    Sink sink;
    for (auto _ : state) {
        state.PauseTiming();
        evictCaches();
        state.ResumeTiming();
        ZVAviPushInitDemuxMovi(handle, &onData, nullptr);
        sink = Sink();
        pushAll(handle, img, push, &sink, hostBuffer.get());
        benchmark::DoNotOptimize(sink);
    }
    if (sink.bytes != img.payload || sink.lastPieces != img.chunks) {
        state.SkipWithError("the demultiplexer lost chunks");
    }
    delete core;
    setCounters(state, img, static_cast<double>(sink.pieces) / static_cast<double>(img.chunks));
}

void BM_Memcpy(benchmark::State& state, Kind kind) {
    Image& img = image(kind);
    const uint32_t push = static_cast<uint32_t>(state.range(0));
    std::unique_ptr<uint8_t[]> dst(new uint8_t[push]);
    for (auto _ : state) {
        state.PauseTiming();
        evictCaches();
        state.ResumeTiming();
        const uint8_t* p = img.bytes.get();
        for (uint64_t left = img.size; left != 0;) {
            const uint32_t n = left < push ? static_cast<uint32_t>(left) : push;
            std::memcpy(dst.get(), p, n);
            benchmark::ClobberMemory();
            p += n;
            left -= n;
        }
    }
    setCounters(state, img, static_cast<double>((img.size + push - 1) / push) / static_cast<double>(img.chunks));
}

const int64_t kPushes[] = {4 << 10, 64 << 10, 1 << 20};

void registerAll() {
    for (Kind kind : {Kind::Interleaved, Kind::SmallAudio}) {
        for (int64_t push : kPushes) {
            const std::string suffix = std::string(kindName(kind));
            benchmark::RegisterBenchmark(("demux/" + suffix).c_str(), BM_Demux, kind, false)
                ->Arg(push)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("memcpy/" + suffix).c_str(), BM_Memcpy, kind)
                ->Arg(push)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("memcpy+demux/" + suffix).c_str(), BM_Demux, kind, true)
                ->Arg(push)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// Prints the usual console table, then for every image and push size (the
// best repetition of each): the demultiplexer's time over the copy's, and
// what demultiplexing adds to a host loop that copies each push first.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            // Single runs give their best; with only aggregates reported, the median.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = r.run_name.str();
            const double t = r.GetAdjustedRealTime();
            auto it = best_.find(name);
            if (it == best_.end() || t < it->second) best_[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\n%-28s %12s %14s %22s\n", "image/push bytes", "demux/copy", "copy/demux",
                    "(copy+demux-copy)/copy");
        for (const auto& entry : best_) {
            const std::string& name = entry.first;
            if (name.rfind("demux/", 0) != 0) continue;
            const std::string rest = name.substr(6);
            auto copy = best_.find("memcpy/" + rest);
            auto both = best_.find("memcpy+demux/" + rest);
            if (copy == best_.end()) continue;
            std::printf("%-28s %12.4f %13.1fx", rest.c_str(), entry.second / copy->second,
                        copy->second / entry.second);
            if (both != best_.end()) std::printf(" %22.4f", (both->second - copy->second) / copy->second);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("movi image: %llu MiB per kind\n", static_cast<unsigned long long>(imageBytes() >> 20));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
