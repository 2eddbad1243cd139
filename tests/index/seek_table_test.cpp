// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Seek-table construction over built files: the progress gate, the spacing
// of kept key frames, the audio totals of pass 2 and the start fix-up.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "platform/testhooks.h"
#include "container/walk_fixtures.h"
#include "support/avi_builder.h"
#include "zvavi.h"

namespace {

using namespace zvtest;

// Each test builds an AVI in memory, opens it, runs the seek-table build on its core and compares
// the resulting columns or progress reports with worked-out values. The progress callback receives
// nothing but a percentage, so its values collect in this shared vector, which a test must clear
// before the run it checks. The later tests replace the file with a generated 128 MiB index, then
// compare random files with a plain second implementation of the build.
std::vector<uint32_t> g_reports;
void recordProgress(uint32_t percent) { g_reports.push_back(percent); }

using walk::Opened;

// Builds the table the way the first seek does.
ZVStatus build(ZVaviCore* c) {
    // Passes the core's own fields, so a test that fills them by hand takes the same path as one
    // that opened a file. It overloads the recipe-taking build() and is told apart by its argument
    // type.
    return c->constructSeekIndex(c->idx1Size, c->idx1Offset, c->moviOffset, c->parseStream);
}

// Copies the rows out so that whole columns compare with one EXPECT_EQ. The pointer carries no
// length, so rows must not exceed the column's size; the tests pass seekCount or a count already
// asserted.
std::vector<uint32_t> column(const uint32_t* col, uint32_t rows) {
    return std::vector<uint32_t>(col, col + rows);
}

TEST(ProgressGate, PassesOnlyGrowthOfTenOrMore) {
    struct Case {
        const char* name;
        std::vector<uint32_t> offered;
        std::vector<uint32_t> reported;
    };
    // A value passes when it is at least the last passed value plus 10, starting from 0. In the
    // second case 12 passes, 21 is below 22 and is dropped, then 22 and 40 pass. After 91 the next
    // threshold is 101, so the final 100 is lost.
    const Case cases[] = {
        {"initial 0 is not reported", {0, 9}, {}},
        {"first report at 10 or more", {0, 5, 12, 21, 22, 40}, {12, 22, 40}},
        {"100 after a last report of 90", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"no 100 after 91", {50, 91, 100}, {50, 91}},
        {"smaller values are dropped", {30, 10, 39, 40}, {30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The gate's memory lives in the core, so each case needs a fresh one; a shared core would
        // carry the last value of one case into the next.
        ZVaviCore core(1);
        core.progressCallback = recordProgress;
        g_reports.clear();
        for (uint32_t v : c.offered) core.progress(v);
        EXPECT_EQ(c.reported, g_reports);
    }
}

TEST(ProgressGate, AdvancesWithoutCallback) {
    ZVaviCore core(1);
    // Without a callback 35 is still remembered, which puts the threshold at 45. That is why 40
    // changes nothing, and why 44 is dropped and 45 reported once a callback is set.
    core.progress(35);
    EXPECT_EQ(35u, core.lastProgress);
    core.progress(40);
    EXPECT_EQ(35u, core.lastProgress);
    core.progressCallback = recordProgress;
    g_reports.clear();
    core.progress(44);
    core.progress(45);
    EXPECT_EQ(std::vector<uint32_t>{45}, g_reports);
}

TEST(SeekTable, BuildReportsAtMostTenGrowingValuesEndingHigh) {
    for (bool withCallback : {true, false}) {
        SCOPED_TRACE(withCallback ? "callback" : "no callback");
        Opened f(build(videoAudio(600, 5)).bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        if (withCallback) f.core()->progressCallback = recordProgress;
        g_reports.clear();
        ASSERT_EQ(STATUS_OK, build(f.core()));
        // The build ends by offering 100. If the last passed value is 90 or less, 100 passes;
        // otherwise it is already above 90. Either way the gate ends above 90, with or without a
        // callback.
        EXPECT_GT(f.core()->lastProgress, 90u);
        if (!withCallback) {
            EXPECT_TRUE(g_reports.empty());
            continue;
        }
        ASSERT_FALSE(g_reports.empty());
        // Reports start at 10 or more, rise by at least 10 and stop at 100, so an eleventh cannot
        // fit.
        EXPECT_LE(g_reports.size(), 10u);
        EXPECT_GE(g_reports.front(), 10u);
        for (size_t i = 1; i < g_reports.size(); ++i) EXPECT_GE(g_reports[i], g_reports[i - 1] + 10);
        EXPECT_LE(g_reports.back(), 100u);
        EXPECT_EQ(f.core()->lastProgress, g_reports.back());
    }
}

// The spacing is the header's frame count shifted right by 12, not the number of frames really
// present. So 40960 gives 10 and 5000 real frames give 500 rows, while 3000 gives 0. The last case
// uses 12287, the largest count that still gives 2.
TEST(SeekTable, SpacingFollowsTotalFrames) {
    struct Case {
        const char* name;
        uint32_t totalFrames;
        int frames;
        uint32_t rows;
        uint32_t step;  // frames between rows
    };
    const Case cases[] = {
        {"40960 frames: every 10th", 40960, 5000, 500, 10},
        {"3000 frames: spacing 0, every key frame", 3000, 3000, 3000, 1},
        {"spacing 0 stops at 4096 rows", 3000, 5000, 4096, 1},
        {"spacing 2", 8192 + 4095, 100, 50, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every frame is a key frame here, so the spacing and the row limit alone decide which
        // frames become rows.
        AviRecipe recipe = videoAudio(c.frames, 1, 8, 4);
        recipe.mainHeader.totalFrames = c.totalFrames;
        AviLayout l = build(recipe);
        Opened f(l.bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        ASSERT_EQ(STATUS_OK, build(f.core()));
        ZVaviCore* core = f.core();
        ASSERT_EQ(c.rows, core->seekCount);
        for (uint32_t r = 0; r < core->seekCount; ++r) {
            ASSERT_EQ(r * c.step, core->seekFrame[r]) << "row " << r;
            // Frame n is chunk 2n (video, then its audio).
            ASSERT_EQ(l.chunkHeaderPos[2 * r * c.step], core->seekChunkPos[r]) << "row " << r;
            // Audio chunk n follows video n: n chunks of 4 bytes before frame n.
            ASSERT_EQ(r * c.step, core->seekAudioChunks[0][r]) << "row " << r;
            ASSERT_EQ(4 * r * c.step, core->seekAudioBytes[0][r]) << "row " << r;
        }
        // A table of 4096 rows is full and has no row after its last. Shorter tables must show a
        // zero there, which proves that nothing was written past seekCount.
        if (core->seekCount < 4096) {
            EXPECT_EQ(0u, core->seekFrame[core->seekCount]);
        }
    }
}

TEST(SeekTable, EveryVideoChunkCountsAsAFramePaletteChangesToo) {
    AviRecipe recipe = videoOnly(0, 1);
    // The video chunks are frames 0 to 4, with the palette change as frame 1. The audio chunk sits
    // between frames 3 and 4 without taking a number, although it has the key flag, so the kept
    // rows are 0, 3 and 4.
    recipe.chunks = {{"00dc", pattern(10), kIdx1KeyFrame},
                   {"00pc", pattern(4), 0},
                   {"00dc", pattern(10), 0},
                   {"00dc", pattern(10), kIdx1KeyFrame},
                   {"01wb", pattern(10), kIdx1KeyFrame},
                   {"00dc", pattern(10), kIdx1KeyFrame}};
    // 5 >> 12 is 0, so no key frame is left out for spacing and the expected rows depend on the
    // frame numbering alone.
    recipe.mainHeader.totalFrames = 5;
    Opened f(build(recipe).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    ASSERT_EQ(STATUS_OK, build(f.core()));
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 4}), column(f.core()->seekFrame, f.core()->seekCount));
}

// Re-frames the idx1 payload of a built file as `payloadBytes` long.
Bytes withIdx1Payload(const AviRecipe& recipe, size_t payloadBytes) {
    // The first build serves only to get a valid index. The second lays out the same chunks
    // without one and appends the resized payload, so the chunk offsets in the entries still hold
    // and the enclosing sizes match the new length.
    AviLayout l = build(recipe);
    Bytes payload(l.bytes.begin() + static_cast<std::ptrdiff_t>(l.idx1DataPos),
                  l.bytes.begin() + static_cast<std::ptrdiff_t>(l.idx1DataPos + l.idx1Size));
    // A smaller size cuts the payload, possibly inside an entry; a larger one would add zero
    // bytes.
    payload.resize(payloadBytes);
    AviRecipe again = recipe;
    again.idx1 = Idx1Mode::None;
    again.trailer = {chunk("idx1", payload)};
    return build(again).bytes;
}

// Entries are 16 bytes, so v3 occupies bytes 96 to 111 and a3 bytes 112 to 127. At 120 bytes v3 is
// whole and gives row 3, with a0 to a2 before it. At 111 its last byte is missing, so v2 is the
// last row, with two audio chunks before it.
TEST(SeekTable, PartialLastEntryEndsBothPasses) {
    struct Case {
        const char* name;
        size_t payload;
        uint32_t rows;
        uint32_t lastRowAudioChunks;  // audio chunks counted before the last row
    };
    // Entries: v0 a0 v1 a1 v2 a2 v3 a3, every video chunk a key frame.
    const Case cases[] = {
        {"whole", 128, 4, 3},
        {"8 bytes short", 120, 4, 3},
        {"odd size", 111, 3, 2},
        {"last video entry cut", 100, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviRecipe recipe = videoAudio(4, 1);
        Opened f(withIdx1Payload(recipe, c.payload));
        ASSERT_EQ(STATUS_OK, f.status);
        // Confirms that opening the file kept the uneven size. If it had been rounded to whole
        // entries, the build would not meet a partial one.
        ASSERT_EQ(c.payload, f.core()->idx1Size);
        ASSERT_EQ(STATUS_OK, build(f.core()));
        ASSERT_EQ(c.rows, f.core()->seekCount);
        EXPECT_EQ(c.lastRowAudioChunks, f.core()->seekAudioChunks[0][c.rows - 1]);
    }
}

TEST(SeekTable, IndexOutOfFileOrderTakesTheSecondPass) {
    // File order v0 a0 v1 a1 v2 a2 v3 a3; the index lists a2 before a1 and
    // a3 before v3. A row's totals are those of the chunks before the first
    // one at or after its key frame: a2 passes v1 and v2 at once.
    AviRecipe recipe = videoAudio(4, 1);
    // Built once with a normal index to obtain correct entries; only their order changes below, so
    // each still points at its own chunk.
    AviLayout l = build(recipe);
    std::vector<Bytes> entries;
    for (size_t k = 0; k < 8; ++k) {
        const size_t at = l.idx1DataPos + 16 * k;
        entries.push_back(Bytes(l.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                l.bytes.begin() + static_cast<std::ptrdiff_t>(at + 16)));
    }
    // The resulting index is v0 a0 v1 a2 a1 v2 a3 v3, with entries at p 0, 16, 32 and so on up to
    // 112.
    const size_t order[] = {0, 1, 2, 5, 3, 4, 7, 6};
    std::vector<Bytes> reordered;
    for (size_t k : order) reordered.push_back(entries[k]);
    recipe.idx1 = Idx1Mode::None;
    recipe.trailer = {chunk("idx1", cat(reordered))};
    Opened f(build(recipe).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    f.core()->progressCallback = recordProgress;
    g_reports.clear();
    ASSERT_EQ(STATUS_OK, build(f.core()));
    ZVaviCore* c = f.core();
    ASSERT_EQ(4u, c->seekCount);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), column(c->seekFrame, 4));
    // Row 2 holds 64 and not 128: a2 comes first in the index and settles rows 1 and 2 while only
    // a0 has been added. When a1 is added later, the cursor is already past both rows. Row 3 waits
    // for a3 and gets all three chunks, 192 bytes.
    EXPECT_EQ((std::vector<uint32_t>{0, 64, 64, 192}), column(c->seekAudioBytes[0], 4));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 1, 3}), column(c->seekAudioChunks[0], 4));
    // Rows at p 0, 32, 80 and 112 of 128 offer 0, 12, 31 and 43; the
    // cursor steps at p 16, 48 (twice) and 96 offer 56, 68 and 87.
    EXPECT_EQ((std::vector<uint32_t>{12, 31, 43, 56, 68, 87, 100}), g_reports);
}

// An MP3-like VBR audio stream: 1152 samples a frame at 48 kHz.
StreamRecipe vbrAudioStream(uint16_t blockAlign) {
    StreamHeader h = audioHeader(100, 16000, 1152);
    // One frame lasts 1152 / 48000 s = 24 ms, while a block of 1152 bytes at 16000 bytes/s would
    // last 72 ms. The two disagree, unlike in the PCM stream of the constant-rate test, and the
    // tests assert that the stream is taken as VBR.
    h.scale = 1152;
    h.rate = 48000;
    AudioFormat af;
    af.formatTag = 0x55;
    af.samplesPerSec = 48000;
    af.avgBytesPerSec = 16000;
    af.blockAlign = blockAlign;
    af.bitsPerSample = 0;
    return {strh(h), strfAudio(af), {}};
}

// Video key frames with one VBR audio chunk of each given size before each
// but the first.
AviRecipe vbrFile(uint16_t blockAlign, const std::vector<uint32_t>& audioSizes) {
    AviRecipe recipe = videoAudio(0, 1);
    recipe.streams[1] = vbrAudioStream(blockAlign);
    // The file opens with a key frame, so row 0 has no audio before it and the start fix-up does
    // not alter the expected values.
    recipe.chunks.push_back({"00dc", pattern(10), kIdx1KeyFrame});
    for (uint32_t size : audioSizes) {
        recipe.chunks.push_back({"01wb", pattern(size), 0});
        // A key frame after every audio chunk gives each chunk its own step in the columns: row r
        // + 1 minus row r is what chunk r added.
        recipe.chunks.push_back({"00dc", pattern(10), kIdx1KeyFrame});
    }
    recipe.mainHeader.totalFrames = static_cast<uint32_t>(audioSizes.size() + 1);
    return recipe;
}

// With blocks of 1152 bytes, 2304 counts 2, 1000 is no multiple and counts 1, and the empty chunk
// counts 0, which sums to 0, 2, 3, 3. With blocks of 1000 bytes, 2304 leaves a remainder and
// counts 1, and 1000 is exactly one block.
TEST(SeekTable, VbrChunksCountTheirWholeBlocks) {
    struct Case {
        const char* name;
        uint16_t blockAlign;
        std::vector<uint32_t> frames;  // per row
    };
    // Chunks of 2304, 1000 and 0 bytes.
    const Case cases[] = {
        {"nBlockAlign 1152: 2, 1, 0", 1152, {0, 2, 3, 3}},
        {"nBlockAlign 0: a non-empty chunk is one frame", 0, {0, 1, 2, 2}},
        {"nBlockAlign 1000: 2304 is no whole multiple", 1000, {0, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened f(build(vbrFile(c.blockAlign, {2304, 1000, 0})).bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        ASSERT_EQ(1, f.core()->isAudioVBR());
        ASSERT_EQ(STATUS_OK, build(f.core()));
        ASSERT_EQ(4u, f.core()->seekCount);
        EXPECT_EQ(c.frames, column(f.core()->seekAudioChunks[0], 4));
        // The byte totals are plain sums of the chunk sizes, so they are the same for all three
        // block sizes.
        EXPECT_EQ((std::vector<uint32_t>{0, 2304, 3304, 3304}), column(f.core()->seekAudioBytes[0], 4));
    }
}

TEST(SeekTable, CbrChunksCountOneEach) {
    AviRecipe recipe = vbrFile(1152, {2304, 1000, 0});
    // PCM: nBlockAlign / nAvgBytesPerSec = dwScale / dwRate.
    AudioFormat af;
    // Only the stream headers are replaced; the chunks stay as in the VBR test. The last step from
    // 2 to 3 therefore shows that an empty chunk counts as one at constant rate, where VBR counts
    // none.
    recipe.streams[1] = {strh(audioHeader(100)), strfAudio(af), {}};
    Opened f(build(recipe).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    ASSERT_EQ(0, f.core()->isAudioVBR());
    ASSERT_EQ(STATUS_OK, build(f.core()));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), column(f.core()->seekAudioChunks[0], 4));
}

// The first key frame is frame 1 with 128 bytes in two audio chunks before it. A row 0 left there
// would give no way to seek to that audio, so its position, frame and totals all become 0. Row 1
// is untouched: frame 2, with 3 chunks of 64 bytes before it.
TEST(SeekTable, AudioBeforeTheFirstKeyFrameMovesRowZeroToTheStart) {
    AviRecipe recipe = videoAudio(0, 1);
    recipe.chunks = {{"01wb", pattern(64), 0},          {"01wb", pattern(64), 0},
                   {"00dc", pattern(10), 0},          {"00dc", pattern(10), kIdx1KeyFrame},
                   {"01wb", pattern(64), 0},          {"00dc", pattern(10), kIdx1KeyFrame}};
    recipe.mainHeader.totalFrames = 3;
    AviLayout l = build(recipe);
    Opened f(l.bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    ASSERT_EQ(STATUS_OK, build(f.core()));
    ZVaviCore* c = f.core();
    ASSERT_EQ(2u, c->seekCount);
    EXPECT_EQ((std::vector<uint32_t>{0, static_cast<uint32_t>(l.chunkHeaderPos[5])}), column(c->seekChunkPos, 2));
    EXPECT_EQ((std::vector<uint32_t>{0, 2}), column(c->seekFrame, 2));
    EXPECT_EQ((std::vector<uint32_t>{0, 192}), column(c->seekAudioBytes[0], 2));
    EXPECT_EQ((std::vector<uint32_t>{0, 3}), column(c->seekAudioChunks[0], 2));
}

// Two audio streams: 01wb ends after frame 1, 02wb goes on. Rows after a
// stream's last chunk carry its final totals.
AviRecipe twoAudioStreams(int frames, int firstEnds) {
    AviRecipe recipe = videoAudio(0, 1);
    // The copy has the same format as the first audio stream, so the two differ only in which
    // chunks they own. The header's stream count has to follow.
    recipe.streams.push_back(recipe.streams[1]);
    recipe.mainHeader.streams = 3;
    for (int n = 0; n < frames; ++n) {
        recipe.chunks.push_back({"00dc", pattern(10), kIdx1KeyFrame});
        if (n < firstEnds) recipe.chunks.push_back({"01wb", pattern(64), 0});
        recipe.chunks.push_back({"02wb", pattern(32), 0});
    }
    recipe.mainHeader.totalFrames = static_cast<uint32_t>(frames);
    return recipe;
}

TEST(SeekTable, RowsAfterAStreamsLastChunkKeepItsTotals) {
    // The 01wb chunks follow frames 0 and 1 only. No later chunk of that stream moves its cursor
    // past rows 2 to 4, so they are filled from the final totals, 128 bytes in 2 chunks, while
    // 02wb keeps growing.
    Opened f(build(twoAudioStreams(5, 2)).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    ASSERT_EQ(2u, f.core()->audioStreamCount);
    ASSERT_EQ(STATUS_OK, build(f.core()));
    ZVaviCore* c = f.core();
    ASSERT_EQ(5u, c->seekCount);
    EXPECT_EQ((std::vector<uint32_t>{0, 64, 128, 128, 128}), column(c->seekAudioBytes[0], 5));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 2, 2}), column(c->seekAudioChunks[0], 5));
    EXPECT_EQ((std::vector<uint32_t>{0, 32, 64, 96, 128}), column(c->seekAudioBytes[1], 5));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4}), column(c->seekAudioChunks[1], 5));
    // Slots without a stream get no columns.
    EXPECT_EQ(nullptr, c->seekAudioBytes[2]);
}

