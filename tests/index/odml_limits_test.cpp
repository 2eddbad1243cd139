// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// What counts from OpenDML indexes may cost: the entries a chunk holds, the
// budget of one call's walks, and the walks over an index whose
// wLongsPerEntry is 0, where every entry reads the first record again. Over
// a source that cannot tell its size (a server that sends no length) 2^31
// such copies took minutes; they count without being read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "index/odml_limits.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

const size_t kLongsPerEntry = 8;
const size_t kEntriesInUse = 12;
const uint32_t kCopies = 0x7FFFFFFFu;

// The file with the stride of the ix chunk whose dwChunkId is `indexed` set
// to 0 and its count to `copies`, opened with its size hidden.
class DamagedOpenDml {
public:
    DamagedOpenDml(const AviLayout& l, const char* indexed, uint32_t copies = kCopies)
        : mem(damage(l, indexed, copies)) {
        ZVTestHideFileSize(mem.get(), 1);
        EXPECT_EQ(STATUS_OK, ZVAviPushOpenExternal(mem.get(), &h));
    }
    ~DamagedOpenDml() { ZVAviPushClose(h); }
    ZVaviCore& core() const { return *ZVaviCoreFromHandle(h); }
    ZVAviDemux* handle() const { return h; }
    uint64_t ixPos = 0;

private:
    Bytes damage(const AviLayout& l, const char* indexed, uint32_t copies) {
        Bytes b = l.bytes;
        for (uint64_t pos : l.ixHeaderPos) {
            if (std::string(b.begin() + pos + 16, b.begin() + pos + 20) != indexed) continue;
            ixPos = pos;
            overwrite(b, pos + kLongsPerEntry, u16le(0));
            overwrite(b, pos + kEntriesInUse, u32le(copies));
            break;
        }
        EXPECT_NE(0u, ixPos) << "no ix chunk of " << indexed;
        return b;
    }
    MemoryFile mem;
    ZVAviDemux* h = nullptr;
};

// Four frames per RIFF form, key frames 0 and 2 of each; the first ix
// chunk of each stream is damaged.
AviLayout twoRiffs() { return build(openDmlFile(4, 2, 2, 20, 8)); }

TEST(OdmlWalkBounds, KeyFrameTableCountsTheCopiesOfOneRecordAsFrames) {
    DamagedOpenDml f(twoRiffs(), "00dc");
    ASSERT_EQ(0u, f.core().fileSize);
    ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(f.handle(), 0));
    // The copies are one chunk, one key frame; the second form's key
    // frames come after all of them.
    ASSERT_EQ(3, f.core().iframeCount);
    const IFrameEntry* t = f.core().iframeTable;
    EXPECT_EQ(0u, t[0].frameNumber);
    EXPECT_EQ(kCopies, t[1].frameNumber);
    EXPECT_EQ(kCopies + 2, t[2].frameNumber);
    // By value: IFrameEntry is packed, its position only 4-byte aligned.
    const uint64_t first = t[0].position, second = t[1].position;
    EXPECT_LT(first, second);
}

TEST(OdmlWalkBounds, SeekSearchesTheCopiesOfOneRecordWithoutReadingThem) {
    // 25 frames a second, four frames (160 ms) per super index entry.
    DamagedOpenDml f(twoRiffs(), "00dc");
    uint64_t pos = 0, audioUs = 0, audioFrames = 0, frame = 0;
    // Within the damaged index the entries' span rounds to 0 us: the search
    // runs through every copy and keeps the last.
    ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(f.handle(), 100000, &pos, &audioUs, &audioFrames, &frame));
    EXPECT_EQ(kCopies - 1, frame);
    // The next form's frames come after every copy.
    ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(f.handle(), 200000, &pos, &audioUs, &audioFrames, &frame));
    EXPECT_EQ(kCopies, frame);

    // 1000 copies span 160 us each: the search stops at the first copy
    // that starts after 100,000 us (626) and keeps the one before it.
    DamagedOpenDml thousand(twoRiffs(), "00dc", 1000);
    ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(thousand.handle(), 100000, &pos, &audioUs, &audioFrames, &frame));
    EXPECT_EQ(625u, frame);
}

