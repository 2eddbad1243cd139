// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Palettes through the packet reader: the format's colour table before the
// first frame, and after a seek the palette in effect at the key frame, the
// same as a read from the start has built by then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "support/reader_support.h"
#include "zvavi.h"

namespace {

using namespace zvtest;

// The palette a host keeps: red, green, blue, flags per entry, and how many
// entries are set. Applies the documented change record.
struct HostPalette {
    std::vector<uint8_t> entries = std::vector<uint8_t>(1024, 0);
    uint32_t count = 0;
    void apply(const std::vector<uint8_t>& d) {
        ASSERT_GE(d.size(), 4u);
        const uint32_t first = d[0];
        const uint32_t n = d[1] != 0 ? d[1] : 256;
        ASSERT_LE(first + n, 256u);
        ASSERT_GE(d.size(), 4u + 4u * n);
        for (uint32_t i = 0; i < 4 * n; ++i) entries[4 * first + i] = d[4 + i];
        if (first + n > count) count = first + n;
    }
    bool operator==(const HostPalette& o) const { return count == o.count && entries == o.entries; }
};

// Entry i of the format's table as RGBQUAD (blue, green, red, 0).
uint8_t red(uint32_t i) { return static_cast<uint8_t>(i ^ 0x55); }
uint8_t green(uint32_t i) { return static_cast<uint8_t>(255 - i); }
uint8_t blue(uint32_t i) { return static_cast<uint8_t>(i); }

Bytes palettisedStrf(uint32_t entries, uint16_t bits, uint32_t clrUsed) {
    VideoFormat f;
    f.bitCount = bits;
    f.compression = "";
    f.clrUsed = clrUsed;
    f.width = 16;
    f.height = 8;
    f.sizeImage = 16 * 8;
    Bytes table;
    for (uint32_t i = 0; i < entries; ++i) table.insert(table.end(), {blue(i), green(i), red(i), 0});
    return chunk("strf", cat({strfVideoPayload(f), table}));
}

// A change of `count` entries from `first`, colours from `seed`.
Bytes change(uint8_t first, uint8_t count, uint8_t seed) {
    Bytes b = {first, count, 0, 0};
    for (uint32_t i = 0; i < count; ++i)
        b.insert(b.end(), {static_cast<uint8_t>(seed + i), static_cast<uint8_t>(seed * 3 + i),
                           static_cast<uint8_t>(seed ^ i), 0});
    return b;
}

// 300 frames, a key frame every 10, a palette change before every 7th frame.
AviRecipe changingPalette() {
    AviRecipe r;
    r.mainHeader.streams = 1;
    r.streams.push_back({strh(videoHeader(300)), palettisedStrf(256, 8, 0), {}});
    for (int n = 0; n < 300; ++n) {
        if (n % 7 == 3)
            r.chunks.push_back({"00pc", change(static_cast<uint8_t>(n % 250), static_cast<uint8_t>(1 + n % 6),
                                               static_cast<uint8_t>(n)),
                                0});
        r.chunks.push_back({"00dc", pattern(16 * 8, static_cast<uint8_t>(n)), n % 10 == 0 ? kIdx1KeyFrame : 0u});
    }
    return r;
}

TEST(ReaderPalette, FormatTableComesFirstInRedGreenBlueOrder) {
    struct Case {
        const char* name;
        uint32_t tableEntries;  // RGBQUADs in the strf chunk
        uint16_t bits;
        uint32_t clrUsed;
        uint32_t expected;  // entries delivered; 0: no palette packet
    } cases[] = {
        {"256 of 8 bits", 256, 8, 0, 256},
        {"biClrUsed names fewer", 256, 8, 16, 16},
        {"4 bits", 16, 4, 0, 16},
        {"table cut by the chunk", 100, 8, 0, 100},
        {"biClrUsed past 256", 256, 8, 1000, 256},
        {"no table after the header", 0, 8, 0, 0},
        {"24 bits has none", 16, 24, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviRecipe r = videoOnly(3, 1);
        r.streams[0].strfChunk = palettisedStrf(c.tableEntries, c.bits, c.clrUsed);
        OpenedBytes o(build(r).bytes);
        ASSERT_NE(o.fixture->reader(), nullptr);
        const std::vector<ReadPacket> ps = o.fixture->readAll();
        ASSERT_FALSE(ps.empty());
        if (c.expected == 0) {
            EXPECT_EQ(ps[0].kind, ZVAVI_PACKET_VIDEO);
            continue;
        }
        ASSERT_EQ(ps.size(), 4u);
        const ReadPacket& p = ps[0];
        EXPECT_EQ(p.kind, ZVAVI_PACKET_PALETTE);
        EXPECT_EQ(p.flags, ZVAVI_PACKET_MADE);
        EXPECT_EQ(p.chunkId, fourccValue("00pc"));
        EXPECT_EQ(p.chunkPos, 0u);
        EXPECT_EQ(p.ptsUs, ps[1].ptsUs);
        ASSERT_EQ(p.data.size(), 4 + 4 * c.expected);
        EXPECT_EQ(p.data[0], 0);
        EXPECT_EQ(p.data[1], static_cast<uint8_t>(c.expected));
        for (uint32_t i = 0; i < c.expected; ++i) {
            EXPECT_EQ(p.data[4 + 4 * i], red(i));
            EXPECT_EQ(p.data[5 + 4 * i], green(i));
            EXPECT_EQ(p.data[6 + 4 * i], blue(i));
            EXPECT_EQ(p.data[7 + 4 * i], 0);
        }
        for (size_t i = 1; i < ps.size(); ++i) EXPECT_EQ(ps[i].kind, ZVAVI_PACKET_VIDEO);
        // Without changes a seek gives the table again.
        ASSERT_EQ(ZVAviReaderSeek(o.fixture->reader(), 80000), STATUS_OK);
        const std::vector<ReadPacket> after = o.fixture->readAll();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0].data, p.data);
        EXPECT_EQ(after[1].number, 2u);
    }
}