// The build fills the columns of every audio stream, whichever is selected. The caller's choice
// must survive that, including -1 for no selection.
TEST(SeekTable, SelectionIsTheSameAfterTheBuild) {
    for (int32_t selected : {1, 0, -1}) {
        SCOPED_TRACE(selected);
        Opened f(build(twoAudioStreams(4, 4)).bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        f.core()->selectAudioStream(selected);
        ASSERT_EQ(STATUS_OK, build(f.core()));
        EXPECT_EQ(selected, f.core()->selectedAudioStream());
    }
}

TEST(SeekTable, NoVideoOrNoKeyFramesGiveNoRows) {
    struct Case {
        const char* name;
        AviRecipe recipe;
    };
    // Without key flags the chunk data decides, and empty chunks are no
    // key frames.
    AviRecipe noKeys = videoAudio(20, 0);
    for (zvtest::MoviChunk& c : noKeys.chunks) {
        if (c.id == "00dc") c.payload.clear();
    }
    AviRecipe audioOnly = videoAudio(0, 1);
    // With the video stream erased, the audio stream moves up to number 0, so its chunks are named
    // 00wb. Their key flags must not turn them into rows.
    audioOnly.streams.erase(audioOnly.streams.begin());
    audioOnly.mainHeader.streams = 1;
    for (int n = 0; n < 5; ++n) audioOnly.chunks.push_back({"00wb", pattern(64), kIdx1KeyFrame});
    const Case cases[] = {{"no key-frame flags", noKeys}, {"no video stream", audioOnly}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened f(build(c.recipe).bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        f.core()->progressCallback = recordProgress;
        g_reports.clear();
        ASSERT_EQ(STATUS_OK, build(f.core()));
        EXPECT_EQ(0u, f.core()->seekCount);
        // The build still succeeds. Without rows neither pass has anything to report, so the
        // closing 100 is the one value that passes the gate.
        EXPECT_EQ(std::vector<uint32_t>{100}, g_reports);
    }
}

TEST(SeekTable, UnreadableEntryEndsThePassKeepingRows) {
    // The file ends inside the index: the entries up to the cut are kept.
    AviLayout l = build(videoAudio(100, 1, 8, 4));
    Bytes bytes = l.bytes;
    // The cut is made after the file is built, so the index ends in the middle of a read and not
    // at its stated size, as it does with withIdx1Payload. Row 30 comes from the last whole entry
    // and takes the final totals of the 30 audio chunks before it.
    truncate(bytes, l.idx1DataPos + 16 * 61 + 7);  // 30 whole pairs, then v30 whole, a30 cut
    Opened f(bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    ASSERT_EQ(STATUS_OK, build(f.core()));
    ASSERT_EQ(31u, f.core()->seekCount);
    EXPECT_EQ(30u, f.core()->seekFrame[30]);
    EXPECT_EQ(30u, f.core()->seekAudioChunks[0][30]);
}

// Two columns for the table and two for each of the two audio streams make six allocations, and
// each in turn is made to fail.
TEST(SeekTable, FailedAllocationReturnsErrorAndLeaksNothing) {
    // Columns: position, frame, then bytes and chunks of each of 2 streams.
    for (uint32_t nth = 1; nth <= 6; ++nth) {
        SCOPED_TRACE(nth);
        Opened f(build(twoAudioStreams(4, 4)).bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        ZVTestFailAllocation(nth, 0);
        const ZVStatus s = build(f.core());
        // Disarmed before anything is checked, so that a failure still pending cannot hit an
        // allocation outside the build.
        ZVTestFailAllocation(0, 0);
        EXPECT_EQ(STATUS_ERROR, s);
    }
    Opened f(build(twoAudioStreams(4, 4)).bytes);
    // There is no seventh allocation to fail, so success here shows that the loop above covered
    // them all.
    ZVTestFailAllocation(7, 0);
    const ZVStatus s = build(f.core());
    ZVTestFailAllocation(0, 0);
    EXPECT_EQ(STATUS_OK, s);
}

TEST(SeekTable, SecondBuildReusesTheColumns) {
    Opened f(build(videoAudio(30, 3)).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    ASSERT_EQ(STATUS_OK, build(f.core()));
    // The same address after the second build shows that the column was kept, and the equal frames
    // show that its rows were written afresh and not appended.
    const uint32_t* positions = f.core()->seekChunkPos;
    const std::vector<uint32_t> frames = column(f.core()->seekFrame, f.core()->seekCount);
    ASSERT_EQ(STATUS_OK, build(f.core()));
    EXPECT_EQ(positions, f.core()->seekChunkPos);
    EXPECT_EQ(frames, column(f.core()->seekFrame, f.core()->seekCount));
}

// An "idx1" payload generated on the fly: video key frames and audio chunks
// alternating, as many as a 32-bit payload size allows. Lets a test reach
// index sizes where 50 × p no longer fits 32 bits without holding the bytes.
struct SyntheticIndex {
    static const uint32_t kIdx1Pos = 4096;
    uint32_t payload;
    // Even entries are video key frames and odd ones audio. Offsets rise by 16 with each entry, so
    // the index is in file order, and even the highest, near 128 MiB, fits 32 bits.
    static void entry(uint64_t k, uint8_t out[16]) {
        const bool video = k % 2 == 0;
        const uint32_t words[4] = {video ? 0x63643030u : 0x62773130u,  // "00dc" / "01wb"
                                   video ? 0x10u : 0u,
                                   static_cast<uint32_t>(2048 + 16 * k),  // absolute
                                   16};
        // Writes each word with its lowest byte first, as the file format stores it, whatever the
        // byte order of the host.
        for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    }
    static ZVStatus read(void* h, uint64_t pos, void* buf, uint32_t size, uint32_t* got) {
        const SyntheticIndex* s = static_cast<SyntheticIndex*>(h);
        const uint64_t end = kIdx1Pos + static_cast<uint64_t>(s->payload);
        *got = 0;
        // Besides reporting the end, this keeps end - pos below from wrapping around to a huge
        // count.
        if (pos >= end) return STATUS_END;
        const uint32_t n = end - pos < size ? static_cast<uint32_t>(end - pos) : size;
        uint8_t* out = static_cast<uint8_t*>(buf);
        uint32_t done = 0;
        while (done < n) {
            const uint64_t at = pos + done;
            // The space before the index reads as zeros, so a read may start anywhere in the file.
            if (at < kIdx1Pos) {
                out[done++] = 0;
                continue;
            }
            uint8_t e[16];
            entry((at - kIdx1Pos) / 16, e);
            // A read can start inside an entry: 20 bytes into the index is entry 1 from its byte
            // 4. Later entries in the same read start at byte 0, and the last stops when n bytes
            // are done.
            for (uint32_t i = static_cast<uint32_t>((at - kIdx1Pos) % 16); i < 16 && done < n; ++i)
                out[done++] = e[i];
        }
        *got = n;
        return STATUS_OK;
    }
    static ZVStatus size(void* h, uint64_t* out) {
        *out = kIdx1Pos + static_cast<uint64_t>(static_cast<SyntheticIndex*>(h)->payload);
        return STATUS_OK;
    }
};

TEST(SeekTable, PercentagesOfALargeIndexStayInRange) {
    // 128 MiB of entries: past p = 85,899,346 the product 50 × p needs 33 bits.
    SyntheticIndex source{128u << 20};
    // Declared after source, whose address the stream is given, so the core is destroyed first and
    // the source outlives its reader.
    ZVaviCore core(1);
    core.parseStream = new ZVfileStream();
    ZVFileOps ops{&SyntheticIndex::read, &SyntheticIndex::size, nullptr};
    ASSERT_EQ(STATUS_OK, core.parseStream->OpenWithOps(&source, 4096, 2, ops));
    // No container is walked here, so the stream numbers, the audio stream count and the index
    // fields that build() passes on are set by hand.
    core.videoStreamId = 0;
    core.audioStreamCount = 1;
    core.audioStreamIds[0] = 1;
    core.idx1Offset = SyntheticIndex::kIdx1Pos;
    core.idx1Size = source.payload;
    core.moviOffset = 2048;
    // This is 4,194,304 frames, so the spacing is 1024 and the 4096 rows span the whole index.
    // Each row moves the percentage by about 0.01, so no multiple of 10 is skipped.
    core.totalFrames = source.payload / 32;  // one video entry in two
    core.progressCallback = recordProgress;
    g_reports.clear();
    ASSERT_EQ(STATUS_OK, build(&core));
    ASSERT_EQ(4096u, core.seekCount);
    EXPECT_EQ((std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}), g_reports);
    // The last row is near the end of the index, and every audio chunk
    // before it was counted.
    EXPECT_EQ(4095u * (core.totalFrames >> 12), core.seekFrame[4095]);
    // One audio chunk follows each video chunk, so frame n has n of them before it, and each
    // counts as one.
    EXPECT_EQ(core.seekFrame[4095], core.seekAudioChunks[0][4095]);
}


// The table as the build's description gives it, entry by entry over the
// decoded "idx1" entries: pass 1, pass 2 with a cursor per stream, the
// stream's final totals for rows after its last chunk, the start fix-up,
// and every value offered to the progress gate.
struct ModelEntry {
    // The offset is the chunk's absolute file position, already converted from the relative value
    // in the index, so it compares directly with the row positions.
    uint32_t stream, flags, offset, size;
};

uint32_t le32(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

struct ModelTable {
    std::vector<uint32_t> pos, frame;
    std::vector<std::vector<uint32_t>> bytes, chunks;
    std::vector<uint32_t> offered;
};

// The model reads its settings from an opened core and switches the audio selection on the way,
// restoring it before the passes over the audio. It always walks the entries twice, so it also
// checks the build's single pass over rising indexes.
ModelTable modelTable(ZVaviCore* c, const std::vector<ModelEntry>& entries, uint32_t payload) {
    ModelTable t;
    t.offered.push_back(0);
    const uint32_t spacing = c->totalFrames >> 12;
    uint32_t next = 0, video = 0;
    for (size_t k = 0; k < entries.size() && t.pos.size() < 4096; ++k) {
        const ModelEntry& e = entries[k];
        if (e.stream != c->videoStreamId) continue;
        // The next row is due a full spacing after the last kept frame, not at fixed multiples.
        // With spacing 2 and key frames 0, 3, 4 and 5, frame 3 moves the limit to 5, so 4 is
        // dropped and 5 is kept.
        if ((e.flags & 0x10) != 0 && video >= next) {
            // Pass 1 covers the first half of the scale: 16 × k is the entry's byte position p,
            // and p × 50 / payload stays below 50. The 64-bit constant keeps the product from
            // wrapping.
            t.offered.push_back(static_cast<uint32_t>(16ull * k * 50 / payload));
            t.pos.push_back(e.offset);
            t.frame.push_back(video);
            next = video + spacing;
        }
        // Counts every video chunk, key frame or not, kept or not, because a row stores the frame
        // number within the whole stream.
        ++video;
    }
    const uint32_t streams = c->audioStreamCount;
    const int32_t remembered = c->selectedAudioStream();
    std::vector<uint16_t> blockAlign(streams, 0);
    std::vector<bool> vbr(streams, false);
    for (uint32_t a = 0; a < streams; ++a) {
        // isAudioVBR() and getStreamInfo() are asked about the selected stream, so each one has to
        // be selected in turn.
        c->selectAudioStream(static_cast<int32_t>(a));
        vbr[a] = c->isAudioVBR() != 0;
        ZVAviAudioFormat f;
        c->getStreamInfo(ZVAVI_STREAM_AUDIO, nullptr, &f);
        blockAlign[a] = f.nBlockAlign;
    }
    c->selectAudioStream(remembered);
    const size_t rows = t.pos.size();
    t.bytes.assign(streams, std::vector<uint32_t>(rows, 0));
    t.chunks.assign(streams, std::vector<uint32_t>(rows, 0));
    std::vector<uint32_t> sumBytes(streams, 0), sumChunks(streams, 0);
    std::vector<size_t> cursor(streams, 0);
    for (size_t k = 0; k < entries.size(); ++k) {
        const ModelEntry& e = entries[k];
        uint32_t a = 0;
        while (a < streams && c->audioStreamIds[a] != e.stream) ++a;
        if (a == streams) continue;
        const uint32_t p = static_cast<uint32_t>(16 * k);
        // A row takes the totals as they stand before this chunk is added, at the first chunk at
        // or after its key frame. The cursor never moves back, so an entry out of order cannot
        // change a row already settled.
        for (; cursor[a] < rows && t.pos[cursor[a]] <= e.offset; ++cursor[a]) {
            t.bytes[a][cursor[a]] = sumBytes[a];
            t.chunks[a][cursor[a]] = sumChunks[a];
            // Pass 2 covers 50 to 99. With a payload of 128 and p = 16 it gives 50 + 799 / 128 =
            // 56. Position 0 is handled apart because 50 × 0 - 1 would wrap to a huge unsigned
            // value.
            t.offered.push_back(p == 0 ? 50 : static_cast<uint32_t>(50 + (50ull * p - 1) / payload));
        }
        uint32_t n = 1;
        if (vbr[a] && blockAlign[a] != 0 && e.size % blockAlign[a] == 0) n = e.size / blockAlign[a];
        // Needed for a block size of 0, where the line above is skipped and an empty VBR chunk
        // would otherwise count as one frame.
        if (vbr[a] && e.size == 0) n = 0;
        sumChunks[a] += n;
        sumBytes[a] += e.size;
    }
    for (uint32_t a = 0; a < streams; ++a) {
        // Rows the cursor did not reach lie after the stream's last chunk. For a stream with no
        // chunks at all these are all rows, and they stay 0.
        for (size_t r = cursor[a]; r < rows; ++r) {
            t.bytes[a][r] = sumBytes[a];
            t.chunks[a][r] = sumChunks[a];
        }
    }
    for (uint32_t a = 0; a < streams && rows != 0; ++a) {
        // The byte total decides, so a stream with only empty chunks before the first key frame
        // does not move row 0. One stream with data there is enough to move the shared position
        // and frame to the start.
        if (t.bytes[a][0] == 0) continue;
        t.bytes[a][0] = t.chunks[a][0] = t.pos[0] = t.frame[0] = 0;
    }
    t.offered.push_back(100);
    return t;
}

// What the gate passes of the offered values, from a fresh demuxer.
std::vector<uint32_t> gated(const std::vector<uint32_t>& offered) {
    std::vector<uint32_t> passed;
    uint32_t last = 0;
    for (uint32_t v : offered) {
        if (last + 10 > v) continue;
        last = v;
        passed.push_back(v);
    }
    return passed;
}

// Random files of a video stream and two audio streams (the second VBR),
// with palette changes and chunks of a stream the file does not declare, and
// their indexes in file order or with entries swapped: the build, which
// takes rising indexes in one pass, gives the model's table.
TEST(SeekTable, BuildMatchesTheEntryByEntryModel) {
    // The fixed seed gives the same files on every run, so a failing round can be reproduced from
    // its number.
    std::mt19937 rng(19);
    for (int round = 0; round < 40; ++round) {
        const bool rising = round % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + (rising ? ", rising" : ", swapped"));
        AviRecipe recipe = twoAudioStreams(0, 0);
        recipe.streams[2] = vbrAudioStream(round % 5 == 4 ? 0 : 1152);
        // The first four rounds need enough key frames to fill 4096 rows: about 45% of the chunks
        // are video and a third of those have the flag, so 28,000 chunks give some 4,200.
        const uint32_t count = round < 4 ? 28000 + rng() % 4000 : rng() % 1500;
        uint32_t videoFrames = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t pick = rng() % 100;
            if (pick < 45) {
                const bool palette = rng() % 30 == 0;
                recipe.chunks.push_back({palette ? "00pc" : "00dc", pattern(rng() % 40),
                                         rng() % 3 == 0 ? kIdx1KeyFrame : 0u});
                ++videoFrames;
            } else if (pick < 70) {
                recipe.chunks.push_back({"01wb", pattern(rng() % 64), 0});
            } else if (pick < 92) {
                const uint32_t blocks = rng() % 3;
                // Three in four chunks hold 0, 1 or 2 whole blocks. The rest have any size below
                // 2000 and usually count as a single frame, so all the VBR counting rules are
                // reached.
                recipe.chunks.push_back({"02wb", pattern(rng() % 4 == 0 ? rng() % 2000 : 1152 * blocks), 0});
            } else {
                // Stream 5 is not declared. Its chunks must neither become rows nor shift the
                // frame numbers, even with the key flag set.
                recipe.chunks.push_back({"05dc", pattern(8), kIdx1KeyFrame});
            }
        }
        // From every key frame (spacing 0; the large rounds fill the table)
        // to every 8th.
        recipe.mainHeader.totalFrames = round < 2 ? 0 : rng() % 2 == 0 ? videoFrames : (rng() % 8) << 12;
        AviLayout l = build(recipe);
        // Two entries besides entry 0 are needed for a swap to mean anything, and with a single
        // entry count - 1 would be a division by zero.
        if (!rising && count > 2) {
            std::vector<Bytes> entries;
            for (size_t k = 0; k < count; ++k) {
                const size_t at = l.idx1DataPos + 16 * k;
                entries.push_back(Bytes(l.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                        l.bytes.begin() + static_cast<std::ptrdiff_t>(at + 16)));
            }
            // Entry 0 stays: it settles that the offsets are relative.
            for (int s = 0; s < 1 + static_cast<int>(rng() % 20); ++s)
                std::swap(entries[1 + rng() % (count - 1)], entries[1 + rng() % (count - 1)]);
            recipe.idx1 = Idx1Mode::None;
            recipe.trailer = {chunk("idx1", cat(entries))};
            l = build(recipe);
        }
        Opened f(l.bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        ZVaviCore* c = f.core();
        ASSERT_EQ(2u, c->audioStreamCount);
        // The result must not depend on the selection, so either stream may be the selected one.
        c->selectAudioStream(static_cast<int32_t>(rng() % 2));

        // The search starts at the end of the movi list, so the same four letters inside a chunk's
        // payload cannot match. The 8 bytes skipped are the chunk's name and size.
        const size_t idx1 = find(l.bytes, "idx1", l.moviDataPos + l.moviListSize - 4) + 8;
        std::vector<ModelEntry> entries;
        // Index offsets count from the movi name, which lies 4 bytes before moviOffset. An offset
        // of 4 therefore becomes moviOffset itself, the first chunk.
        const uint32_t rebase = c->moviOffset - 4;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* e = l.bytes.data() + idx1 + 16 * k;
            // The low four bits of an ASCII digit are its value, so the first two bytes of 02wb
            // give stream 2.
            entries.push_back({(e[0] & 15u) * 10 + (e[1] & 15u), le32(e + 4), le32(e + 8) + rebase, le32(e + 12)});
        }
        // Computed before the callback is set and the table is built, so it cannot draw on
        // anything the build produced.
        const ModelTable want = modelTable(c, entries, c->idx1Size);

        c->progressCallback = recordProgress;
        g_reports.clear();
        ASSERT_EQ(STATUS_OK, build(c));
        const uint32_t rows = c->seekCount;
        ASSERT_EQ(want.pos.size(), rows);
        if (round < 2) {
            ASSERT_EQ(4096u, rows);
        }
        EXPECT_EQ(want.pos, column(c->seekChunkPos, rows));
        EXPECT_EQ(want.frame, column(c->seekFrame, rows));
        for (uint32_t a = 0; a < 2; ++a) {
            SCOPED_TRACE("audio slot " + std::to_string(a));
            EXPECT_EQ(want.bytes[a], column(c->seekAudioBytes[a], rows));
            EXPECT_EQ(want.chunks[a], column(c->seekAudioChunks[a], rows));
            // The columns have a fixed length, and the rows past seekCount must still be zero in
            // both passes' results.
            for (uint32_t r = rows; r < ZVaviCore::kSeekTableRows; ++r)
                ASSERT_EQ(0u, c->seekAudioBytes[a][r] | c->seekAudioChunks[a][r]) << "row " << r;
        }
        // Compares the exact sequence of reports, which also shows that the single pass over a
        // rising index reports what two passes would.
        EXPECT_EQ(gated(want.offered), g_reports);
    }
}

}  // namespace
