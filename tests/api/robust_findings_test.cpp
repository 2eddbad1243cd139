// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// What the sweeps and the fuzzers found, each as the smallest builder file
// that shows it. Every row must open, walk and seek in bounded work, with
// every status one of the three and no block left allocated.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "support/exercise.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

void putLE32(Bytes& b, size_t pos, uint32_t v) { overwrite(b, pos, u32le(v)); }
void putLE16(Bytes& b, size_t pos, uint16_t v) { overwrite(b, pos, u16le(v)); }

// Index chunk header fields, from the chunk id.
const size_t kLongsPerEntry = 8;
const size_t kEntriesInUse = 12;

struct Finding {
    const char* name;
    std::function<void(const AviLayout&, Bytes&)> damage;
};

// OpenDML counts are file values; walking them as counted took the
// key-frame build and the OpenDML seek minutes, and sized the key-frame
// table by the count.
const Finding kFindings[] = {
    {"standard index count 0xFF000003: entries past the file", [](const AviLayout& l, Bytes& b) {
         putLE32(b, l.ixHeaderPos[0] + kEntriesInUse, 0xFF000003u);
     }},
    {"standard index count 2^31-1 with wLongsPerEntry 0: one entry read again and again",
     [](const AviLayout& l, Bytes& b) {
         putLE16(b, l.ixHeaderPos[0] + kLongsPerEntry, 0);
         putLE32(b, l.ixHeaderPos[0] + kEntriesInUse, 0x7FFFFFFFu);
     }},
    {"audio standard index count 2^31-1 with wLongsPerEntry 0", [](const AviLayout& l, Bytes& b) {
         putLE16(b, l.ixHeaderPos[1] + kLongsPerEntry, 0);
         putLE32(b, l.ixHeaderPos[1] + kEntriesInUse, 0x7FFFFFFFu);
     }},
    {"super index count 0xFF1F0002 with wLongsPerEntry 0", [](const AviLayout& l, Bytes& b) {
         for (uint64_t pos : l.indxHeaderPos) {
             putLE16(b, pos + kLongsPerEntry, 0);
             putLE32(b, pos + kEntriesInUse, 0xFF1F0002u);
         }
     }},
    // The movi lists bound the walks over a source without a size, but their
    // sizes are file values too (found by fuzz_open_all: minutes per
    // key-frame build and seek).
    {"movi list claiming 4 GiB, super index count 0xFF1F0002 with wLongsPerEntry 0",
     [](const AviLayout& l, Bytes& b) {
         putLE32(b, l.moviDataPos - 8, 0xFFFFFFF0u);
         for (uint64_t pos : l.indxHeaderPos) {
             putLE16(b, pos + kLongsPerEntry, 0);
             putLE32(b, pos + kEntriesInUse, 0xFF1F0002u);
         }
     }},
    // nEntriesInUse was bounded by the file's size, never by the index
    // chunk's own: in a file padded with zeros (to 1 GiB in the report) a
    // video "indx" count of 0xFFFFFFFF loaded the rest of the file as a super
    // index (1 GB), the same on "ix00" built a key-frame table of 3x the
    // file's size from the zeros, and without a size over http every entry
    // past the end cost a request. A count is now cut to what its chunk holds.
    {"video super index count 0xFFFFFFFF, 1 MiB of zeros after the file", [](const AviLayout& l, Bytes& b) {
         putLE32(b, l.indxHeaderPos[0] + kEntriesInUse, 0xFFFFFFFFu);
         b.resize(b.size() + (1u << 20), 0);
     }},
    {"video standard index count 0xFFFFFFFF, 1 MiB of zeros after the file", [](const AviLayout& l, Bytes& b) {
         putLE32(b, l.ixHeaderPos[0] + kEntriesInUse, 0xFFFFFFFFu);
         b.resize(b.size() + (1u << 20), 0);
     }},
};

