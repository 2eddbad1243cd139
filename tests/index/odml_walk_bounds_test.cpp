// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// OpenDML walks over an index whose wLongsPerEntry is 0: every entry reads
// the first record again. Over a source that cannot tell its size (a server
// that sends no length) the reader keeps nEntriesInUse as the file gives
// it, and walking 2^31 copies took minutes; the copies count without being
// read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ZVaviCore.h"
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
    EXPECT_LT(t[0].position, t[1].position);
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

// The file with the stride of the first ix chunk of `indexed` set to the
// largest (0xFFFF longs, 262,140 bytes) and its count to `count`, written
// sparse past 4 GiB so that every entry's place can be read. Entry n lies at
// the chunk + 32 + n x 262,140 with the product in 32 bits: from n = 16,385
// on it wraps back over the file. Empty path when the file system takes no
// sparse file that large.
std::string wideStrideFile(const char* indexed, uint32_t count) {
    const AviLayout l = twoRiffs();
    Bytes b = l.bytes;
    for (uint64_t pos : l.ixHeaderPos) {
        if (std::string(b.begin() + pos + 16, b.begin() + pos + 20) != indexed) continue;
        overwrite(b, pos + kLongsPerEntry, u16le(0xFFFF));
        overwrite(b, pos + kEntriesInUse, u32le(count));
        break;
    }
    std::string path = writeTempFile(b, ".avi");
    const int fd = ::open(path.c_str(), O_WRONLY);
    const bool grown = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(0x100100000ull)) == 0;
    if (fd >= 0) ::close(fd);
    if (!grown) {
        ::unlink(path.c_str());
        return std::string();
    }
    return path;
}

TEST(OdmlWalkBounds, EntriesPastFourGigabytesOfTheirChunkAreNotRead) {
    const uint32_t kInSpan = 16385;  // entries whose place lies within 4 GiB of the chunk
    const uint32_t kCount = 100000;
    {
        SCOPED_TRACE("key-frame table");
        const std::string path = wideStrideFile("00dc", kCount);
        if (path.empty()) GTEST_SKIP() << "the temporary file system takes no 4 GiB sparse file";
        ZVAviDemux* h = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(path.c_str(), &h));
        ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(h, 0));
        // The places past the real entries read as zeros: key frames of
        // size 0. The entries past the span take frame numbers unread.
        const ZVaviCore& c = *ZVaviCoreFromHandle(h);
        ASSERT_EQ(static_cast<int32_t>(kInSpan + 2), c.iframeCount);
        EXPECT_EQ(kInSpan - 1, c.iframeTable[kInSpan - 1].frameNumber);
        EXPECT_EQ(kCount, c.iframeTable[kInSpan].frameNumber);
        // The search reaches the end of what it may read and keeps the
        // latest key frame.
        uint64_t pos = 0, audioUs = 0, audioFrames = 0, frame = 0;
        ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(h, 100000, &pos, &audioUs, &audioFrames, &frame));
        EXPECT_EQ(kInSpan - 1, frame);
        ZVAviPushClose(h);
        ::unlink(path.c_str());
    }
    {
        SCOPED_TRACE("audio count");
        const std::string path = wideStrideFile("01wb", kCount);
        ASSERT_FALSE(path.empty());
        ZVAviDemux* h = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(path.c_str(), &h));
        uint64_t pos = 0, audioUs = 0, audioFrames = 0, frame = 0;
        ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(h, 100000, &pos, &audioUs, &audioFrames, &frame));
        EXPECT_EQ(2u, frame);
        // The audio before the key frame cannot be known past the span.
        EXPECT_EQ(0u, audioFrames);
        ZVAviPushClose(h);
        ::unlink(path.c_str());
    }
}

}  // namespace
