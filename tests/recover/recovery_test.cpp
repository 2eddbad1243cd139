// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Index recovery on builder files: the same seek table and key-frame table
// as the file's own "idx1" in every slicing, key frames from the codec,
// damage, thinning, work on a partial recovery, progress, a source without
// a size, allocation failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../container/walk_fixtures.h"
#include "ZVaviCore.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "support/reader_support.h"
#include "zvavi.h"

namespace {

using namespace zvtest;
using walk::Opened;

struct Tables {
    std::vector<uint32_t> rows;  // per row: position, frame, then per audio slot bytes, chunks
    std::vector<uint64_t> keys;  // per record: position, size, frame
    bool operator==(const Tables& o) const { return rows == o.rows && keys == o.keys; }
};

Tables tablesOf(const ZVaviCore& c) {
    Tables t;
    for (uint32_t r = 0; r < c.seekCount; ++r) {
        t.rows.push_back(c.seekChunkPos[r]);
        t.rows.push_back(c.seekFrame[r]);
        for (uint32_t a = 0; a < c.audioStreamCount; ++a) {
            t.rows.push_back(c.seekAudioBytes[a][r]);
            t.rows.push_back(c.seekAudioChunks[a][r]);
        }
    }
    // The record is packed: its fields are copied out, never bound by
    // reference.
    for (int32_t i = 0; i < c.iframeCount; ++i) {
        const IFrameEntry e = c.iframeTable[i];
        t.keys.push_back(uint64_t{e.position});
        t.keys.push_back(uint64_t{e.size});
        t.keys.push_back(uint64_t{e.frameNumber});
    }
    return t;
}

// The tables the file's own index gives.
Tables fromIndex(const AviRecipe& recipe) {
    Opened o(build(recipe).bytes);
    EXPECT_EQ(STATUS_OK, o.status);
    uint64_t pos = 0, audioTime = 0, audioFrames = 0, frame = 0;
    ZVAviPushSeekMovi(o.handle, 0, &pos, &audioTime, &audioFrames, &frame);
    EXPECT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
    return tablesOf(*o.core());
}

ZVStatus recoverAll(ZVAviDemux* h, uint64_t budget, uint32_t* calls = nullptr) {
    ZVStatus s = STATUS_OK;
    uint32_t n = 0;
    while (s == STATUS_OK && n < 10000000u) {
        s = ZVAviPushRecoverIndex(h, budget);
        ++n;
    }
    if (calls != nullptr) *calls = n;
    return s;
}

AviRecipe withoutIndex(AviRecipe r) {
    r.idx1 = Idx1Mode::None;
    return r;
}

AviRecipe withCodec(AviRecipe r, const char* codec) {
    VideoFormat vf;
    vf.compression = codec;
    StreamHeader h = videoHeader(static_cast<uint32_t>(r.chunks.size()));
    h.fccHandler = codec;
    r.streams[0].strhChunk = strh(h);
    r.streams[0].strfChunk = strfVideo(vf);
    return r;
}

// MPEG-4 Part 2 video whose VOP types say what the index's flags say.
AviRecipe asMpeg4(AviRecipe r) {
    for (MoviChunk& c : r.chunks) {
        if (c.id != "00dc" || c.payload.size() < 5) continue;
        const Bytes vop = {0, 0, 1, 0xB6, static_cast<uint8_t>((c.idx1Flags & kIdx1KeyFrame) != 0 ? 0x00 : 0x40)};
        overwrite(c.payload, 0, vop);
    }
    return withCodec(r, "FMP4");
}

TEST(Recovery, SameTablesAsTheIndexInEverySlicing) {
    AviRecipe plain = asMpeg4(videoAudio(300, 7, 101, 64));
    AviRecipe recLists = plain;
    recLists.recEvery = 3;
    // Empty video chunks are frames that are never key frames; a palette
    // change is a frame too.
    AviRecipe odd = plain;
    for (size_t i = 0; i < odd.chunks.size(); i += 9) {
        if (odd.chunks[i].id == "00dc") {
            odd.chunks[i].payload.clear();
            odd.chunks[i].idx1Flags = 0;
        }
    }
    odd.chunks.insert(odd.chunks.begin() + 31, MoviChunk{"00pc", pattern(4), 0});
    AviRecipe manyKeys = videoAudio(5000, 1, 4, 5);  // totalFrames 5000: spacing 1, a full table
    AviRecipe spaced = asMpeg4(videoAudio(20000, 3, 8, 5));  // spacing 4
    struct Row {
        const char* name;
        AviRecipe recipe;
    };
    const Row rows[] = {{"plain", plain}, {"rec lists", recLists}, {"empty and palette chunks", odd},
                        {"a full table", manyKeys}, {"spaced rows", spaced}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Tables want = fromIndex(row.recipe);
        ASSERT_FALSE(want.keys.empty());
        const Bytes file = build(withoutIndex(row.recipe)).bytes;
        for (uint64_t budget : {uint64_t{1}, uint64_t{7}, uint64_t{4093}, uint64_t{100000}, uint64_t{0}}) {
            SCOPED_TRACE(budget);
            Opened o(file);
            ASSERT_EQ(STATUS_OK, o.status);
            uint32_t calls = 0;
            ASSERT_EQ(STATUS_END, recoverAll(o.handle, budget, &calls));
            if (budget == 0) {
                EXPECT_EQ(1u, calls);
            }
            EXPECT_TRUE(want == tablesOf(*o.core()));
            // The table was trimmed to its records.
            EXPECT_EQ(STATUS_END, ZVAviPushRecoverIndex(o.handle, 0));
        }
    }
}

TEST(Recovery, KeyFramesOfAnUnknownCodecAreGuessed) {
    AviRecipe r = videoOnly(12, 4, 50);
    r.chunks[5].payload.clear();
    struct Row {
        const char* codec;
        uint8_t guessed;
    };
    for (const Row& row : {Row{"MJPG", 0}, Row{"cvid", 1}}) {
        SCOPED_TRACE(row.codec);
        Opened o(build(withoutIndex(withCodec(r, row.codec))).bytes);
        ASSERT_EQ(STATUS_END, recoverAll(o.handle, 0));
        // Every non-empty chunk, and the empty one takes a frame number.
        ASSERT_EQ(11, o.core()->iframeCount);
        EXPECT_EQ(4u, o.core()->iframeTable[4].frameNumber);
        EXPECT_EQ(6u, o.core()->iframeTable[5].frameNumber);
        uint8_t guessed = 9;
        ZVAviPushKeyFramesGuessed(o.handle, &guessed);
        EXPECT_EQ(row.guessed, guessed);
        uint32_t flags = 0;
        ZVAviPushGetIndexStatus(o.handle, &flags);
        EXPECT_EQ(ZVAVI_INDEX_MISSING | ZVAVI_INDEX_RECOVERED |
                      (row.guessed != 0 ? ZVAVI_INDEX_KEY_FRAMES_GUESSED : 0u),
                  flags);
    }
}

// XviD keeps the place of a frame it drops with a 1-byte chunk, 0x7F. It
// holds no picture: no key frame, so a seek into the frames it stands for
// lands on the I-VOP before them, with a recovered index as with an "idx1"
// that flags no key frame, and the reader does not flag it.
TEST(Recovery, PlaceholdersOfDroppedFramesAreNoKeyFrames) {
    AviRecipe r = withCodec(asMpeg4(videoOnly(20, 10, 50)), "XVID");
    for (size_t i = 5; i <= 7; ++i) r.chunks[i].payload = {0x7F};
    for (MoviChunk& c : r.chunks) c.idx1Flags = 0;
    const struct {
        const char* name;
        AviRecipe recipe;
    } rows[] = {{"recovered", withoutIndex(r)}, {"idx1 without key flags", r}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes file = build(row.recipe).bytes;
        {
            Opened o(file);
            ASSERT_EQ(STATUS_OK, o.status);
            if (row.recipe.idx1 == Idx1Mode::None) {
                ASSERT_EQ(STATUS_END, recoverAll(o.handle, 0));
            }
            ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
            std::vector<uint32_t> frames;
            for (int32_t i = 0; i < o.core()->iframeCount; ++i) frames.push_back(o.core()->iframeTable[i].frameNumber);
            EXPECT_EQ((std::vector<uint32_t>{0, 10}), frames);
            uint8_t guessed = 9;
            ZVAviPushKeyFramesGuessed(o.handle, &guessed);
            EXPECT_EQ(0u, guessed);
            // 0.28 s is frame 7, the last placeholder.
            uint64_t pos = 0, audioTime = 0, audioFrames = 0, frame = 99;
            ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(o.handle, 280000, &pos, &audioTime, &audioFrames, &frame));
            EXPECT_EQ(0u, frame);
        }
        MemoryFile mem(file);
        ZVAviDemux* demux = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(mem.get(), &demux));
        ReaderFixture f(demux);
        const std::vector<ReadPacket> ps = f.readAll();
        ASSERT_EQ(20u, ps.size());
        for (size_t n = 0; n < ps.size(); ++n) EXPECT_EQ(n % 10 == 0, ps[n].key()) << n;
    }
}

