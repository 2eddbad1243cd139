// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Seek by time over built files: the "idx1" path through the seek table and
// the OpenDML path through the super and standard indexes.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "ZVaviCore.h"
#include "platform/testhooks.h"
#include "container/walk_fixtures.h"
#include "support/avi_builder.h"
#include "zvavi.h"

namespace {

using namespace zvtest;

int g_progressCalls = 0;
void countProgress(uint32_t) { ++g_progressCalls; }

using walk::Opened;

const uint64_t kUntouched = 0xABABABABABABABABull;

struct Seek {
    ZVStatus status = STATUS_ERROR;
    uint64_t position = kUntouched;
    uint64_t audioTime = kUntouched;
    uint64_t audioFrames = kUntouched;
    uint64_t videoFrame = kUntouched;
    bool untouched() const {
        return position == kUntouched && audioTime == kUntouched && audioFrames == kUntouched &&
               videoFrame == kUntouched;
    }
};

Seek seek(const Opened& f, uint64_t timeUs) {
    Seek s;
    s.status = ZVAviPushSeekMovi(f.handle, timeUs, &s.position, &s.audioTime, &s.audioFrames,
                                 &s.videoFrame);
    return s;
}

// Key frames at 0, 250 and 500 of 750 frames at 40,000 us per frame, with
// 64-byte PCM chunks after every frame.
AviLayout threeKeyFrames() {
    AviRecipe recipe = videoAudio(750, 250, 16, 64);
    return build(recipe);
}

TEST(SeekIdx1, PicksTheLastRowAtOrBeforeTheTime) {
    AviLayout l = threeKeyFrames();
    Opened f(l.bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    struct Case {
        const char* name;
        uint64_t timeUs;
        uint32_t frame;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"9,999,999 us is frame 249", 9999999, 0},
        {"10,000,000 us is frame 250", 10000000, 250},
        {"10^12 us", 1000000000000ull, 500},
        // Frame 2^32 + 1 is after every row, not frame 1.
        {"past 2^32 frames", (0x100000001ull) * 40000, 500},
        {"largest time", UINT64_MAX, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Seek s = seek(f, c.timeUs);
        ASSERT_EQ(STATUS_OK, s.status);
        EXPECT_EQ(c.frame, s.videoFrame);
        EXPECT_EQ(l.chunkHeaderPos[2 * c.frame], s.position);
        // The audio chunk of frame n follows it: n chunks of 64 bytes before.
        EXPECT_EQ(c.frame, s.audioFrames);
        EXPECT_EQ(uint64_t{c.frame} * 64 * 1000000 / 176400, s.audioTime);
    }
}

TEST(SeekIdx1, OneRowAnswersEveryTime) {
    Opened f(build(videoOnly(40, 1000)).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    for (uint64_t t : {uint64_t{0}, uint64_t{1000000}, uint64_t{1} << 40}) {
        const Seek s = seek(f, t);
        ASSERT_EQ(STATUS_OK, s.status);
        EXPECT_EQ(0u, s.videoFrame);
        EXPECT_EQ(0u, s.audioTime);
        EXPECT_EQ(0u, s.audioFrames);
    }
}

TEST(SeekIdx1, BuildsOnceThenOnlySearches) {
    Opened f(threeKeyFrames().bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    f.core()->progressCallback = countProgress;
    g_progressCalls = 0;
    EXPECT_EQ(0, ZVAviPushIndexBuilt(f.handle));
    ASSERT_EQ(STATUS_OK, seek(f, 0).status);
    EXPECT_EQ(1, ZVAviPushIndexBuilt(f.handle));
    EXPECT_GT(g_progressCalls, 0);

    g_progressCalls = 0;
    const uint32_t reads = ZVTestFileCallCount(f.file->get(), ZV_FILE_CALL_READ);
    ZVTestResetAllocationCount();
    ASSERT_EQ(STATUS_OK, seek(f, 15000000).status);
    EXPECT_EQ(0, g_progressCalls);
    EXPECT_EQ(0u, ZVTestAllocationCount());
    EXPECT_EQ(reads, ZVTestFileCallCount(f.file->get(), ZV_FILE_CALL_READ));
}

TEST(SeekIdx1, EmptyTableIsBuiltOnceAndFailsEverySeek) {
    // No key flags, and empty video chunks, which the data cannot make key
    // frames.
    AviRecipe noKeys = videoAudio(20, 0);
    for (zvtest::MoviChunk& c : noKeys.chunks) {
        if (c.id == "00dc") c.payload.clear();
    }
    Opened f(build(noKeys).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    const Seek s = seek(f, 0);
    EXPECT_EQ(STATUS_ERROR, s.status);
    EXPECT_TRUE(s.untouched());
    EXPECT_EQ(1, ZVAviPushIndexBuilt(f.handle));
    f.core()->progressCallback = countProgress;
    g_progressCalls = 0;
    EXPECT_EQ(STATUS_ERROR, seek(f, 0).status);
    EXPECT_EQ(0, g_progressCalls);
}

TEST(SeekIdx1, FailedBuildDisablesIdx1Seeking) {
    Opened f(threeKeyFrames().bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    ASSERT_NE(0u, f.core()->idx1Offset);
    ZVTestFailAllocation(1, 0);
    const Seek s = seek(f, 0);
    ZVTestFailAllocation(0, 0);
    EXPECT_EQ(STATUS_ERROR, s.status);
    EXPECT_TRUE(s.untouched());
    EXPECT_EQ(0u, f.core()->idx1Offset);
    uint32_t idx1 = 7;
    EXPECT_EQ(STATUS_ERROR, ZVAviPushGetIdx1Offset(f.handle, &idx1));
    EXPECT_EQ(0, ZVAviPushIndexBuilt(f.handle));
    // Allocation works again, but the index stays off.
    const Seek again = seek(f, 0);
    EXPECT_EQ(STATUS_ERROR, again.status);
    EXPECT_TRUE(again.untouched());
}

TEST(SeekIdx1, NoIndexFails) {
    AviRecipe recipe = videoAudio(10, 1);
    recipe.idx1 = Idx1Mode::None;
    Opened f(build(recipe).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    const Seek s = seek(f, 0);
    EXPECT_EQ(STATUS_ERROR, s.status);
    EXPECT_TRUE(s.untouched());
    EXPECT_EQ(0, ZVAviPushIndexBuilt(f.handle));
}

TEST(SeekIdx1, AudioTimeFromTheSelectedStreamsByteRate) {
    struct Case {
        const char* name;
        uint32_t avgBytesPerSec;
        int32_t selected;
        uint64_t audioTime;
        uint64_t audioFrames;
    };
    // Key frame 750 has 750 chunks of 64 bytes = 48000 bytes before it.
    const Case cases[] = {
        {"16000 bytes/s: 3 s", 16000, 0, 3000000, 750},
        {"no byte rate: time unknown, frames still counted", 0, 0, 0, 750},
        {"no selection", 16000, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened f(build(videoAudio(1000, 750, 16, 64)).bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        f.core()->audioAvgBytesPerSec[0] = c.avgBytesPerSec;
        f.core()->selectAudioStream(c.selected);
        const Seek s = seek(f, 750 * 40000);
        ASSERT_EQ(STATUS_OK, s.status);
        EXPECT_EQ(750u, s.videoFrame);
        EXPECT_EQ(c.audioTime, s.audioTime);
        EXPECT_EQ(c.audioFrames, s.audioFrames);
    }
}

TEST(SeekIdx1, NoFrameDurationFailsWithoutOutputs) {
    Opened f(threeKeyFrames().bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    f.core()->aviHeader.microSecPerFrame = 0;
    const Seek s = seek(f, 10000000);
    EXPECT_EQ(STATUS_ERROR, s.status);
    EXPECT_TRUE(s.untouched());
}

TEST(SeekIdx1, SuccessResetsTheDemultiplexerFailureDoesNot) {
    Opened f(threeKeyFrames().bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    f.core()->demuxState = 8;
    f.core()->aviHeader.microSecPerFrame = 0;
    ASSERT_EQ(STATUS_ERROR, seek(f, 0).status);
    EXPECT_EQ(8, f.core()->demuxState);
    f.core()->aviHeader.microSecPerFrame = 40000;
    ASSERT_EQ(STATUS_OK, seek(f, 0).status);
    EXPECT_EQ(0, f.core()->demuxState);
}

// ---- OpenDML ----

// 25 frames per second in two RIFF forms of 250 frames, a key frame every
// 50 frames, each followed by a 64-byte PCM chunk. Each super-index entry
// lasts 10 s.
AviRecipe twoForms() { return openDmlFile(250, 2, 50, 16, 64); }

uint64_t pcmTimeUs(uint64_t chunks) { return chunks * 64 * 1000000 / 176400; }

TEST(SeekOpenDml, KeyFrameAtOrBeforeTheTime) {
    AviLayout l = build(twoForms());
    Opened f(l.bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    ASSERT_EQ(0, f.core()->useIdx1);
    struct Case {
        const char* name;
        uint64_t timeUs;
        uint32_t frame;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"9,999,999 us: last key of the first index", 9999999, 200},
        {"10 s: first frame of the second", 10000000, 250},
        // Entry 1, r = 5,000,000, U = 40,000: the search stops at entry 126.
        {"15 s: frame 350", 15000000, 350},
        // r in the last entry's span: the search runs through the index.
        {"19,990,000 us", 19990000, 450},
        {"19,999,999 us", 19999999, 450},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.core()->demuxState = 5;
        const Seek s = seek(f, c.timeUs);
        ASSERT_EQ(STATUS_OK, s.status);
        EXPECT_EQ(c.frame, s.videoFrame);
        EXPECT_EQ(l.chunkHeaderPos[2 * c.frame], s.position);
        EXPECT_EQ(c.frame, s.audioFrames);
        EXPECT_EQ(pcmTimeUs(c.frame), s.audioTime);
        EXPECT_EQ(0, f.core()->demuxState);
    }
}

TEST(SeekOpenDml, LongStandardIndexesAndACutOne) {
    struct Case {
        const char* name;
        bool cut;  // the file ends inside the last audio index
    };
    // The reader counts the entries of a cut index that are there.
    const Case cases[] = {{"whole", false}, {"cut after audio entry 300 of the second form", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two forms of 1000 frames: each index holds 1000 entries.
        AviLayout l = build(openDmlFile(1000, 2, 50, 16, 64));
        if (c.cut) truncate(l.bytes, l.ixHeaderPos[3] + 32 + 8 * 300);
        Opened f(l.bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        const uint64_t t = c.cut ? 44000000 : 79990000;  // frames 1100 and 1999
        const uint32_t frame = c.cut ? 1100 : 1950;
        const Seek s = seek(f, t);
        ASSERT_EQ(STATUS_OK, s.status);
        EXPECT_EQ(frame, s.videoFrame);
        EXPECT_EQ(l.chunkHeaderPos[2 * frame], s.position);
        EXPECT_EQ(frame, s.audioFrames);
        EXPECT_EQ(pcmTimeUs(frame), s.audioTime);
    }
}

// Bytes in memory read through a file-operations table whose nth read
// from the moment it is armed fails.
struct FailingSource {
    Bytes bytes;
    uint32_t failAt = 0;  // 0: never
    uint32_t reads = 0;
    static ZVStatus read(void* h, uint64_t pos, void* buf, uint32_t size, uint32_t* got) {
        FailingSource* s = static_cast<FailingSource*>(h);
        *got = 0;
        if (s->failAt != 0 && ++s->reads == s->failAt) return STATUS_ERROR;
        if (pos >= s->bytes.size()) return STATUS_END;
        const uint64_t n = s->bytes.size() - pos;
        *got = static_cast<uint32_t>(n < size ? n : size);
        memcpy(buf, s->bytes.data() + pos, *got);
        return STATUS_OK;
    }
    static ZVStatus size(void* h, uint64_t* out) {
        *out = static_cast<FailingSource*>(h)->bytes.size();
        return STATUS_OK;
    }
};

TEST(SeekOpenDml, AFailingReadNeverGivesAWrongKeyFrame) {
    AviLayout l = build(openDmlFile(1000, 2, 50, 16, 64));
    int succeeded = 0;
    for (uint32_t nth = 1; nth <= 40; ++nth) {
        SCOPED_TRACE(nth);
        FailingSource source;
        source.bytes = l.bytes;
        ZVaviCore core(1);
        core.parseStream = new ZVfileStream();
        ZVFileOps ops{&FailingSource::read, &FailingSource::size, nullptr};
        ASSERT_EQ(STATUS_OK, core.parseStream->OpenWithOps(&source, 4096, 2, ops));
        ASSERT_EQ(STATUS_OK, core.init());
        source.failAt = nth;
        Seek s;
        s.status = core.seekMovi(79990000, &s.position, &s.audioTime, &s.audioFrames, &s.videoFrame);
        if (s.status != STATUS_OK) {
            EXPECT_TRUE(s.untouched());
            continue;
        }
        ++succeeded;
        EXPECT_EQ(1950u, s.videoFrame);
        EXPECT_EQ(l.chunkHeaderPos[2 * 1950], s.position);
        // The audio count may fail as a whole, which leaves it at 0.
        if (s.audioFrames != 0) {
            EXPECT_EQ(1950u, s.audioFrames);
            EXPECT_EQ(pcmTimeUs(1950), s.audioTime);
        }
    }
    EXPECT_GT(succeeded, 0);
}

TEST(SeekOpenDml, TimesAtOrPastTheIndexedDurationFail) {
    Opened f(build(twoForms()).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    for (uint64_t t : {uint64_t{20000000}, uint64_t{20000001}, UINT64_MAX}) {
        SCOPED_TRACE(t);
        f.core()->demuxState = 5;
        const Seek s = seek(f, t);
        EXPECT_EQ(STATUS_ERROR, s.status);
        EXPECT_TRUE(s.untouched());
        EXPECT_EQ(5, f.core()->demuxState);
    }
}

TEST(SeekOpenDml, KeyFramesOfTheSecondFormChanged) {
    struct Case {
        const char* name;
        void (*change)(std::vector<MoviChunk>& form);  // chunk 2n is local frame n
        uint64_t timeUs;
        bool found;
        uint32_t frame;
    };
    const Case cases[] = {
        // No key frame at or before r = 0: the first one after it.
        {"first key frame after the time", [](std::vector<MoviChunk>& c) { c[0].idx1Flags = 0; },
         10000000, true, 300},
        // r = 5,000,000 is local frame 125; the latest key frame read (100)
        // is empty, so the search goes on to the next one.
        {"empty key frame does not end the search",
         [](std::vector<MoviChunk>& c) { c[200].payload.clear(); }, 15000000, true, 400},
        {"no key frame at all",
         [](std::vector<MoviChunk>& c) {
             for (MoviChunk& m : c) m.idx1Flags = 0;
         },
         15000000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviRecipe recipe = twoForms();
        c.change(recipe.avixChunks[0]);
        AviLayout l = build(recipe);
        Opened f(l.bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        const Seek s = seek(f, c.timeUs);
        if (!c.found) {
            EXPECT_EQ(STATUS_ERROR, s.status);
            EXPECT_TRUE(s.untouched());
            // The first form is unchanged.
            EXPECT_EQ(STATUS_OK, seek(f, 5000000).status);
            continue;
        }
        ASSERT_EQ(STATUS_OK, s.status);
        EXPECT_EQ(c.frame, s.videoFrame);
        EXPECT_EQ(l.chunkHeaderPos[2 * c.frame], s.position);
    }
}

TEST(SeekOpenDml, NoAudioCountedWithoutAnAudioIndex) {
    struct Case {
        const char* name;
        bool audioStream;
    };
    // Without an audio super index the video index is not taken for one.
    const Case cases[] = {{"video only", false}, {"audio stream without indx", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviRecipe recipe = c.audioStream ? twoForms() : videoOnly(250, 50, 16);
        if (!c.audioStream) {
            recipe.openDml = true;
            recipe.avixChunks.push_back(videoOnly(500, 50, 16).chunks);
            recipe.avixChunks[0].erase(recipe.avixChunks[0].begin(), recipe.avixChunks[0].begin() + 250);
        }
        AviLayout l = build(recipe);
        if (c.audioStream) overwrite(l.bytes, l.indxHeaderPos[1], fourccBytes("JUNK"));
        Opened f(l.bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        ASSERT_EQ(1u, f.core()->odmlIndexCount);
        ASSERT_EQ(c.audioStream ? 0 : -1, f.core()->selectedAudioStream());
        const Seek s = seek(f, 15000000);
        ASSERT_EQ(STATUS_OK, s.status);
        EXPECT_EQ(350u, s.videoFrame);
        EXPECT_EQ(0u, s.audioFrames);
        EXPECT_EQ(0u, s.audioTime);
    }
}

TEST(SeekOpenDml, DurationsTooLongFor64BitsSaturate) {
    // dwRate 1 and dwScale 4,000,000,000 stay as they are (rate below
    // 65536): 2^32 - 1 ticks are about 1.7e22 us. Wrapped, the first entry
    // would seem short and a time inside it would be looked for later.
    AviRecipe recipe = twoForms();
    StreamHeader h = videoHeader(500, 1, 4000000000u);
    recipe.streams[0].strhChunk = strh(h);
    AviLayout l = build(recipe);
    // The first super-index entry's dwDuration: the last 4 bytes of its
    // 16-byte record after the 32-byte header.
    overwrite(l.bytes, l.indxHeaderPos[0] + 8 + 24 + 12, u32le(0xFFFFFFFFu));
    Opened f(l.bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    uint32_t rate = 0, scale = 0;
    ASSERT_EQ(STATUS_OK, f.core()->getVideoTiming(&rate, &scale));
    ASSERT_EQ(1u, rate);
    ASSERT_EQ(4000000000u, scale);
    const Seek s = seek(f, uint64_t{1} << 63);
    ASSERT_EQ(STATUS_OK, s.status);
    // Entry 0 saturates at 2^64 - 1 us: r = 2^63 is half-way, frame 125,
    // whose key frame is 100.
    EXPECT_EQ(100u, s.videoFrame);
}

TEST(SeekOpenDml, UnreadableEarlierIndex) {
    struct Case {
        const char* name;
        size_t ix;  // ixHeaderPos: ix00 and ix01 of the first form, then of the second
        uint64_t audioFrames;
        uint64_t audioTime;
    };
    const Case cases[] = {
        // A video tick is one frame: the super-index duration stands in.
        {"video index", 0, 350, pcmTimeUs(350)},
        // The audio before the position cannot be known: reported as 0.
        {"audio index", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviLayout l = build(twoForms());
        overwrite(l.bytes, l.ixHeaderPos[c.ix], fourccBytes("JUNK"));
        Opened f(l.bytes);
        ASSERT_EQ(STATUS_OK, f.status);
        const Seek s = seek(f, 15000000);
        ASSERT_EQ(STATUS_OK, s.status);
        EXPECT_EQ(350u, s.videoFrame);
        EXPECT_EQ(c.audioFrames, s.audioFrames);
        EXPECT_EQ(c.audioTime, s.audioTime);
    }
    AviLayout l = build(twoForms());
    overwrite(l.bytes, l.ixHeaderPos[1], fourccBytes("JUNK"));
    Opened f(l.bytes);
    uint64_t frames = 7, time = 7;
    EXPECT_EQ(STATUS_ERROR, f.core()->indxCountAudioFrames(l.chunkHeaderPos[700], &frames, &time));
    EXPECT_EQ(7u, frames);
    EXPECT_EQ(7u, time);
}

TEST(SeekOpenDml, TemporaryReaderCannotBeCreated) {
    Opened f(build(twoForms()).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    const int64_t live = ZVTestLiveAllocations();
    ZVTestFailAllocation(1, 0);
    const Seek s = seek(f, 15000000);
    ZVTestFailAllocation(0, 0);
    EXPECT_EQ(STATUS_ERROR, s.status);
    EXPECT_TRUE(s.untouched());
    EXPECT_EQ(live, ZVTestLiveAllocations());
    // The audio count's own reader failing leaves the audio outputs at 0.
    ZVTestFailAllocation(2, 0);
    const Seek t = seek(f, 15000000);
    ZVTestFailAllocation(0, 0);
    ASSERT_EQ(STATUS_OK, t.status);
    EXPECT_EQ(350u, t.videoFrame);
    EXPECT_EQ(0u, t.audioFrames);
    EXPECT_EQ(live, ZVTestLiveAllocations());
}

TEST(SeekOpenDml, NoUsableVideoTimingFails) {
    Opened f(build(twoForms()).bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    // Without the video stream getVideoTiming fails.
    ZVAviStream* video = f.core()->videoStream;
    f.core()->videoStream = nullptr;
    const Seek s = seek(f, 0);
    f.core()->videoStream = video;
    EXPECT_EQ(STATUS_ERROR, s.status);
    EXPECT_TRUE(s.untouched());
}

// Video, then audio 01wb of 64 bytes (176400 bytes/s) and 02wb of 32 bytes
// (8000 bytes/s) after every frame, in two forms of 250 frames.
AviRecipe twoAudioForms() {
    AviRecipe recipe = twoForms();
    AudioFormat af;
    af.avgBytesPerSec = 8000;
    af.samplesPerSec = 8000;
    af.channels = 1;
    af.blockAlign = 1;
    af.bitsPerSample = 8;
    recipe.streams.push_back({strh(audioHeader(500 * 32, 8000, 1)), strfAudio(af), {}});
    recipe.mainHeader.streams = 3;
    auto addSecond = [](std::vector<MoviChunk>& chunks) {
        std::vector<MoviChunk> out;
        for (const MoviChunk& c : chunks) {
            out.push_back(c);
            if (c.id == "01wb") out.push_back({"02wb", pattern(32), kIdx1KeyFrame});
        }
        chunks = out;
    };
    addSecond(recipe.chunks);
    addSecond(recipe.avixChunks[0]);
    return recipe;
}

TEST(SeekOpenDml, CountsTheSelectedAudioStream) {
    AviLayout l = build(twoAudioForms());
    Opened f(l.bytes);
    ASSERT_EQ(STATUS_OK, f.status);
    ASSERT_EQ(2u, f.core()->audioStreamCount);
    struct Case {
        int32_t selected;
        uint64_t audioTime;
    };
    const Case cases[] = {{0, pcmTimeUs(350)}, {1, 350ull * 32 * 1000000 / 8000}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        f.core()->selectAudioStream(c.selected);
        const Seek s = seek(f, 15000000);
        ASSERT_EQ(STATUS_OK, s.status);
        EXPECT_EQ(l.chunkHeaderPos[3 * 350], s.position);
        EXPECT_EQ(c.selected < 0 ? 0u : 350u, s.audioFrames);
        EXPECT_EQ(c.audioTime, s.audioTime);
    }
}

// One VBR stream (nBlockAlign 1152) whose chunks hold two frames each.
AviRecipe vbrForms(bool openDml, uint32_t rate) {
    AviRecipe recipe = openDml ? openDmlFile(250, 2, 50, 16, 2304) : videoAudio(500, 50, 16, 2304);
    StreamHeader h = audioHeader(1000);
    h.scale = 1152;
    h.rate = rate;
    AudioFormat af;
    af.formatTag = 0x55;
    af.samplesPerSec = 48000;
    af.avgBytesPerSec = 16000;
    af.blockAlign = 1152;
    af.bitsPerSample = 0;
    recipe.streams[1] = {strh(h), strfAudio(af), {}};
    return recipe;
}

// A VBR stream's time is its frames' (dwScale / dwRate each), whatever its
// byte rate says: here 2304-byte chunks at a claimed 16000 bytes/s would
// give 50.4 s for the 16.8 s of 700 frames.
TEST(SeekBothModes, VbrTimeIsTheFramesTime) {
    struct Case {
        const char* name;
        uint32_t byteRate;  // audioAvgBytesPerSec as the walk keeps it
        uint32_t rate;      // dwRate
        uint64_t audioTime;
    } cases[] = {
        {"byte rate that does not match", 16000, 48000, 700ull * 24000},
        {"no byte rate (ffmpeg's VBR MP3)", 0, 48000, 700ull * 24000},
        {"no dwRate: no time", 16000, 0, 0},
    };
    for (bool openDml : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(openDml ? "OpenDML" : "idx1");
            SCOPED_TRACE(c.name);
            Opened f(build(vbrForms(openDml, c.rate)).bytes);
            ASSERT_EQ(STATUS_OK, f.status);
            ASSERT_EQ(openDml ? 0 : 1, f.core()->useIdx1);
            f.core()->audioAvgBytesPerSec[0] = c.byteRate;
            ASSERT_EQ(1, f.core()->isAudioVBR());
            const Seek s = seek(f, 15000000);
            ASSERT_EQ(STATUS_OK, s.status);
            EXPECT_EQ(350u, s.videoFrame);
            EXPECT_EQ(700u, s.audioFrames);
            EXPECT_EQ(c.audioTime, s.audioTime);
        }
    }
}

}  // namespace