TEST(OdmlWalkBounds, AudioCountTakesEveryCopyBeforeThePosition) {
    DamagedOpenDml f(twoRiffs(), "01wb");
    ASSERT_EQ(0, f.core().selectedAudio);
    uint64_t pos = 0, audioUs = 0, audioFrames = 0, frame = 0;
    // Key frame 2 of the first form, after the first audio chunk (8 bytes)
    // and so after all its copies.
    ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(f.handle(), 100000, &pos, &audioUs, &audioFrames, &frame));
    EXPECT_EQ(2u, frame);
    EXPECT_EQ(kCopies, audioFrames);
    EXPECT_EQ(static_cast<uint64_t>(kCopies) * 8 * 1000000 / 176400, audioUs);
}

TEST(OdmlWalkBounds, SuperEntriesNamingOneIndexAgainAreBoundedByTheMoviLists) {
    // 300 super index entries, each naming the same standard index of 300
    // key frames: 90,000 entries where the file holds a few hundred chunks.
    const uint32_t kTimes = 300;
    std::vector<StdEntry> keys;
    for (uint32_t k = 0; k < kTimes; ++k) keys.push_back({0x10 + 16 * k, 8, true});
    const Bytes ix = ixStandard("ix00", "00dc", 0, keys);
    const uint64_t superPos = 8;
    const uint64_t ixPos = superPos + 8 + 24 + 16 * kTimes;
    const std::vector<SuperEntry> again(kTimes, SuperEntry{ixPos, static_cast<uint32_t>(ix.size()), kTimes});
    const Bytes file = cat({pattern(superPos), indxSuper("00dc", again), ix});
    MemoryFile mem(file);
    ZVTestHideFileSize(mem.get(), 1);

    std::unique_ptr<ZVaviCore> core(new ZVaviCore(1));
    core->parseStream = new ZVfileStream();
    ASSERT_EQ(STATUS_OK, core->parseStream->OpenHandle(mem.get(), 4096, 2));
    core->parseStream->Seek(superPos + 8);
    ASSERT_EQ(STATUS_OK, core->parseINDX(core->parseStream, 0));
    core->useIdx1 = 0;
    // What the RIFF walk would have found: one movi list over the file.
    core->moviCount = 1;
    core->moviLists[0] = ZVMoviList{0, file.size()};
    ASSERT_EQ(STATUS_OK, core->InitIFrame(0));
    EXPECT_GE(core->iframeCount, static_cast<int32_t>(kTimes));
    EXPECT_LE(static_cast<uint64_t>(core->iframeCount), file.size() / 8);
}

TEST(OdmlLimits, EntriesInChunk) {
    struct Row {
        const char* name;
        uint32_t chunkSize, stride, recordBytes, entries;
    };
    const Row rows[] = {
        {"three standard records", 24 + 24, 8, 8, 3},
        {"a partial record is not one", 24 + 23, 8, 8, 2},
        {"no room after the header", 24, 8, 8, 0},
        {"a size below the header", 10, 8, 8, 0},
        {"a super index in a chunk of 4 GiB", 0xFFFFFFFFu, 16, 16, (0xFFFFFFFFu - 24) / 16},
        {"the widest stride: records 262,140 bytes apart", 24 + 262140 + 8, 262140, 8, 2},
        {"a stride below the record size overlaps", 24 + 16, 4, 8, 3},
        {"stride 0: every entry is the first", 24 + 8, 0, 8, UINT32_MAX},
        {"stride 0 without a whole first record", 24 + 7, 0, 8, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.entries, zv::entriesInChunk(row.chunkSize, row.stride, row.recordBytes));
    }
}