TEST(Recovery, DamageIsSteppedOver) {
    const AviRecipe r = videoAudio(40, 1, 100, 30);
    AviLayout l = build(withoutIndex(r));
    struct Row {
        const char* name;
        size_t chunk;
        Bytes with;
        int lost;  // chunks not found
    };
    const Row rows[] = {
        // The id of chunk 20 (video frame 10) overwritten with bytes that
        // are no key characters: the search finds chunk 21.
        {"id", 20, Bytes(4, 0xFF), 1},
        // A size beyond the file: the search goes on from the next byte.
        {"size", 20, cat({fourccBytes("00dc"), u32le(0xFFFFFFF0u)}), 1},
        // Zero bytes over two chunk headers and the data between them.
        {"zeros", 30, Bytes(8 + 100 + 8, 0), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = l.bytes;
        overwrite(bytes, l.chunkHeaderPos[row.chunk], row.with);
        Opened o(bytes);
        ASSERT_EQ(STATUS_OK, o.status);
        ASSERT_EQ(STATUS_END, recoverAll(o.handle, 0));
        ZVAviRecoveryStats st;
        ZVAviPushGetRecoveryStats(o.handle, &st);
        EXPECT_EQ(80u - row.lost, st.chunks);
        EXPECT_EQ(1u, st.damagedPlaces);
        EXPECT_EQ(st.scannedBytes, st.totalBytes);
        // Every video chunk is a key frame: the lost ones only are missing,
        // and the frame numbers after them count the chunks found.
        EXPECT_EQ(40 - (row.lost + 1) / 2, o.core()->iframeCount);
        const uint64_t last = o.core()->iframeTable[o.core()->iframeCount - 1].position;
        EXPECT_EQ(l.chunkHeaderPos.back() - 8 - 100, last);
    }
}

TEST(Recovery, ChunksPastTheListsTheWalkRecorded) {
    // A recording that stopped before it wrote its sizes: the movi list says
    // it holds 4 chunks, 60 follow.
    AviLayout l = build(withoutIndex(videoAudio(30, 3, 100, 30)));
    Bytes bytes = l.bytes;
    overwrite(bytes, l.moviDataPos - 8, u32le(4 + 4 * (8 + 100)));
    Opened o(bytes);
    ASSERT_EQ(STATUS_OK, o.status);
    ASSERT_EQ(STATUS_END, recoverAll(o.handle, 0));
    ZVAviRecoveryStats st;
    ZVAviPushGetRecoveryStats(o.handle, &st);
    EXPECT_EQ(60u, st.chunks);
    EXPECT_EQ(0u, st.damagedPlaces);
}

TEST(Recovery, AFullTableThinsWhenTheFramesOutgrowTheHeader) {
    for (uint32_t totalFrames : {0u, 3000u}) {
        SCOPED_TRACE(totalFrames);
        AviRecipe r = videoOnly(20000, 1, 4);
        r.mainHeader.totalFrames = totalFrames;
        Opened o(build(withoutIndex(r)).bytes);
        ASSERT_EQ(STATUS_END, recoverAll(o.handle, 0));
        const ZVaviCore& c = *o.core();
        ASSERT_LE(c.seekCount, 4096u);
        ASSERT_GT(c.seekCount, 2048u);
        EXPECT_EQ(0u, c.seekFrame[0]);
        // The rows span every frame found, evenly.
        EXPECT_GT(c.seekFrame[c.seekCount - 1], 20000u - 16u);
        for (uint32_t i = 1; i < c.seekCount; ++i) ASSERT_LT(c.seekFrame[i - 1], c.seekFrame[i]);
        EXPECT_EQ(20000, c.iframeCount);
    }
}

TEST(Recovery, SeeksAndStepsUseWhatIsFoundSoFar) {
    Opened o(build(withoutIndex(asMpeg4(videoAudio(100, 10, 100, 30)))).bytes);
    uint64_t pos = 0, audioTime = 0, audioFrames = 0, frame = 0;
    uint8_t trick = 1;
    ZVAviPushTrickModeSupport(o.handle, &trick);
    EXPECT_EQ(0, trick);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushSeekMovi(o.handle, 0, &pos, &audioTime, &audioFrames, &frame));
    EXPECT_EQ(STATUS_ERROR, ZVAviPushInitIFrame(o.handle, 0));

    // About the first 45 frames.
    ASSERT_EQ(STATUS_OK, ZVAviPushRecoverIndex(o.handle, 45 * (8 + 100 + 8 + 30)));
    ZVAviPushTrickModeSupport(o.handle, &trick);
    EXPECT_EQ(1, trick);
    EXPECT_EQ(0, ZVAviPushIndexBuilt(o.handle));
    ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(o.handle, 1000000000, &pos, &audioTime, &audioFrames, &frame));
    EXPECT_EQ(40u, frame);
    EXPECT_EQ(40u, audioFrames);
    ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
    uint32_t size = 0, number = 0;
    int steps = 0;
    while (ZVAviPushNextIFrame(o.handle, &pos, &size, &number) == STATUS_OK) ++steps;
    EXPECT_EQ(4, steps);

    const uint64_t lastFound = pos;
    ASSERT_EQ(STATUS_END, recoverAll(o.handle, 0));
    EXPECT_EQ(1, ZVAviPushIndexBuilt(o.handle));
    ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(o.handle, 1000000000, &pos, &audioTime, &audioFrames, &frame));
    EXPECT_EQ(90u, frame);
    // A host that met the end of what was found goes on from its key frame.
    ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, lastFound));
    ASSERT_EQ(STATUS_OK, ZVAviPushNextIFrame(o.handle, &pos, &size, &number));
    EXPECT_EQ(50u, number);
}

