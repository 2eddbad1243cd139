// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The raw-file "idx1" key-frame cursor, driven over memory handles. Every call
// goes through a fixture that moves the host's position somewhere new first
// and checks that a call ending in STATUS_OK or STATUS_END put it back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

const uint32_t kLead = 37;  // bytes before the first entry
const ZVStatus kPlatformFailure = 0x5A5Au;

struct Step {
    ZVStatus status;
    uint32_t offset;
    uint32_t endOffset;
    uint32_t frame;
};

Idx1Entry video(uint32_t offset, bool key, uint32_t size = 100) {
    return Idx1Entry{"00dc", key ? kIdx1KeyFrame : 0u, offset, size};
}

// Entry k is video at 1000 + 16k, a key frame when k is a multiple of keyEvery.
std::vector<Idx1Entry> videoEntries(uint32_t count, uint32_t keyEvery) {
    std::vector<Idx1Entry> e;
    for (uint32_t k = 0; k < count; ++k) e.push_back(video(1000 + 16 * k, k % keyEvery == 0));
    return e;
}
uint32_t offsetOf(uint32_t k) { return 1000 + 16 * k; }

// A host file that holds kLead bytes and then the index up to its end.
class Cursor {
public:
    explicit Cursor(const std::vector<Idx1Entry>& entries)
        : mem(cat({pattern(kLead, 0xA0), idx1Payload(entries)})), cursor(nullptr) {
        EXPECT_EQ(STATUS_OK, ZVAviIndexOpen(mem.get(), kLead, &cursor));
    }
    ~Cursor() {
        if (cursor != nullptr) ZVAviIndexClose(cursor);
    }

    // Makes the nth platform call of that kind inside the next cursor call fail.
    void failInNextCall(ZVFileCall call, uint32_t nth, ZVStatus status) {
        pendingCall = call;
        pendingNth = nth;
        pendingStatus = status;
    }

    ZVStatus seek(uint32_t offset) {
        return run([&] { return ZVAviIndexSeek(cursor, offset); });
    }
    Step next(uint32_t lastKey) { return step(ZVAviIndexNextIFrame, lastKey); }
    Step prev(uint32_t lastKey) { return step(ZVAviIndexPrevIFrame, lastKey); }

    uint32_t reads() const { return ZVTestFileCallCount(mem.get(), ZV_FILE_CALL_READ); }

private:
    template <typename Call>
    ZVStatus run(Call call) {
        hostPos = (hostPos * 7 + 13) % (mem.bytes().size() + 100);
        EXPECT_EQ(STATUS_OK, ZVSeekFile(mem.get(), hostPos, 0));
        if (pendingNth != 0) ZVTestFailFileCall(mem.get(), pendingCall, pendingNth, pendingStatus);
        const ZVStatus status = call();
        if (pendingNth != 0) ZVTestFailFileCall(mem.get(), pendingCall, 0, 0);
        pendingNth = 0;
        if (status == STATUS_OK || status == STATUS_END) {
            uint64_t pos = 0;
            EXPECT_EQ(STATUS_OK, ZVGetCurrentPositionOfFile(mem.get(), &pos));
            EXPECT_EQ(hostPos, pos) << "the host's file position moved";
        }
        return status;
    }
    template <typename Fn>
    Step step(Fn fn, uint32_t lastKey) {
        Step s{0, 0xEEEEEEEEu, 0xEEEEEEEEu, lastKey};
        s.status = run([&] { return fn(cursor, &s.offset, &s.endOffset, &s.frame); });
        return s;
    }

    MemoryFile mem;
    AviIndexCursor* cursor;
    uint64_t hostPos = 5;
    ZVFileCall pendingCall = ZV_FILE_CALL_READ;
    uint32_t pendingNth = 0;
    ZVStatus pendingStatus = 0;
};

void expectKey(const Step& s, uint32_t offset, uint32_t frame) {
    EXPECT_EQ(STATUS_OK, s.status);
    EXPECT_EQ(offset, s.offset);
    EXPECT_EQ(frame, s.frame);
}

}  // namespace

