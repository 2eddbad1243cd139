// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The RIFF walk at open: framing, dispatch, stop rules and resync.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "container/walk_fixtures.h"
#include "platform/testhooks.h"

using namespace zvtest;
using namespace zvtest::walk;

TEST(RiffWalk, WellFormedFileRecordsMoviAndIdx1) {
    AviLayout l = build(videoAudio(6, 3));
    Opened o(l.bytes);
    ASSERT_EQ(STATUS_OK, o.status);
    ZVaviCore* c = o.core();
    EXPECT_EQ(l.bytes.size(), c->fileSize);
    EXPECT_EQ(1u, c->moviCount);
    EXPECT_EQ(l.moviDataPos, c->moviLists[0].dataPos);
    EXPECT_EQ(l.moviListSize - 4u, c->moviLists[0].dataSize);
    EXPECT_EQ(static_cast<uint32_t>(l.moviDataPos), c->moviOffset);
    EXPECT_EQ(l.moviListSize - 4u, c->moviSize);
    EXPECT_EQ(static_cast<uint32_t>(l.idx1DataPos), c->idx1Offset);
    EXPECT_EQ(l.idx1Size, c->idx1Size);
    EXPECT_EQ(1u, c->useIdx1);
    EXPECT_EQ(0u, c->badKeyCount);
    EXPECT_EQ(1u, c->hasIndex);
    EXPECT_EQ(1u, c->interleaved);
    EXPECT_EQ(6u, c->totalFrames);
    EXPECT_EQ(0u, c->videoStreamId);
    EXPECT_EQ(1u, c->audioStreamIds[0]);
}

TEST(RiffWalk, RefusesWhatIsNotAnAviForm) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"not RIFF", cat({fourccBytes("RIFX"), u32le(100), fourccBytes("AVI "), hdrl({videoStrl()}), simpleMovi()})},
        {"WAVE form", riff("WAVE", {hdrl({videoStrl()}), simpleMovi()})},
        {"AVIX form first", riff("AVIX", {simpleMovi()})},
        {"empty", Bytes{}},
        {"too short", Bytes{'R', 'I', 'F', 'F', 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.bytes);
        EXPECT_EQ(STATUS_ERROR, o.status);
        EXPECT_EQ(nullptr, o.handle);
    }
}

TEST(RiffWalk, KeepsSixteenMoviListsOfSeventeen) {
    std::vector<Bytes> top{hdrl({videoStrl()})};
    for (int i = 0; i < 17; ++i) top.push_back(movi({chunk("00dc", pattern(4, static_cast<uint8_t>(i)))}));
    Bytes file = riff("AVI ", top);
    Opened o(file);
    ASSERT_EQ(STATUS_OK, o.status);
    EXPECT_EQ(16u, o.core()->moviCount);
    size_t pos = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        pos = find(file, "movi", pos) + 4;
        EXPECT_EQ(pos, o.core()->moviLists[i].dataPos) << i;
        EXPECT_EQ(12u, o.core()->moviLists[i].dataSize) << i;
    }
}

TEST(RiffWalk, OpenDmlFormsGiveOneMoviRowEach) {
    AviLayout l = build(openDmlFile(4, 3, 2));
    Opened o(l.bytes);
    ASSERT_EQ(STATUS_OK, o.status);
    ASSERT_EQ(3u, o.core()->moviCount);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(l.moviDataPositions[i], o.core()->moviLists[i].dataPos) << i;
        EXPECT_EQ(l.moviListSizes[i] - 4u, o.core()->moviLists[i].dataSize) << i;
    }
    EXPECT_EQ(0u, o.core()->useIdx1);
}

TEST(RiffWalk, StopRules) {
    const Bytes head = hdrl({videoStrl()});
    struct Case {
        const char* name;
        Bytes bytes;
        ZVStatus status;
        uint32_t moviCount;
        uint32_t badKeys;
    } cases[] = {
        {"headers only, known size: ends at the end", riff("AVI ", {head}), STATUS_OK, 0, 0},
        {"cut inside a chunk header before movi",
         cat({riff("AVI ", {head}), Bytes{'J', 'U', 'N'}}), STATUS_ERROR, 0, 0},
        {"cut inside a chunk header after movi",
         cat({riff("AVI ", {head, simpleMovi()}), Bytes{'i', 'd', 'x'}}), STATUS_OK, 1, 0},
        {"cut after movi, audio only", cat({riff("AVI ", {hdrl({audioStrl()}), simpleMovi()}), Bytes{'i', 'd', 'x'}}),
         STATUS_OK, 1, 0},
        {"cut after movi without a kept stream",
         cat({riff("AVI ", {hdrl({textStrl()}), simpleMovi()}), Bytes{'i', 'd', 'x'}}), STATUS_ERROR, 0, 0},
        {"a skip beyond the end ends the walk even without movi",
         riff("AVI ", {head, chunkWithSize("JUNK", 100000, pattern(4))}), STATUS_OK, 0, 0},
        // 0xFF bytes are no key characters; each costs one bad key.
        {"ten bad keys after movi", cat({riff("AVI ", {head, simpleMovi()}), Bytes(40, 0xFF)}), STATUS_OK, 1, 10},
        {"bad keys before movi count toward the ten",
         cat({riff("AVI ", {head}), Bytes(4, 0xFF), simpleMovi(), Bytes(40, 0xFF)}), STATUS_OK, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.bytes);
        ASSERT_EQ(c.status, o.status);
        if (c.status != STATUS_OK) continue;
        EXPECT_EQ(c.moviCount, o.core()->moviCount);
        EXPECT_EQ(c.badKeys, o.core()->badKeyCount);
        if (c.moviCount == 0) {
            EXPECT_EQ(0u, o.core()->moviOffset);
            EXPECT_EQ(0u, o.core()->moviSize);
        }
    }
}

