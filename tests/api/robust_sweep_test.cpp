// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Hostile files and failing allocations, swept exhaustively: every
// truncation of small files, single-byte damage at every position of small
// builder files, and a failure of every allocation the library makes in
// turn. Each case runs the whole interface through tests/support/exercise.h,
// which counts every broken promise (a status that is none of the three, a
// handle that disagrees with its status, a callback piece outside its push,
// a walk that does not end, a moved host position, a block left allocated);
// the sanitizer configuration adds memory errors and leaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "support/corpus.h"
#include "support/exercise.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

struct SweepFile {
    const char* name;
    Bytes bytes;
};

// Small builder files, a few hundred bytes to a few KiB: one of each layout
// the library reads differently.
std::vector<SweepFile> builderFiles() {
    AviRecipe absolute = videoAudio(6, 2, 8, 4);
    absolute.idx1 = Idx1Mode::Absolute;
    AviRecipe rec = videoAudio(6, 3, 8, 4);
    rec.recEvery = 2;
    AviRecipe noIndex = videoAudio(4, 2, 8, 4);
    noIndex.idx1 = Idx1Mode::None;
    AviRecipe twoAudio = videoAudio(4, 2, 8, 4);
    twoAudio.streams.push_back(twoAudio.streams.back());
    return {
        {"idx1 relative", build(videoAudio(6, 2, 8, 4)).bytes},
        {"idx1 absolute", build(absolute).bytes},
        {"rec lists", build(rec).bytes},
        {"no index", build(noIndex).bytes},
        {"two audio streams", build(twoAudio).bytes},
        {"OpenDML", build(openDmlFile(3, 2, 1, 8, 4)).bytes},
    };
}

void expectClean(const Bytes& b, size_t length, const ExerciseOptions& o = {}) {
    const ExerciseReport r = exercise(b.data(), length, o);
    EXPECT_EQ(0u, r.faults) << "length " << length << ": " << (r.fault ? r.fault : "");
}

// Every length, with the file size known, unknown and wrong.
TEST(RobustSweep, BuilderFilesOpenAndServeWholeAndCut) {
    for (const SweepFile& f : builderFiles()) {
        SCOPED_TRACE(f.name);
        const ExerciseReport whole = exercise(f.bytes.data(), f.bytes.size());
        ASSERT_TRUE(whole.opened);
        EXPECT_EQ(0u, whole.faults) << whole.fault;
        EXPECT_GT(whole.pieces, 0u);
        ExerciseOptions unknownSize;
        unknownSize.hideFileSize = true;
        // A size that is wrong, as an http server's Content-Range total can
        // be: the whole file's over every cut, and half the cut's.
        ExerciseOptions wholeSize;
        wholeSize.lieAboutFileSize = true;
        wholeSize.liedFileSize = f.bytes.size();
        ExerciseOptions halfSize;
        halfSize.lieAboutFileSize = true;
        for (size_t n = 0; n < f.bytes.size(); ++n) {
            expectClean(f.bytes, n);
            expectClean(f.bytes, n, unknownSize);
            expectClean(f.bytes, n, wholeSize);
            halfSize.liedFileSize = n / 2;
            expectClean(f.bytes, n, halfSize);
            if (HasFailure()) return;
        }
    }
}

// An index of more than one raw-cursor block (2048 entries) and more video
// frames than seek-table rows (4096): every cut around the first block's
// end and in the last entries.
TEST(RobustSweep, LongIndexCutAtBlockEdges) {
    const AviLayout l = build(videoAudio(2200, 9, 1, 1));
    ASSERT_NE(0u, l.idx1DataPos);
    const size_t blockEnd = static_cast<size_t>(l.idx1DataPos) + 2048 * 16;
    ExerciseOptions o;
    o.pushLimit = 256;
    for (size_t n = blockEnd - 40; n <= blockEnd + 40; ++n) expectClean(l.bytes, n, o);
    for (size_t n = l.bytes.size() - 40; n <= l.bytes.size(); ++n) expectClean(l.bytes, n, o);
    Bytes many = build(videoOnly(4200, 7, 1)).bytes;
    const ExerciseReport r = exercise(many.data(), many.size(), o);
    EXPECT_EQ(0u, r.faults) << (r.fault ? r.fault : "");
    EXPECT_GT(r.keyFrames, 600u);
}

// Every position of the file, three ways: inverted, cleared, set; with the
// file size known and unknown.
TEST(RobustSweep, SingleByteDamageAtEveryPosition) {
    for (const SweepFile& f : builderFiles()) {
        SCOPED_TRACE(f.name);
        Bytes b = f.bytes;
        for (size_t pos = 0; pos < b.size(); ++pos) {
            const uint8_t original = b[pos];
            const uint8_t damage[] = {static_cast<uint8_t>(original ^ 0xFF), 0x00, 0xFF};
            for (uint8_t d : damage) {
                if (d == original && d != static_cast<uint8_t>(original ^ 0xFF)) continue;
                b[pos] = d;
                // Also as over a network source that does not tell its size.
                for (int hidden = 0; hidden < 2; ++hidden) {
                    ExerciseOptions o;
                    o.hideFileSize = hidden != 0;
                    const ExerciseReport r = exercise(b.data(), b.size(), o);
                    EXPECT_EQ(0u, r.faults) << "byte " << pos << " = " << int{d} << (hidden ? ", size unknown" : "")
                                            << ": " << (r.fault ? r.fault : "");
                }
            }
            b[pos] = original;
            if (HasFailure()) return;
        }
    }
}