TEST(RawIndexOpen, AllocationFailureGivesANullCursor) {
    MemoryFile mem(idx1Payload({video(100, true)}));
    AviIndexCursor* cursor = reinterpret_cast<AviIndexCursor*>(&mem);
    ZVTestFailAllocation(1, 0);
    EXPECT_EQ(STATUS_ERROR, ZVAviIndexOpen(mem.get(), 0, &cursor));
    ZVTestFailAllocation(0, 0);
    EXPECT_EQ(nullptr, cursor);
}

TEST(RawIndexOpen, StepsBeforeAnySeekEndWithoutReading) {
    Cursor c({video(100, true)});
    EXPECT_EQ(STATUS_END, c.next(0).status);
    EXPECT_EQ(STATUS_END, c.prev(0).status);
    EXPECT_EQ(0u, c.reads());
    ASSERT_EQ(STATUS_OK, c.seek(0));
    expectKey(c.next(0), 100, 0);
}

// The seek lands on the entry itself: both directions start there.
TEST(RawIndexSeek, LandsOnTheFirstVideoEntryAtOrBeyondTheOffset) {
    struct Row {
        const char* name;
        uint32_t offset;
        ZVStatus status;
        uint32_t landOffset;
        uint32_t landFrame;
    };
    const Row rows[] = {
        {"before the first", 0, STATUS_OK, 100, 0},
        {"exactly the first", 100, STATUS_OK, 100, 0},
        {"between entries", 150, STATUS_OK, 200, 1},
        {"exactly the last", 300, STATUS_OK, 300, 2},
        {"past the last", 301, STATUS_END, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Cursor c({video(100, true), video(200, true), video(300, true)});
        ASSERT_EQ(r.status, c.seek(r.offset));
        if (r.status != STATUS_OK) continue;
        expectKey(c.next(0), r.landOffset, r.landFrame);
        ASSERT_EQ(STATUS_OK, c.seek(r.offset));
        expectKey(c.prev(0), r.landOffset, r.landFrame);
    }
}

// Only "00dc" and "00db" count; a key frame of size 0 is passed over but
// keeps its frame number. endOffset is a 32-bit sum.
TEST(RawIndexStep, OnlyStream00VideoEntriesAreCountedAndReturned) {
    const std::vector<Idx1Entry> entries = {
        {"01dc", kIdx1KeyFrame, 50, 10},  {"00wb", kIdx1KeyFrame, 60, 10},
        {"00dc", kIdx1KeyFrame, 100, 10},  // frame 0
        {"01wb", kIdx1KeyFrame, 110, 10}, {"00db", kIdx1KeyFrame, 200, 0},  // frame 1, empty
        {"10dc", kIdx1KeyFrame, 210, 10}, {"00pc", kIdx1KeyFrame, 220, 10},
        {"00DC", kIdx1KeyFrame, 230, 10}, {"00db", kIdx1KeyFrame, 300, 10},  // frame 2
        {"00dc", 0, 400, 10},                                                // frame 3
        {"00dc", kIdx1KeyFrame, 0xFFFFFFF0u, 0x20},                          // frame 4
    };
    Cursor c(entries);
    ASSERT_EQ(STATUS_OK, c.seek(55));  // lands on 100, not on the 00wb at 60
    const struct {
        uint32_t offset, endOffset, frame;
    } keys[] = {{100, 110, 0}, {300, 310, 2}, {0xFFFFFFF0u, 0x10, 4}};
    for (const auto& k : keys) {
        const Step s = c.next(0);
        expectKey(s, k.offset, k.frame);
        EXPECT_EQ(k.endOffset, s.endOffset);
    }
    EXPECT_EQ(STATUS_END, c.next(0).status);

    ASSERT_EQ(STATUS_OK, c.seek(0xFFFFFFF0u));
    expectKey(c.prev(0), 0xFFFFFFF0u, 4);
    expectKey(c.prev(0), 300, 2);
    expectKey(c.prev(0), 100, 0);
    EXPECT_EQ(STATUS_END, c.prev(0).status);
}

TEST(RawIndexStep, KeyFramesWithin12FramesOfTheLastAreSkipped) {
    std::vector<Idx1Entry> entries;
    for (uint32_t k = 0; k <= 30; ++k) entries.push_back(video(offsetOf(k), k == 0 || k == 5 || k == 13 || k == 30));
    Cursor c(entries);

    ASSERT_EQ(STATUS_OK, c.seek(0));
    expectKey(c.next(0), offsetOf(0), 0);
    expectKey(c.next(0), offsetOf(5), 5);
    expectKey(c.next(5), offsetOf(30), 30);  // 13 - 5 = 8
    EXPECT_EQ(STATUS_END, c.next(30).status);

    ASSERT_EQ(STATUS_OK, c.seek(offsetOf(30)));
    expectKey(c.prev(0), offsetOf(30), 30);
    expectKey(c.prev(30), offsetOf(13), 13);
    expectKey(c.prev(13), offsetOf(0), 0);  // 13 - 5 = 8 skips 5; 13 - 0 = 13 passes
    EXPECT_EQ(STATUS_END, c.prev(0).status);
}

TEST(RawIndexBlocks, FullBlockEndingTheFile) {
    Cursor c(videoEntries(2048, 1));
    // The second block read gets no bytes.
    EXPECT_EQ(STATUS_END, c.seek(offsetOf(2048)));
    EXPECT_EQ(2u, c.reads());
    // The emptied buffer does not hide the index: stepping back reads the block again.
    expectKey(c.prev(0), offsetOf(2047), 2047);
    EXPECT_EQ(3u, c.reads());
    EXPECT_EQ(STATUS_END, c.next(0).status);
}

TEST(RawIndexBlocks, WalkOverThreeBlocks) {
    // Blocks: entries 0-2047, 2048-4095, 4096-4999 (904 entries).
    Cursor c(videoEntries(5000, 10));
    ASSERT_EQ(STATUS_OK, c.seek(offsetOf(3000)));
    EXPECT_EQ(2u, c.reads());
    for (uint32_t k = 3000; k >= 2050; k -= 10) expectKey(c.prev(0), offsetOf(k), k);
    EXPECT_EQ(2u, c.reads());
    expectKey(c.prev(0), offsetOf(2040), 2040);  // reads the first block
    EXPECT_EQ(3u, c.reads());
    for (uint32_t k = 2030; k + 10 > 0; k -= 10) expectKey(c.prev(0), offsetOf(k), k);
    EXPECT_EQ(STATUS_END, c.prev(0).status);  // nothing before the first block: no read
    EXPECT_EQ(3u, c.reads());
    // The first block is still there for fast forward.
    expectKey(c.next(0), offsetOf(10), 10);
    EXPECT_EQ(3u, c.reads());

    // The short last block leads back into the second one.
    ASSERT_EQ(STATUS_OK, c.seek(offsetOf(4500)));
    const uint32_t afterSeek = c.reads();
    EXPECT_EQ(3u + 4u, afterSeek);  // two full blocks, then 904 entries and the end
    for (uint32_t k = 4500; k >= 4100; k -= 10) expectKey(c.prev(0), offsetOf(k), k);
    EXPECT_EQ(afterSeek, c.reads());
    expectKey(c.prev(0), offsetOf(4090), 4090);
    EXPECT_EQ(afterSeek + 1, c.reads());

    // Forward over every block edge to the end of the index.
    ASSERT_EQ(STATUS_OK, c.seek(0));
    for (uint32_t k = 0; k < 5000; k += 10) expectKey(c.next(0), offsetOf(k), k);
    EXPECT_EQ(STATUS_END, c.next(0).status);
}

// A change of direction passes over the key frame last returned and keeps
// every frame number equal to the count of video entries before it.
TEST(RawIndexTurns, StepsAfterATurnMoveAwayFromTheLastKeyFrame) {
    const Idx1Entry audio{"01wb", kIdx1KeyFrame, 0, 10};
    auto at = [&](uint32_t offset) {
        Idx1Entry a = audio;
        a.offset = offset;
        return a;
    };
    // Video frames 0..3 at 100..400, each key frame followed by an audio entry
    // except frame 0.
    Cursor c({video(100, true), video(200, true), at(250), video(300, true), at(350), video(400, true),
              at(450)});
    ASSERT_EQ(STATUS_OK, c.seek(0));
    const struct {
        bool forward;
        ZVStatus status;
        uint32_t offset, frame;
    } steps[] = {
        {true, STATUS_OK, 100, 0},  {true, STATUS_OK, 200, 1},   {false, STATUS_OK, 100, 0},
        {true, STATUS_OK, 200, 1},  {true, STATUS_OK, 300, 2},   {false, STATUS_OK, 200, 1},
        {false, STATUS_OK, 100, 0}, {false, STATUS_END, 0, 0},   {true, STATUS_OK, 200, 1},
        {true, STATUS_OK, 300, 2},  {true, STATUS_OK, 400, 3},   {true, STATUS_END, 0, 0},
        {false, STATUS_OK, 300, 2}, {true, STATUS_OK, 400, 3},   {false, STATUS_OK, 300, 2},
    };
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        const Step got = s.forward ? c.next(0) : c.prev(0);
        if (s.status == STATUS_OK) {
            expectKey(got, s.offset, s.frame);
        } else {
            EXPECT_EQ(s.status, got.status);
        }
    }
}

