// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The packet reader trusts only what the file holds: each chunk header read
// by an index entry is checked against the entry, and an OpenDML super index
// that names one standard index again and again is not replayed.
#include <gtest/gtest.h>

#include <vector>

#include "support/avi_builder.h"
#include "support/reader_support.h"
#include "zvavi.h"

namespace {

using namespace zvtest;

struct Opened : OpenedBytes {
    using OpenedBytes::OpenedBytes;
    ZVAviReaderStats stats() const {
        ZVAviReaderStats s;
        EXPECT_EQ(ZVAviReaderGetStats(fixture->reader(), &s), STATUS_OK);
        return s;
    }
};

// The idx1 entry (0-based among all entries) and its offset field.
size_t entryAt(const AviLayout& f, size_t n) { return f.idx1DataPos + 16 * n; }

TEST(ReaderIndexCheck, EntriesThatNameAnotherChunk) {
    // Frames of distinct sizes (100 + n), each followed by its 64-byte audio
    // chunk: entries 2n (video) and 2n + 1 (audio).
    AviRecipe recipe = videoAudio(8, 4, 100, 64);
    for (size_t n = 0; n < recipe.chunks.size(); n += 2) recipe.chunks[n].payload = pattern(100 + n / 2, static_cast<uint8_t>(n));
    const AviLayout intact = build(recipe);
    const uint32_t rebase = static_cast<uint32_t>(intact.moviDataPos - 4);
    struct Row {
        const char* name;
        size_t entry;       // the video entry changed: frame 3
        uint64_t pointAt;   // the header it is made to name
        uint32_t size;      // 0: the entry's own
        bool resolved;      // the reader still gives frame 3's chunk
    };
    const Row rows[] = {
        // The audio chunk before it (the case): the walk from frame
        // 2 finds frame 3, of the entry's size.
        {"an audio chunk", 6, intact.chunkHeaderPos[5], 0, true},
        // Inside a frame's data: no header there; the walk finds frame 3 too.
        {"the middle of a frame", 6, intact.chunkHeaderPos[4] + 40, 0, true},
        // The index itself, with a size no chunk has: left out, its frame
        // counted as dropped.
        {"the index itself", 6, intact.idx1DataPos - 8, 5000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = intact.bytes;
        overwrite(bytes, entryAt(intact, row.entry) + 8, u32le(static_cast<uint32_t>(row.pointAt - rebase)));
        if (row.size != 0) overwrite(bytes, entryAt(intact, row.entry) + 12, u32le(row.size));
        Opened o(bytes);
        ASSERT_NE(o.fixture->reader(), nullptr);
        const std::vector<ReadPacket> all = o.fixture->readAll();
        std::vector<ReadPacket> video;
        for (const ReadPacket& p : all) {
            EXPECT_EQ(p.chunkId & 0xFFFF, p.stream == 0 ? 0x3030u : 0x3130u) << "a packet of another stream's chunk";
            if (p.stream == 0) video.push_back(p);
        }
        const ZVAviReaderStats s = o.stats();
        EXPECT_EQ(s.indexMismatches, 1u);
        EXPECT_EQ(s.indexEntriesResolved, row.resolved ? 1u : 0u);
        EXPECT_EQ(s.indexEntriesSkipped, row.resolved ? 0u : 1u);
        ASSERT_EQ(video.size(), row.resolved ? 8u : 7u);
        for (const ReadPacket& p : video) {
            const size_t frame = static_cast<size_t>(p.number);
            EXPECT_EQ(p.chunkPos, intact.chunkHeaderPos[2 * frame]) << frame;
            EXPECT_EQ(p.data, recipe.chunks[2 * frame].payload) << frame;
            EXPECT_EQ(p.ptsUs, frame * 40000u) << frame;
        }
    }
}

TEST(ReaderIndexCheck, ASizeOtherThanTheHeadersIsCountedAndKept) {
    AviRecipe recipe = videoAudio(4, 2, 100, 64);
    const AviLayout intact = build(recipe);
    Bytes bytes = intact.bytes;
    overwrite(bytes, entryAt(intact, 2) + 12, u32le(90));  // frame 1: 90 of its 100 bytes
    Opened o(bytes);
    const std::vector<ReadPacket> all = o.fixture->readAll();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[2].data.size(), 90u);
    EXPECT_EQ(o.stats().indexMismatches, 1u);
    EXPECT_EQ(o.stats().indexEntriesSkipped, 0u);
}

// A super index whose slots all name the first form's standard index: each
// chunk is read once.
TEST(ReaderIndexCheck, ASuperIndexNamingOneStandardIndexAgainIsNotReplayed) {
    AviRecipe recipe = openDmlFile(10, 1, 5);
    recipe.superIndexSlots = 64;
    const AviLayout intact = build(recipe);
    Bytes bytes = intact.bytes;
    for (uint64_t indx : intact.indxHeaderPos) {
        const Bytes first(bytes.begin() + static_cast<std::ptrdiff_t>(indx + 32),
                          bytes.begin() + static_cast<std::ptrdiff_t>(indx + 48));
        for (size_t slot = 1; slot < 64; ++slot) overwrite(bytes, indx + 32 + 16 * slot, first);
        overwrite(bytes, indx + 12, u32le(64));
    }
    Opened o(bytes);
    ASSERT_NE(o.fixture->reader(), nullptr);
    const std::vector<ReadPacket> all = o.fixture->readAll();
    EXPECT_EQ(all.size(), 20u);
    EXPECT_EQ(o.stats().standardIndexesRefused, 2u * 63u);
    EXPECT_EQ(ZVAviReaderGetStats(nullptr, nullptr), STATUS_ERROR);
}

}  // namespace