// Also over a source that does not tell its size, where the movi lists
// bound the walks: a super index count of 0xFF1F0002 with wLongsPerEntry 0
// (found by fuzz_open_all) took a seek past the end minutes.
TEST(RobustFindings, OpenDmlCountsBeyondTheFile) {
    const AviLayout l = build(openDmlFile(4, 2, 2, 20, 8));
    ASSERT_GE(l.ixHeaderPos.size(), 2u);
    ASSERT_FALSE(l.indxHeaderPos.empty());
    for (const Finding& f : kFindings) {
        SCOPED_TRACE(f.name);
        Bytes b = l.bytes;
        f.damage(l, b);
        for (int hidden = 0; hidden < 2; ++hidden) {
            SCOPED_TRACE(hidden ? "size unknown" : "size known");
            ExerciseOptions o;
            o.hideFileSize = hidden != 0;
            const ExerciseReport r = exercise(b.data(), b.size(), o);
            ASSERT_TRUE(r.opened);
            EXPECT_EQ(0u, r.faults) << (r.fault ? r.fault : "");

            // No index holds more entries than its chunk: the super index
            // names the two forms' standard indexes, and the key-frame table
            // holds no more than the file's four key frames (the copies of
            // one record are one).
            MemoryFile mem(b);
            ZVTestHideFileSize(mem.get(), hidden);
            ZVAviDemux* h = nullptr;
            ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(mem.get(), &h));
            const ZVaviCore& c = *ZVaviCoreFromHandle(h);
            ASSERT_GE(c.odmlIndexCount, 1u);
            uint32_t superEntries = 0;
            c.odmlIndex[0]->TotalEntries(&superEntries);
            EXPECT_LE(superEntries, 2u);
            if (ZVAviPushInitIFrame(h, 0) == STATUS_OK) {
                EXPECT_LE(c.iframeCount, 4);
            }
            const uint64_t times[] = {100000, ~0ull};
            for (uint64_t t : times) {
                uint64_t pos, audioUs, audioFrames, frame;
                const ZVStatus s = ZVAviPushSeekMovi(h, t, &pos, &audioUs, &audioFrames, &frame);
                EXPECT_TRUE(s == STATUS_OK || s == STATUS_ERROR);
            }
            ZVAviPushClose(h);
        }
    }
}

// The key-frame table took 24 bytes a key frame with no cap: an idx1 of 16M
// key frames gave 396 MB of RSS from a 256 MB file, which on a device is
// the OOM killer, not a status. The records are 16 bytes and the table has
// a limit per demuxer (16 MiB by default): one key frame past it and the
// build returns STATUS_ERROR with nothing left allocated.
TEST(RobustFindings, KeyFrameTablePastItsLimit) {
    const Bytes b = build(videoAudio(257, 1)).bytes;
    for (int hidden = 0; hidden < 2; ++hidden) {
        SCOPED_TRACE(hidden ? "size unknown" : "size known");
        MemoryFile mem(b);
        ZVTestHideFileSize(mem.get(), hidden);
        ZVAviDemux* h = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(mem.get(), &h));
        ASSERT_EQ(STATUS_OK, ZVAviPushSetKeyFrameTableLimit(h, 256 * sizeof(IFrameEntry)));
        const int64_t live = ZVTestLiveAllocations();
        EXPECT_EQ(STATUS_ERROR, ZVAviPushInitIFrame(h, 0));
        EXPECT_EQ(nullptr, ZVaviCoreFromHandle(h)->iframeTable);
        EXPECT_EQ(live, ZVTestLiveAllocations());
        ZVAviPushClose(h);
    }
}

// A video format's biSize claims extra bytes the file does not hold. Against
// a known size the open fails; over a source that does not tell its size
// the claim was allocated whole (up to 4 GiB, zero-filled, handed to the
// host). Now the bytes are read into a block that grows as they arrive,
// and the open fails the same way. A claim of biSize alone took the bytes
// after the chunk as extra data, or failed the open when the file ended
// first: the extra bytes are now those the chunk holds.
TEST(RobustFindings, VideoFormatExtraBeyondTheDataWithoutAFileSize) {
    struct Row {
        const char* name;
        uint32_t biSize;
        size_t extraPresent;
        bool chunkClaims;  // the strf chunk's size says biSize too
        bool opens;
    };
    const Row rows[] = {
        {"64 MiB claimed, none there", 40u + (64u << 20), 0, true, false},
        {"4 GiB claimed, none there", 0xFFFFFFFFu, 0, true, false},
        {"6000 claimed, 5000 there", 40u + 6000u, 5000, true, false},
        {"9000 claimed and there", 40u + 9000u, 9000, true, true},
        {"64 MiB claimed by biSize alone, none in the chunk", 40u + (64u << 20), 0, false, true},
        {"6000 claimed by biSize alone, 5000 in the chunk", 40u + 6000u, 5000, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AviRecipe recipe = videoOnly(3, 1, 8);
        VideoFormat vf;
        vf.extra = pattern(row.extraPresent, 7);
        vf.size = row.biSize;
        vf.sizeGiven = true;
        recipe.streams[0].strfChunk =
            row.chunkClaims ? chunkWithSize("strf", row.biSize, strfVideoPayload(vf)) : strfVideo(vf);
        const Bytes b = build(recipe).bytes;
        for (int hidden = 0; hidden < 2; ++hidden) {
            SCOPED_TRACE(hidden ? "size unknown" : "size known");
            MemoryFile mem(b);
            ZVTestHideFileSize(mem.get(), hidden);
            const int64_t live = ZVTestLiveAllocations();
            ZVAviDemux* h = nullptr;
            const ZVStatus s = ZVAviPushOpenExternal(mem.get(), &h);
            EXPECT_EQ(row.opens ? STATUS_OK : STATUS_ERROR, s);
            if (s == STATUS_OK) {
                ZVAviVideoFormat format;
                ASSERT_EQ(STATUS_OK, ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_VIDEO, nullptr, &format));
                EXPECT_EQ(40u + row.extraPresent, format.biSize);
                ASSERT_EQ(row.extraPresent, format.extraSize);
                EXPECT_EQ(vf.extra, Bytes(format.extraData, format.extraData + format.extraSize));
                ZVAviPushClose(h);
            }
            EXPECT_EQ(live, ZVTestLiveAllocations());
        }
    }
}

}  // namespace