// After a forward step ends, a backward step with the same last frame does
// not return the close key frame that lies beyond it.
TEST(RawIndexTurns, NoKeyFrameBeyondTheLastOneAfterAnEnd) {
    std::vector<Idx1Entry> entries;
    for (uint32_t k = 0; k <= 106; ++k) entries.push_back(video(offsetOf(k), k == 0 || k == 100 || k == 105));
    Cursor c(entries);
    ASSERT_EQ(STATUS_OK, c.seek(0));
    expectKey(c.next(0), offsetOf(0), 0);
    expectKey(c.next(0), offsetOf(100), 100);
    EXPECT_EQ(STATUS_END, c.next(100).status);  // 105 is too close
    expectKey(c.prev(100), offsetOf(0), 0);
}

TEST(RawIndexTurns, TurnsAtABlockEdge) {
    Cursor c(videoEntries(4100, 1));
    ASSERT_EQ(STATUS_OK, c.seek(offsetOf(2048)));
    const uint32_t r = c.reads();
    expectKey(c.next(0), offsetOf(2048), 2048);
    expectKey(c.prev(0), offsetOf(2047), 2047);
    EXPECT_EQ(r + 1, c.reads());
    expectKey(c.next(0), offsetOf(2048), 2048);
    EXPECT_EQ(r + 2, c.reads());
    expectKey(c.next(0), offsetOf(2049), 2049);
    expectKey(c.prev(0), offsetOf(2048), 2048);
    expectKey(c.prev(0), offsetOf(2047), 2047);
    expectKey(c.prev(0), offsetOf(2046), 2046);
    expectKey(c.next(0), offsetOf(2047), 2047);
    expectKey(c.next(0), offsetOf(2048), 2048);
}