std::vector<uint32_t> g_reports;
void recordProgress(uint32_t percent) { g_reports.push_back(percent); }

TEST(Recovery, ProgressThroughTheGate) {
    const Bytes file = build(withoutIndex(videoAudio(1000, 10, 100, 30))).bytes;
    for (bool seekedBefore : {false, true}) {
        SCOPED_TRACE(seekedBefore);
        Opened o(file);
        ASSERT_EQ(STATUS_OK, ZVAviPushInitDemuxMovi(o.handle, nullptr, recordProgress));
        // A seek-table build that ran to 100 before does not silence the
        // recovery's reports.
        if (seekedBefore) o.core()->lastProgress = 100;
        g_reports.clear();
        ASSERT_EQ(STATUS_END, recoverAll(o.handle, 5000));
        ASSERT_FALSE(g_reports.empty());
        // As in the seek table's build, 100 passes the gate unless the last
        // report was above 90.
        EXPECT_GT(g_reports.back(), 90u);
        EXPECT_LE(g_reports.size(), 10u);
        for (size_t i = 1; i < g_reports.size(); ++i) EXPECT_GE(g_reports[i], g_reports[i - 1] + 10);
    }
}

TEST(Recovery, SourceWithoutASize) {
    AviLayout l = build(withoutIndex(videoAudio(20, 2, 100, 30)));
    // Cut inside the last video chunk's data.
    Bytes bytes = l.bytes;
    truncate(bytes, l.chunkHeaderPos[38] + 8 + 50);
    MemoryFile file(bytes);
    ZVTestHideFileSize(file.get(), 1);
    ZVAviDemux* h = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(file.get(), &h));
    ASSERT_EQ(0u, ZVaviCoreFromHandle(h)->fileSize);
    ASSERT_EQ(STATUS_END, recoverAll(h, 100));
    ZVAviRecoveryStats st;
    ZVAviPushGetRecoveryStats(h, &st);
    // The walk cannot tell the last chunk is cut: it ends at the failing read.
    EXPECT_EQ(39u, st.chunks);
    EXPECT_EQ(0u, st.damagedPlaces);
    ZVAviPushClose(h);
}

