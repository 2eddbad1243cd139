// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// OpenDML entries whose chunk does not lie inside the file: the key-frame
// table, the push seek, the packet reader and its seek, and the index walk
// leave them out alike, each keeping the frame numbers of the entries after.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "support/reader_support.h"
#include "zvavi.h"
#include "zvavi_describe.h"
#include "zvavi_open.h"

using namespace zvtest;

namespace {

// Two RIFF forms of six frames (key frames 0, 3, 6, 9) with 40 ms of PCM
// after each frame; an ix00 and an ix01 at the end of each movi list.
AviLayout twelveFrames() { return build(openDmlFile(6, 2, 3, 100, 7056)); }

// Header positions of the video standard indexes, in file order.
std::vector<uint64_t> videoIndexes(const AviLayout& l) {
    std::vector<uint64_t> out;
    for (uint64_t p : l.ixHeaderPos)
        if (fourccAt(l.bytes, p) == "ix00") out.push_back(p);
    return out;
}

// Fields of a standard index: qwBaseOffset 20 bytes after its header, the
// 8-byte entries from 32 on (dwOffset, dwSize).
size_t entryAt(uint64_t ix, uint32_t j) { return static_cast<size_t>(ix + 32 + 8 * j); }

struct Seen {
    std::vector<uint32_t> keyFrames;    // frame numbers of the key-frame table
    ZVStatus pushSeek;                   // to 120 ms (frame 3)
    uint64_t pushSeekFrame = 0;
    std::vector<uint64_t> videoNumbers;  // reader, from the start
    std::vector<uint64_t> videoPts;
    size_t audioPackets = 0;
    uint64_t firstVideoAfterSeek = 0;    // reader seek to 120 ms: its frame number
    uint32_t outsideFlags = 0;           // index walk entries flagged outside
    bool reported = false;               // walk report flag
};

Seen look(const Bytes& bytes, bool hideSize = false) {
    Seen s;
    MemoryFile mem(bytes);
    if (hideSize) ZVTestHideFileSize(mem.get(), 1);
    ZVAviDemux* demux = nullptr;
    EXPECT_EQ(STATUS_OK, ZVAviPushOpenExternal(mem.get(), &demux));
    if (demux == nullptr) return s;
    {
        ZVAviIndexWalk* w = nullptr;
        EXPECT_EQ(STATUS_OK, ZVAviPushIndexWalkOpen(demux, ZVAVI_INDEX_WALK_OPENDML, &w, nullptr));
        ZVAviIndexEntry e;
        while (w != nullptr && ZVAviPushIndexWalkNext(w, &e) == STATUS_OK)
            if ((e.flags & ZVAVI_INDEX_ENTRY_OUTSIDE) != 0) ++s.outsideFlags;
        ZVAviPushIndexWalkClose(w);
    }
    if (ZVAviPushInitIFrame(demux, 0) == STATUS_OK) {
        ZVaviCore* core = ZVaviCoreFromHandle(demux);
        for (int32_t i = 0; i < core->iframeCount; ++i) s.keyFrames.push_back(core->iframeTable[i].frameNumber);
    }
    uint64_t pos = 0, aTime = 0, aFrames = 0;
    s.pushSeek = ZVAviPushSeekMovi(demux, 120000, &pos, &aTime, &aFrames, &s.pushSeekFrame);
    ReaderFixture f(demux);  // takes the demuxer
    for (const ReadPacket& p : f.readAll()) {
        if (p.kind == ZVAVI_PACKET_AUDIO) {
            ++s.audioPackets;
            continue;
        }
        s.videoNumbers.push_back(p.number);
        s.videoPts.push_back(p.ptsUs);
    }
    if (ZVAviReaderSeek(f.reader(), 120000) == STATUS_OK) {
        for (const ReadPacket& p : f.readAll(4))
            if (p.kind == ZVAVI_PACKET_VIDEO) {
                s.firstVideoAfterSeek = p.number;
                break;
            }
    }
    ZVAviWalkReport r;
    r.structSize = sizeof(r);
    EXPECT_EQ(STATUS_OK, ZVAviPushGetWalkReport(f.demux(), &r));
    s.reported = (r.flags & ZVAVI_WALK_INDEX_OUTSIDE) != 0;
    return s;
}

std::vector<uint64_t> framesBut(std::vector<uint64_t> left) {
    std::vector<uint64_t> out;
    for (uint64_t n = 0; n < 12; ++n) {
        bool drop = false;
        for (uint64_t l : left) drop = drop || l == n;
        if (!drop) out.push_back(n);
    }
    return out;
}

}  // namespace