// Random seeks and steps in both directions over indexes of mixed entries,
// against a model that knows nothing of blocks: the answer is the first
// qualifying key frame from the last one returned (or from the seek point),
// with its true frame number.
TEST(RawIndexTurns, RandomWalksMatchAModel) {
    for (uint32_t count : {300u, 4096u, 5000u}) {
        SCOPED_TRACE("entries " + std::to_string(count));
        std::mt19937 rng(count);
        std::vector<Idx1Entry> entries;
        std::vector<int64_t> frameOf;
        int64_t videoSoFar = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t kind = rng() % 20;
            const uint32_t offset = 500 + 20 * k;
            if (kind < 7) {
                entries.push_back(video(offset, kind < 5, kind == 4 ? 0 : 100 + k));
                frameOf.push_back(videoSoFar++);
            } else if (kind < 12) {
                entries.push_back({kind < 9 ? "00db" : "00dc", 0, offset, 50});
                frameOf.push_back(videoSoFar++);
            } else {
                entries.push_back({kind < 16 ? "01wb" : "02dc", kIdx1KeyFrame, offset, 50});
                frameOf.push_back(-1);
            }
        }
        Cursor c(entries);

        // Model state: where the next forward and backward searches start.
        const int64_t total = count;
        int64_t fwd = 0, bwd = -1;
        bool haveLast = false;
        uint32_t lastFrame = 0, received = 0;
        auto qualifies = [&](int64_t g, uint32_t lastKey, bool forward) {
            const Idx1Entry& e = entries[g];
            if (frameOf[g] < 0 || (e.flags & kIdx1KeyFrame) == 0 || e.size == 0) return false;
            const uint32_t f = static_cast<uint32_t>(frameOf[g]);
            if (haveLast && (forward ? f <= lastFrame : f >= lastFrame)) return false;
            return lastKey == 0 || (forward ? f - lastKey : lastKey - f) > 12;
        };

        for (int op = 0; op < 3000; ++op) {
            SCOPED_TRACE("op " + std::to_string(op));
            const uint32_t what = op == 0 ? 0 : rng() % 20;
            if (what < 2) {
                const uint32_t target = rng() % (500 + 20 * count + 40);
                int64_t land = 0;
                while (land < total && (frameOf[land] < 0 || entries[land].offset < target)) ++land;
                const ZVStatus want = land < total ? STATUS_OK : STATUS_END;
                ASSERT_EQ(want, c.seek(target));
                fwd = land;
                bwd = land < total ? land : total - 1;
                haveLast = false;
                continue;
            }
            const bool forward = what < 11;
            const uint32_t pick = rng() % 4;
            const uint32_t lastKey = pick < 2 ? received : pick == 2 ? 0 : rng() % 400;
            int64_t found = -1;
            if (forward) {
                for (int64_t g = fwd; g < total && found < 0; ++g) if (qualifies(g, lastKey, true)) found = g;
            } else {
                for (int64_t g = bwd; g >= 0 && found < 0; --g) if (qualifies(g, lastKey, false)) found = g;
            }
            const Step s = forward ? c.next(lastKey) : c.prev(lastKey);
            if (found < 0) {
                ASSERT_EQ(STATUS_END, s.status) << (forward ? "next" : "prev");
                fwd = forward ? total : 0;
                bwd = forward ? total - 1 : -1;
                continue;
            }
            ASSERT_EQ(STATUS_OK, s.status) << (forward ? "next" : "prev");
            ASSERT_EQ(entries[found].offset, s.offset);
            ASSERT_EQ(entries[found].offset + entries[found].size, s.endOffset);
            ASSERT_EQ(frameOf[found], s.frame);
            fwd = found + 1;
            bwd = found - 1;
            haveLast = true;
            lastFrame = received = s.frame;
        }
    }
}