TEST(Recovery, RefusedWithoutMoviOrVideo) {
    AviRecipe audioOnly = videoAudio(5, 1);
    audioOnly.streams.erase(audioOnly.streams.begin());
    audioOnly.mainHeader.streams = 1;
    audioOnly.chunks.clear();
    for (int n = 0; n < 3; ++n) audioOnly.chunks.push_back({"00wb", pattern(8), 0});
    Opened o(build(withoutIndex(audioOnly)).bytes);
    ASSERT_EQ(STATUS_OK, o.status);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushRecoverIndex(o.handle, 0));
    EXPECT_EQ(nullptr, o.core()->recovery);
}

TEST(Recovery, AllocationFailuresFailTheCallAndLeakNothing) {
    const Bytes file = build(withoutIndex(videoAudio(600, 1, 10, 10))).bytes;
    for (uint32_t nth = 1; nth < 40; ++nth) {
        SCOPED_TRACE(nth);
        const int64_t live = ZVTestLiveAllocations();
        {
            Opened o(file);
            ASSERT_EQ(STATUS_OK, o.status);
            ZVTestFailAllocation(nth, 0);
            ZVStatus s = STATUS_OK;
            for (int calls = 0; s == STATUS_OK && calls < 1000; ++calls) s = ZVAviPushRecoverIndex(o.handle, 2000);
            ZVTestFailAllocation(0, 0);
            EXPECT_TRUE(s == STATUS_END || s == STATUS_ERROR) << s;
            // Whatever was recovered stays usable.
            uint64_t pos = 0, audioTime = 0, audioFrames = 0, frame = 0;
            ZVAviPushSeekMovi(o.handle, 5000000, &pos, &audioTime, &audioFrames, &frame);
            if (ZVAviPushInitIFrame(o.handle, 0) == STATUS_OK) {
                uint32_t size = 0, number = 0;
                while (ZVAviPushNextIFrame(o.handle, &pos, &size, &number) == STATUS_OK) {
                }
            }
        }
        EXPECT_EQ(live, ZVTestLiveAllocations());
    }
}

}  // namespace