TEST(RiffWalk, PadByteCostsOneBadKeyThenResyncs) {
    // A 3-byte chunk leaves a pad byte; the walk does not skip it.
    Bytes file = riff("AVI ", {hdrl({videoStrl()}), chunk("JUNK", pattern(3)), simpleMovi(), idx1({})});
    Opened o(file);
    ASSERT_EQ(STATUS_OK, o.status);
    EXPECT_EQ(1u, o.core()->badKeyCount);
    EXPECT_EQ(1u, o.core()->moviCount);
    EXPECT_EQ(find(file, "idx1") + 8, o.core()->idx1Offset);
}

TEST(RiffWalk, SegmSkipsOneByteMoreThanItsSize) {
    // "segm" of size 4 followed by one filler byte, then the movi list.
    Bytes file = riff("AVI ", {hdrl({videoStrl()}), chunk("segm", pattern(4)), Bytes{'x'}, simpleMovi()});
    Opened o(file);
    ASSERT_EQ(STATUS_OK, o.status);
    EXPECT_EQ(0u, o.core()->badKeyCount);
    EXPECT_EQ(1u, o.core()->moviCount);
}

TEST(RiffWalk, AvihSurplusIsReadAsKeys) {
    // 56 bytes are read; the 4 surplus bytes 0xFF.. are four bad keys... the
    // walk resyncs one byte at a time until "LIST".
    Bytes payload = cat({avihPayload(MainHeader{}), Bytes(4, 0xFF)});
    Bytes file = riff("AVI ", {list("hdrl", {chunk("avih", payload), videoStrl()}), simpleMovi()});
    Opened o(file);
    ASSERT_EQ(STATUS_OK, o.status);
    EXPECT_EQ(4u, o.core()->badKeyCount);
    EXPECT_NE(nullptr, o.core()->videoStream);
}

TEST(RiffWalk, ListAndInfoHandling) {
    Bytes info = list("INFO", {chunk("ISFT", pattern(5)), chunk("INAM", pattern(4))});
    Bytes rec = list("rec ", {chunk("00dc", pattern(4))});
    Bytes file = riff("AVI ", {hdrl({videoStrl()}), info, list("odml", {chunk("dmlh", pattern(4))}),
                               chunk("MTDA", pattern(6)), chunk("strn", pattern(2)), rec, simpleMovi()});
    Opened o(file);
    ASSERT_EQ(STATUS_OK, o.status);
    // The pad byte of the odd "ISFT" is stepped over inside INFO; it counts
    // toward the list's content, not as a bad key of the walk.
    EXPECT_EQ(0u, o.core()->badKeyCount);
    EXPECT_EQ(1u, o.core()->moviCount);
    EXPECT_EQ(find(file, "movi") + 4, o.core()->moviLists[0].dataPos);
}

TEST(RiffWalk, UnknownFileSizeWalksUntilAReadFails) {
    ZVaviCore* core = nullptr;
    Bytes file = riff("AVI ", {hdrl({videoStrl()}), simpleMovi(), idx1({})});
    EXPECT_EQ(STATUS_OK, walkUnsized(file, &core));
    EXPECT_EQ(0u, core->fileSize);
    EXPECT_EQ(1u, core->moviCount);
    delete core;
    // Without a movi list the failed read at the end fails the walk.
    EXPECT_EQ(STATUS_ERROR, walkUnsized(riff("AVI ", {hdrl({videoStrl()})}), &core));
    delete core;

    // Without the size, the list count and the bad-key limit still end the
    // walk before the end of the data.
    std::vector<Bytes> top{hdrl({videoStrl()})};
    for (int i = 0; i < 17; ++i) top.push_back(simpleMovi());
    EXPECT_EQ(STATUS_OK, walkUnsized(cat({riff("AVI ", top), Bytes(40, 0xFF)}), &core));
    EXPECT_EQ(16u, core->moviCount);
    EXPECT_EQ(0u, core->badKeyCount);
    delete core;
    EXPECT_EQ(STATUS_OK, walkUnsized(cat({riff("AVI ", {hdrl({videoStrl()}), simpleMovi()}), Bytes(40, 0xFF)}), &core));
    EXPECT_EQ(10u, core->badKeyCount);
    delete core;
}