TEST(OdmlLimits, BudgetFromTheFileSizeOrTheServedMoviLists) {
    const AviLayout l = twoRiffs();
    {
        SCOPED_TRACE("size known");
        MemoryFile mem(l.bytes);
        ZVAviDemux* h = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(mem.get(), &h));
        const zv::OdmlLimits limits = zv::OdmlLimits::of(*ZVaviCoreFromHandle(h));
        EXPECT_EQ(l.bytes.size() / 8, limits.entryBudget);
        EXPECT_EQ(l.bytes.size() / 8 / 2, limits.superEntries(0xFFFFFFFFu));
        EXPECT_TRUE(limits.standardCountInFile(static_cast<uint32_t>(l.bytes.size() / 8)));
        EXPECT_FALSE(limits.standardCountInFile(static_cast<uint32_t>(l.bytes.size() / 8 + 1)));
        ZVAviPushClose(h);
    }
    {
        SCOPED_TRACE("size unknown: the end of the last movi list the source serves");
        Bytes b = l.bytes;
        // The first list claims to run on far past the file.
        overwrite(b, l.moviDataPos - 8, u32le(0xFFFFFFF0u));
        MemoryFile mem(b);
        ZVTestHideFileSize(mem.get(), 1);
        ZVAviDemux* h = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(mem.get(), &h));
        const ZVaviCore& c = *ZVaviCoreFromHandle(h);
        ASSERT_EQ(0u, c.fileSize);
        EXPECT_EQ(b.size() / 8, zv::OdmlLimits::of(c).entryBudget);
        EXPECT_TRUE(zv::OdmlLimits::of(c).standardCountInFile(0xFFFFFFFFu));
        ZVAviPushClose(h);
    }
    {
        SCOPED_TRACE("neither");
        ZVaviCore core(1);
        EXPECT_EQ(UINT64_MAX, zv::OdmlLimits::of(core).entryBudget);
        EXPECT_EQ(0x7FFFFFFFu, zv::OdmlLimits::of(core).superEntries(0x7FFFFFFFu));
    }
}

// The ix chunk of `indexed` with its stride set to the widest (0xFFFF
// longs, 262,140 bytes) and its count to `count`: entry n would lie at the
// chunk + 32 + n x 262,140, far past the chunk's two entries, and with the
// product in 32 bits from n = 16,385 on it would wrap back over the file.
// Only the entry that lies inside the chunk is read.
TEST(OdmlLimits, EntriesPastTheirChunkAreNotRead) {
    const uint32_t kCount = 100000;
    for (const char* indexed : {"00dc", "01wb"}) {
        SCOPED_TRACE(indexed);
        const AviLayout l = twoRiffs();
        Bytes b = l.bytes;
        for (uint64_t pos : l.ixHeaderPos) {
            if (std::string(b.begin() + pos + 16, b.begin() + pos + 20) != indexed) continue;
            overwrite(b, pos + kLongsPerEntry, u16le(0xFFFF));
            overwrite(b, pos + kEntriesInUse, u32le(kCount));
            break;
        }
        MemoryFile mem(b);
        ZVAviDemux* h = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(mem.get(), &h));
        uint64_t pos = 0, audioUs = 0, audioFrames = 0, frame = 0;
        if (std::string(indexed) == "00dc") {
            ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(h, 0));
            // Frame 0 of the damaged index, then the second form's key frames.
            const ZVaviCore& c = *ZVaviCoreFromHandle(h);
            ASSERT_EQ(3, c.iframeCount);
            EXPECT_EQ(0u, c.iframeTable[0].frameNumber);
            EXPECT_EQ(1u, c.iframeTable[1].frameNumber);
            EXPECT_EQ(3u, c.iframeTable[2].frameNumber);
            ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(h, 100000, &pos, &audioUs, &audioFrames, &frame));
            EXPECT_EQ(0u, frame);
        } else {
            // Key frame 2 of the first form lies after the one audio chunk
            // the damaged index still names.
            ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(h, 100000, &pos, &audioUs, &audioFrames, &frame));
            EXPECT_EQ(2u, frame);
            EXPECT_EQ(1u, audioFrames);
        }
        ZVAviPushClose(h);
    }
}

}  // namespace