// Where real files differ from the builder's: every cut in the headers, the
// first chunks of each "movi" list and the index, and a cut every few
// hundred bytes through the media data, where a cut only shortens a chunk.
TEST(RobustSweep, RealFilesCutAnywhere) {
    ZV_REQUIRE_CORPUS();
    const char* names[] = {"ff_h264_aac.avi", "gst_mjpeg_mp3.avi", "ff_three_audio.avi"};
    ExerciseOptions o;
    o.pushLimit = 2048;
    o.pushPiece = 509;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const CorpusFile* f = corpusFile(name);
        ASSERT_NE(nullptr, f);
        const Bytes b = corpusBytes(*f);
        ASSERT_EQ(f->fileSize, b.size());
        std::vector<std::pair<uint64_t, uint64_t>> dense;  // [from, to) cut everywhere
        ASSERT_FALSE(f->movi.empty());
        dense.push_back({0, f->movi[0].pos + 2048});
        for (const CorpusMovi& m : f->movi) dense.push_back({m.pos, m.pos + 512});
        if (f->hasIdx1) dense.push_back({f->idx1Pos > 512 ? f->idx1Pos - 512 : 0, b.size() + 1});
        size_t cuts = 0;
        for (uint64_t n = 0; n <= b.size(); ++n) {
            bool inDense = n % 211 == 0;
            for (const auto& d : dense) inDense = inDense || (n >= d.first && n < d.second);
            if (!inDense) continue;
            ++cuts;
            expectClean(b, static_cast<size_t>(n), o);
            if (HasFailure()) return;
        }
        EXPECT_GT(cuts, 2000u);
    }
}

// The nth allocation fails, for every n the whole run makes; then every one
// from the nth on. Open, the OpenDML readers at open, the seek table, the
// key-frame table and the raw cursor all allocate.
TEST(RobustSweep, EveryAllocationFailsInTurn) {
    for (const SweepFile& f : builderFiles()) {
        SCOPED_TRACE(f.name);
        const ExerciseReport clean = exercise(f.bytes.data(), f.bytes.size());
        ASSERT_EQ(0u, clean.faults) << clean.fault;
        ASSERT_GT(clean.allocations, 0u);
        uint32_t openFailures = 0;
        for (int sticky = 0; sticky < 2; ++sticky) {
            for (uint32_t n = 1; n <= clean.allocations + 1; ++n) {
                ExerciseOptions o;
                o.failAllocation = n;
                o.failSticky = sticky != 0;
                const ExerciseReport r = exercise(f.bytes.data(), f.bytes.size(), o);
                EXPECT_EQ(0u, r.faults) << "allocation " << n << (sticky ? " on" : "") << ": "
                                        << (r.fault ? r.fault : "");
                if (!r.opened) {
                    ++openFailures;
                    EXPECT_EQ(STATUS_ERROR, r.openStatus);
                }
            }
        }
        // Open itself allocates: failing its allocations must have failed it.
        EXPECT_GT(openFailures, 0u);
    }
}

// The host handle fails: the nth read, seek or position query, for every n
// the full run makes, returns a status of the platform's own. The raw
// cursor makes these calls (the demuxer reads through its own streams): it
// passes the status through, and every later call still works or fails
// with a status, leaking nothing.
TEST(RobustSweep, EveryHostFileCallFailsInTurn) {
    const ZVFileCall kinds[] = {ZV_FILE_CALL_READ, ZV_FILE_CALL_SEEK, ZV_FILE_CALL_GETPOS};
    uint32_t swept = 0;
    for (const SweepFile& f : builderFiles()) {
        SCOPED_TRACE(f.name);
        const ExerciseReport clean = exercise(f.bytes.data(), f.bytes.size());
        ASSERT_EQ(0u, clean.faults) << clean.fault;
        swept += clean.fileCalls[ZV_FILE_CALL_READ];
        for (ZVFileCall kind : kinds) {
            for (uint32_t n = 1; n <= clean.fileCalls[kind] + 1; ++n) {
                ExerciseOptions o;
                o.failFileCall = kind;
                o.failFileCallNth = n;
                const ExerciseReport r = exercise(f.bytes.data(), f.bytes.size(), o);
                EXPECT_EQ(0u, r.faults) << "call kind " << int{kind} << " number " << n << ": "
                                        << (r.fault ? r.fault : "");
            }
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(swept, 0u);
}

// The same by path: the demuxer opens its own handle and three streams.
TEST(RobustSweep, EveryAllocationFailsInTurnOpeningByPath) {
    const std::string path = writeTempFile(build(videoAudio(6, 2, 8, 4)).bytes);
    ZVTestResetAllocationCount();
    ZVAviDemux* h = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpen(path.c_str(), &h));
    ZVAviPushClose(h);
    const uint32_t count = ZVTestAllocationCount();
    const int64_t live = ZVTestLiveAllocations();
    for (uint32_t n = 1; n <= count; ++n) {
        SCOPED_TRACE(n);
        ZVTestFailAllocation(n, 0);
        h = reinterpret_cast<ZVAviDemux*>(&h);
        const ZVStatus s = ZVAviPushOpen(path.c_str(), &h);
        ZVTestFailAllocation(0, 0);
        EXPECT_TRUE(s == STATUS_OK || s == STATUS_ERROR);
        if (s == STATUS_OK) {
            EXPECT_NE(nullptr, h);
            ZVAviPushClose(h);
        } else {
            // Null, or untouched when the demuxer itself could not be made.
            EXPECT_TRUE(h == nullptr || h == reinterpret_cast<ZVAviDemux*>(&h));
        }
        EXPECT_EQ(live, ZVTestLiveAllocations());
    }
}

}  // namespace