TEST(OdmlOutside, EntriesOutsideTheFileAreNotUsed) {
    const AviLayout base = twelveFrames();
    const std::vector<uint64_t> ix = videoIndexes(base);
    ASSERT_EQ(2u, ix.size());

    struct Case {
        const char* name;
        Bytes file;
        std::vector<uint32_t> keyFrames;
        ZVStatus pushSeek;
        uint64_t pushSeekFrame;
        std::vector<uint64_t> videoKept;
        uint64_t firstVideoAfterSeek;
        uint32_t outside;
    };
    std::vector<Case> cases;
    {
        // Frame 3, a key frame: its dwOffset 3.75 GiB into a file of a few KiB.
        Bytes b = base.bytes;
        overwrite(b, entryAt(ix[0], 3), u32le(0xF0000000u));
        cases.push_back({"a key frame's offset", b, {0, 6, 9}, STATUS_OK, 0, framesBut({3}), 0, 1});
    }
    {
        // Frame 6, a key frame: its size (key bit clear) runs past the end.
        Bytes b = base.bytes;
        overwrite(b, entryAt(ix[1], 0) + 4, u32le(0x7FFFFFF0u));
        cases.push_back({"a key frame's size", b, {0, 3, 9}, STATUS_OK, 3, framesBut({6}), 3, 1});
    }
    {
        // Every video entry 1.6 GiB on, as a writer that never filled its
        // index leaves it: nothing to seek to or show; the audio still plays.
        Bytes b = base.bytes;
        for (uint64_t p : ix) overwrite(b, static_cast<size_t>(p + 20), u64le(getU64(b, p + 20) + 0x60000000u));
        cases.push_back({"every video entry", b, {}, STATUS_ERROR, 0, {}, 0, 12});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen s = look(c.file);
        EXPECT_EQ(c.keyFrames, s.keyFrames);
        EXPECT_EQ(c.pushSeek, s.pushSeek);
        if (c.pushSeek == STATUS_OK) {
            EXPECT_EQ(c.pushSeekFrame, s.pushSeekFrame);
        }
        // The frames after one left out keep their numbers and times.
        const std::vector<uint64_t>& kept = c.videoKept;
        EXPECT_EQ(kept, s.videoNumbers);
        std::vector<uint64_t> pts;
        for (uint64_t n : kept) pts.push_back(n * 40000u);
        EXPECT_EQ(pts, s.videoPts);
        EXPECT_EQ(12u, s.audioPackets);
        if (!kept.empty()) {
            EXPECT_EQ(c.firstVideoAfterSeek, s.firstVideoAfterSeek);
        }
        EXPECT_EQ(c.outside, s.outsideFlags);
        EXPECT_TRUE(s.reported);
    }

    const Seen whole = look(base.bytes);
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 6, 9}), whole.keyFrames);
    EXPECT_EQ(3u, whole.pushSeekFrame);
    EXPECT_EQ(framesBut({}), whole.videoNumbers);
    EXPECT_EQ(0u, whole.outsideFlags);
    EXPECT_FALSE(whole.reported);
}

// Without the file size nothing can be measured: the entry is used as the
// index gives it.
TEST(OdmlOutside, UnknownFileSizeUsesEveryEntry) {
    const AviLayout base = twelveFrames();
    Bytes b = base.bytes;
    overwrite(b, entryAt(videoIndexes(base)[0], 3), u32le(0xF0000000u));
    const Seen s = look(b, true);
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 6, 9}), s.keyFrames);
    EXPECT_EQ(0u, s.outsideFlags);
    EXPECT_FALSE(s.reported);
}
