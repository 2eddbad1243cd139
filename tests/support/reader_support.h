// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Opening a reader over a demuxer for the reader tests, and the packets it
// gives as plain values.
#ifndef ZVTEST_READER_SUPPORT_H
#define ZVTEST_READER_SUPPORT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "zvavi.h"

namespace zvtest {

struct ReadPacket {
    uint32_t stream = 0;
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t chunkId = 0;
    uint64_t ptsUs = 0;
    uint64_t durationUs = 0;
    uint64_t chunkPos = 0;
    uint32_t chunkSize = 0;
    std::vector<uint8_t> data;
    uint64_t number = 0;
    bool key() const { return (flags & ZVAVI_PACKET_KEY) != 0; }
};

// A demuxer and a reader over it, both closed on destruction.
class ReaderFixture {
public:
    explicit ReaderFixture(ZVAviDemux* demux);  // takes the demuxer; null gives no reader
    ~ReaderFixture();
    ReaderFixture(ReaderFixture&& other) noexcept : d(other.d), r(other.r) {
        other.d = nullptr;
        other.r = nullptr;
    }
    ReaderFixture(const ReaderFixture&) = delete;
    ReaderFixture& operator=(const ReaderFixture&) = delete;
    static ReaderFixture openPath(const std::string& path);

    ZVAviReader* reader() const { return r; }
    ZVAviDemux* demux() const { return d; }
    // Packets until STATUS_END (at most `limit`); *last gets the status that ended it.
    std::vector<ReadPacket> readAll(size_t limit = SIZE_MAX, ZVStatus* last = nullptr,
                                    bool keepData = true);

private:
    ZVAviDemux* d;
    ZVAviReader* r;
};

ReadPacket toValue(const ZVAviPacket& p, bool keepData = true);

// A demuxer over a private copy of the bytes (their size hidden when asked)
// and a reader over it.
struct OpenedBytes {
    explicit OpenedBytes(const Bytes& bytes, bool hideSize = false);
    MemoryFile mem;
    std::unique_ptr<ReaderFixture> fixture;
};

}  // namespace zvtest

#endif