TEST(RawIndexFailures, PlatformStatusesPassThroughUnchanged) {
    // 5000 entries, key every 10. Entry 2041 is not a key frame: stepping
    // from it in either direction crosses a block edge.
    struct Row {
        const char* name;
        uint32_t seekTo;   // entry seeked to first; beyond 5000 = no set-up
        char op;           // 's' seek to entry 3000, 'n' next, 'p' prev
        ZVFileCall call;
        uint32_t nth;
        bool outputsWritten;
    };
    const Row rows[] = {
        {"seek: position query", 9999, 's', ZV_FILE_CALL_GETPOS, 1, false},
        {"seek: move to the first entry", 9999, 's', ZV_FILE_CALL_SEEK, 1, false},
        {"seek: second block", 9999, 's', ZV_FILE_CALL_READ, 2, false},
        {"seek: restoring the position", 9999, 's', ZV_FILE_CALL_SEEK, 2, false},
        {"next: position query", 2041, 'n', ZV_FILE_CALL_GETPOS, 1, false},
        {"next: move to the next block", 2041, 'n', ZV_FILE_CALL_SEEK, 1, false},
        {"next: next block", 2041, 'n', ZV_FILE_CALL_READ, 1, false},
        {"next: restoring the position", 2041, 'n', ZV_FILE_CALL_SEEK, 2, true},
        {"next: restoring without block reads", 2040, 'n', ZV_FILE_CALL_SEEK, 1, true},
        {"prev: position query", 2049, 'p', ZV_FILE_CALL_GETPOS, 1, false},
        {"prev: move to the previous block", 2049, 'p', ZV_FILE_CALL_SEEK, 1, false},
        {"prev: previous block", 2049, 'p', ZV_FILE_CALL_READ, 1, false},
        {"prev: restoring the position", 2049, 'p', ZV_FILE_CALL_SEEK, 2, true},
    };
    for (const Row& r : rows) {
        for (ZVStatus status : {kPlatformFailure, STATUS_ERROR}) {
            SCOPED_TRACE(std::string(r.name) + " status " + std::to_string(status));
            Cursor c(videoEntries(5000, 10));
            if (r.seekTo < 5000) {
                ASSERT_EQ(STATUS_OK, c.seek(offsetOf(r.seekTo)));
            }
            c.failInNextCall(r.call, r.nth, status);
            if (r.op == 's') {
                EXPECT_EQ(status, c.seek(offsetOf(3000)));
            } else {
                const Step s = r.op == 'n' ? c.next(0) : c.prev(0);
                EXPECT_EQ(status, s.status);
                if (r.outputsWritten) {
                    const uint32_t k = r.op == 'n' ? (r.seekTo + 9) / 10 * 10 : r.seekTo / 10 * 10;
                    EXPECT_EQ(offsetOf(k), s.offset);
                    EXPECT_EQ(k, s.frame);
                } else {
                    EXPECT_EQ(0xEEEEEEEEu, s.offset);
                    EXPECT_EQ(0u, s.frame);
                }
            }
            // A new seek makes the cursor whole again.
            ASSERT_EQ(STATUS_OK, c.seek(offsetOf(2041)));
            expectKey(c.next(0), offsetOf(2050), 2050);
            ASSERT_EQ(STATUS_OK, c.seek(offsetOf(2041)));
            expectKey(c.prev(0), offsetOf(2040), 2040);
        }
    }
}