TEST(RiffWalk, ListSizeBelowFourSkipsAlmostFourGiB) {
    // S - 4 is formed in 32 bits: a "rec " list of size 2 wraps to a skip of
    // 4 GiB - 2, past the end of this small file.
    Bytes file = riff("AVI ", {hdrl({videoStrl()}), simpleMovi(), listWithSize("rec ", 2, {}), simpleMovi()});
    Opened o(file);
    ASSERT_EQ(STATUS_OK, o.status);
    EXPECT_EQ(1u, o.core()->moviCount);
}

TEST(RiffWalk, Idx1SizeThatWrapsDoesNotWalkBack) {
    // The idx1 end is formed in 32 bits. With size 2^32 - 24 it wraps to the
    // header of the 16-byte JUNK chunk before it: walking there would meet
    // the same two chunks again forever.
    Bytes file = riff("AVI ", {hdrl({videoStrl()}), simpleMovi(), chunk("JUNK", pattern(8)),
                               chunkWithSize("idx1", 0xFFFFFFE8u, pattern(16))});
    Opened o(file);
    ASSERT_EQ(STATUS_OK, o.status);
    EXPECT_EQ(1u, o.core()->moviCount);
    EXPECT_EQ(0xFFFFFFE8u, o.core()->idx1Size);
    EXPECT_EQ(find(file, "idx1") + 8, o.core()->idx1Offset);
}

TEST(RiffWalk, GetKeyAndSizeResyncsOneByteOn) {
    MemoryStream s(cat({Bytes{0x01}, fourccBytes("JUNK"), u32le(7)}));
    ZVaviCore core(1);
    int32_t key = 0;
    uint32_t size = 99;
    ASSERT_EQ(STATUS_OK, core.getKeyAndSize(&key, &size, 1, s.get()));
    EXPECT_EQ(-1, key);
    EXPECT_EQ(0u, size);
    EXPECT_EQ(1u, s->GetPosition());
    ASSERT_EQ(STATUS_OK, core.getKeyAndSize(&key, &size, 1, s.get()));
    EXPECT_EQ(fourccValue("JUNK"), static_cast<uint32_t>(key));
    EXPECT_EQ(7u, size);
    EXPECT_EQ(STATUS_ERROR, core.getKeyAndSize(&key, &size, 1, s.get()));
    EXPECT_EQ(STATUS_ERROR, core.getKeyAndSize(&key, &size, 1, nullptr));
}

TEST(RiffWalk, IsCharAcceptsOnlyLettersDigitsAndSpace) {
    ZVaviCore core(1);
    int accepted = 0;
    for (int b = 0; b < 256; ++b) accepted += core.isChar(static_cast<uint8_t>(b));
    EXPECT_EQ(26 + 26 + 10 + 1, accepted);
    EXPECT_EQ(1, core.isChar(' '));
    EXPECT_EQ(0, core.isChar(0xE9));
    EXPECT_EQ(0, core.isChar('_'));
}

TEST(RiffWalk, ParseSubChunkStepsOverTypeCodes) {
    MemoryStream s(cat({fourccBytes("wbdb"), fourccBytes("dcpc"), fourccBytes("xxyy")}));
    ZVaviCore core(1);
    ASSERT_EQ(STATUS_OK, core.parseSubChunk(s.get()));
    // Stopped at "xx" (position 10) and stepped back 4 bytes.
    EXPECT_EQ(6u, s->GetPosition());
    MemoryStream allTypes(fourccBytes("wbwb"));
    EXPECT_EQ(STATUS_ERROR, core.parseSubChunk(allTypes.get()));
    EXPECT_EQ(STATUS_ERROR, core.parseSubChunk(nullptr));
}

TEST(RiffWalk, ParseMainAviHeaderDerivesFlags) {
    MainHeader mh;
    mh.flags = 0x10;
    mh.totalFrames = 1234;
    mh.reserved[3] = 77;
    MemoryStream s(avihPayload(mh));
    ZVaviCore core(1);
    ASSERT_EQ(STATUS_OK, core.parseMainAviHeader(s.get()));
    EXPECT_EQ(1u, core.hasIndex);
    EXPECT_EQ(0u, core.interleaved);
    EXPECT_EQ(1234u, core.totalFrames);
    EXPECT_EQ(77u, core.aviHeader.reserved[3]);
    EXPECT_EQ(40000u, core.aviHeader.microSecPerFrame);
    Bytes shortHeader = avihPayload(mh);
    shortHeader.resize(55);
    MemoryStream t(shortHeader);
    EXPECT_EQ(STATUS_ERROR, core.parseMainAviHeader(t.get()));
}