TEST(ReaderPalette, SeekDeliversThePaletteInEffectAtTheKeyFrame) {
    OpenedBytes o(build(changingPalette()).bytes);
    ZVAviReader* r = o.fixture->reader();
    ASSERT_NE(r, nullptr);
    // The palette before each frame, as a host reading from the start has it.
    std::vector<HostPalette> before;
    HostPalette now;
    uint32_t changes = 0;
    for (const ReadPacket& p : o.fixture->readAll()) {
        if (p.kind == ZVAVI_PACKET_PALETTE) {
            now.apply(p.data);
            changes += (p.flags & ZVAVI_PACKET_MADE) == 0 ? 1 : 0;
        } else {
            ASSERT_EQ(p.number, before.size());
            before.push_back(now);
        }
    }
    ASSERT_EQ(before.size(), 300u);
    ASSERT_EQ(changes, 43u);
    // Forward, back, the start and past the end, so the kept places and the
    // stretches after them are all used.
    const uint64_t times[] = {5000000, 1000000, 11950000, 0, 7000000, 2400000, 400000, 11999000, 20000000, 6000000};
    for (uint64_t t : times) {
        SCOPED_TRACE(t);
        ASSERT_EQ(ZVAviReaderSeek(r, t), STATUS_OK);
        ZVAviPacket p;
        ASSERT_EQ(ZVAviReaderRead(r, &p), STATUS_OK);
        ASSERT_EQ(p.kind, ZVAVI_PACKET_PALETTE);
        ASSERT_EQ(p.flags, ZVAVI_PACKET_MADE);
        HostPalette got;
        got.apply(toValue(p).data);
        // Changes between the key frame and the first frame are the file's.
        while (ZVAviReaderRead(r, &p) == STATUS_OK && p.kind == ZVAVI_PACKET_PALETTE) got.apply(toValue(p).data);
        ASSERT_EQ(p.kind, ZVAVI_PACKET_VIDEO);
        ASSERT_LT(p.number, before.size());
        EXPECT_EQ(p.number % 10, 0u);
        EXPECT_TRUE(got == before[p.number]) << "frame " << p.number;
    }
}

TEST(ReaderPalette, VideoStreamJoiningLateGetsThePaletteThere) {
    AviRecipe rec = changingPalette();
    // Audio beside the video, so the reader has something to read while the
    // video is left out.
    rec.mainHeader.streams = 2;
    rec.streams.push_back({strh(audioHeader(300 * 16)), strfAudio(AudioFormat{}), {}});
    std::vector<MoviChunk> chunks;
    for (const MoviChunk& c : rec.chunks) {
        chunks.push_back(c);
        if (c.id == "00dc") chunks.push_back({"01wb", pattern(7056), kIdx1KeyFrame});  // one frame's time
    }
    rec.chunks = chunks;
    OpenedBytes o(build(rec).bytes);
    ZVAviReader* r = o.fixture->reader();
    ASSERT_NE(r, nullptr);
    std::vector<HostPalette> before;
    HostPalette now;
    for (const ReadPacket& p : o.fixture->readAll()) {
        if (p.stream != 0) continue;
        if (p.kind == ZVAVI_PACKET_PALETTE)
            now.apply(p.data);
        else
            before.push_back(now);
    }
    ASSERT_EQ(ZVAviReaderSeek(r, 0), STATUS_OK);
    ASSERT_EQ(ZVAviReaderSelectStream(r, 0, 0), STATUS_OK);
    ZVAviPacket p;
    for (int i = 0; i < 150; ++i) ASSERT_EQ(ZVAviReaderRead(r, &p), STATUS_OK);
    ASSERT_EQ(ZVAviReaderSelectStream(r, 0, 1), STATUS_OK);
    HostPalette got;
    bool made = false;
    while (ZVAviReaderRead(r, &p) == STATUS_OK && (p.stream != 0 || p.kind == ZVAVI_PACKET_PALETTE)) {
        if (p.stream != 0) continue;
        made = made || (p.flags & ZVAVI_PACKET_MADE) != 0;
        got.apply(toValue(p).data);
    }
    ASSERT_TRUE(made);
    ASSERT_EQ(p.kind, ZVAVI_PACKET_VIDEO);
    ASSERT_LT(p.number, before.size());
    EXPECT_GT(p.number, 0u);
    EXPECT_TRUE(got == before[p.number]) << "frame " << p.number;
}

}  // namespace