TEST(RawIndexBlocks, ForwardReadsEndAtFourGigabytes) {
    // A sparse file past 4 GiB, the index's second block running across the
    // 4 GiB mark. The cursor's positions are 32-bit: reading on there would
    // wrap nextReadPos back to the file's start, where a key-frame entry
    // lies at the wrapped position.
    const uint64_t kFourGiB = 0x100000000ull;
    const uint32_t first = static_cast<uint32_t>(kFourGiB - 32768 - 160);
    const uint32_t wrapped = static_cast<uint32_t>(first + 2 * 32768);
    std::string path = writeTempFile({}, ".big");
    ASSERT_FALSE(path.empty());
    const Bytes block1 = idx1Payload(std::vector<Idx1Entry>(2048, video(1000, false)));
    const Bytes block2 = idx1Payload(std::vector<Idx1Entry>(10, video(2000, false)));
    const Bytes bogus = idx1Payload({video(0xBAD, true)});
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    auto put = [fd](const Bytes& b, uint64_t at) {
        return ::pwrite(fd, b.data(), b.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(b.size());
    };
    const bool written = put(bogus, wrapped) && put(block1, first) && put(block2, first + 32768u) &&
                         ::ftruncate(fd, static_cast<off_t>(kFourGiB + 65536)) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        GTEST_SKIP() << "the temporary file system takes no 4 GiB sparse file";
    }

    _ZVfile* f = nullptr;
    ASSERT_EQ(STATUS_OK, ZVOpenFile(path.c_str(), &f));
    AviIndexCursor* c = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviIndexOpen(f, first, &c));
    ASSERT_EQ(STATUS_OK, ZVAviIndexSeek(c, 0));
    uint32_t offset = 0, endOffset = 0, frame = 0;
    EXPECT_EQ(STATUS_END, ZVAviIndexNextIFrame(c, &offset, &endOffset, &frame));
    EXPECT_EQ(STATUS_END, ZVAviIndexSeek(c, 3000));
    ZVAviIndexClose(c);
    ZVCloseFile(f);
    ::unlink(path.c_str());
}