namespace {

// The header of a RIFF "AVI " form and nothing of it but `rest`.
Bytes formOf(const Bytes& rest) {
    return cat({fourccBytes("RIFF"), u32le(static_cast<uint32_t>(4 + rest.size())), fourccBytes("AVI "), rest});
}

}  // namespace

// Before the first "movi" list the walk resynchronised one byte at a time
// with no bound: "RIFF", a size, "AVI " and zeros took 22 s per GiB to be
// refused, and over http a resource of zeros was read to its end. Garbage
// before "movi" is now refused after 4,096 places; a run of zeros is one
// place however long (files with 24 MiB of them there failed at 16 MiB),
// stepped over in blocks, up to 1 GiB of zeros in all.
TEST(RobustFindings, ResyncBeforeMoviIsBounded) {
    const Bytes good = build(videoAudio(4, 2)).bytes;
    const size_t moviList = find(good, "movi") - 8;
    Bytes zerosBeforeMovi = good;
    insert(zerosBeforeMovi, moviList, Bytes(24u << 20, 0));
    Bytes twoRuns = good;
    insert(twoRuns, moviList, cat({Bytes(9u << 20, 0), Bytes(3, 0xFF), Bytes(9u << 20, 0)}));
    const struct {
        const char* name;
        Bytes bytes;
        int32_t reason;        // ZVAVI_REASON_NONE: opens
        uint32_t badKeys;      // when it opens
        uint64_t maxPosition;  // where the walk may stand when it is refused
    } rows[] = {
        {"24 MiB of zeros after the form type: read once, no movi", formOf(Bytes(24u << 20, 0)),
         ZVAVI_REASON_NO_MOVI, 0, (24u << 20) + 12},
        {"1 MiB of 0xFF after the form type", formOf(Bytes(1u << 20, 0xFF)), ZVAVI_REASON_HEADERS_DAMAGED, 0, 8192},
        {"24 MiB of zeros between the header lists and movi", zerosBeforeMovi, ZVAVI_REASON_NONE, 1, 0},
        {"two zero runs around garbage", twoRuns, ZVAVI_REASON_NONE, 5, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int hidden = 0; hidden < 2; ++hidden) {
            SCOPED_TRACE(hidden ? "size unknown" : "size known");
            MemoryFile mem(row.bytes);
            ZVTestHideFileSize(mem.get(), hidden);
            ZVaviCore* core = new ZVaviCore(1);
            ASSERT_NE(nullptr, core);
            const ZVStatus s = core->openExternal(mem.get());
            EXPECT_EQ(row.reason == ZVAVI_REASON_NONE ? STATUS_OK : STATUS_ERROR, s);
            if (row.reason != ZVAVI_REASON_NONE) {
                EXPECT_EQ(row.reason, core->openFailure.reason);
                EXPECT_LE(core->parseStream->GetPosition(), row.maxPosition);
            } else {
                EXPECT_EQ(row.badKeys, core->badKeyCount);
            }
            delete core;
        }
    }
}

// The bound on zeros before "movi": a sparse file of 1 GiB and 1 MiB of
// zeros after the form type is refused once 1 GiB of them is read.
TEST(RobustFindings, ZerosBeforeMoviEndAtOneGibibyte) {
    const uint64_t kZeros = (1ull << 30) + (1u << 20);
    const std::string path = writeTempFile(formOf({}));
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(12 + kZeros)));
    _ZVfile* file = nullptr;
    ASSERT_EQ(STATUS_OK, ZVOpenFile(path.c_str(), &file));
    ZVaviCore* core = new ZVaviCore(1);
    EXPECT_EQ(STATUS_ERROR, core->openExternal(file));
    EXPECT_EQ(ZVAVI_REASON_HEADERS_DAMAGED, core->openFailure.reason);
    EXPECT_EQ(1u, core->badKeyCount);
    EXPECT_LE(core->parseStream->GetPosition(), 12 + (1ull << 30) + 1);
    delete core;
    EXPECT_EQ(STATUS_OK, ZVCloseFile(file));
}
