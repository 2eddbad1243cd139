// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Key-frame navigation: building the table from idx1 and from the OpenDML
// readers, the cursor rules and the two ends, the frame counter, the choice
// of super index, trick-mode support and allocation failures; and the table
// of files from ffmpeg and GStreamer against ffprobe.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "container/walk_fixtures.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "support/corpus.h"
#include "zvavi.h"

using namespace zvtest;
using walk::Opened;

namespace {

struct AllocationSwitchOff {
    ~AllocationSwitchOff() { ZVTestFailAllocation(0, 0); }
};

struct Key {
    uint64_t position;
    uint32_t size;
    uint32_t frame;
    bool operator==(const Key& o) const {
        return position == o.position && size == o.size && frame == o.frame;
    }
};

std::ostream& operator<<(std::ostream& os, const Key& k) {
    return os << "{pos " << k.position << ", size " << k.size << ", frame " << k.frame << "}";
}

// The key frames of the builder's file as the index lists them: stream
// `video`'s chunks, numbered among that stream's indexed chunks. idx1 covers
// the first movi list only; the OpenDML indexes cover every form.
std::vector<Key> expectedKeys(const AviRecipe& recipe, const AviLayout& l, int video, bool allForms) {
    std::vector<const MoviChunk*> chunks;
    for (const MoviChunk& c : recipe.chunks) chunks.push_back(&c);
    const size_t firstForm = chunks.size();
    for (const auto& form : recipe.avixChunks)
        for (const MoviChunk& c : form) chunks.push_back(&c);
    std::vector<Key> keys;
    uint32_t frame = 0;
    for (size_t i = 0; i < chunks.size() && (allForms || i < firstForm); ++i) {
        const MoviChunk& c = *chunks[i];
        if (!c.indexed || (c.id[0] - '0') * 10 + (c.id[1] - '0') != video) continue;
        if (c.idx1Flags & kIdx1KeyFrame) {
            keys.push_back({l.chunkHeaderPos[i], static_cast<uint32_t>(c.payload.size()), frame});
        }
        ++frame;
    }
    return keys;
}

// Every record of the table, through the exported stepping: forward to the
// end, then back to the first.
std::vector<Key> tableOf(ZVAviDemux* h) {
    std::vector<Key> back;
    Key k{};
    while (ZVAviPushNextIFrame(h, &k.position, &k.size, &k.frame) == STATUS_OK) {
    }
    while (ZVAviPushPrevIFrame(h, &k.position, &k.size, &k.frame) == STATUS_OK) back.push_back(k);
    return std::vector<Key>(back.rbegin(), back.rend());
}

// ---- scripted navigation ----

enum class Op { Init, Next, Prev };

// An InitIFrame argument: the position of key record `key` plus `delta`, or
// `absolute` when key is negative.
struct Arg {
    int key;
    int64_t delta;
    uint64_t absolute;
};
constexpr Arg at(int key, int64_t delta = 0) { return Arg{key, delta, 0}; }
constexpr Arg pos(uint64_t p) { return Arg{-1, 0, p}; }

struct Step {
    Op op;
    Arg arg;            // Init only
    ZVStatus status;
    int record;         // record handed out, -1 = outputs untouched
    int32_t cursor;     // iframeCursor afterwards
};

Step init(Arg a, ZVStatus st, int32_t cursor) { return {Op::Init, a, st, -1, cursor}; }
Step next(ZVStatus st, int record, int32_t cursor) { return {Op::Next, pos(0), st, record, cursor}; }
Step prev(ZVStatus st, int record, int32_t cursor) { return {Op::Prev, pos(0), st, record, cursor}; }

struct Script {
    const char* name;
    std::vector<Step> steps;
};

// Key records 0, 1, 2 of a three-key table (frames 0, 25, 50).
std::vector<Script> scripts() {
    const ZVStatus OK = STATUS_OK, END = STATUS_END, ERR = STATUS_ERROR;
    return {
        {"forward to the end, back past the start",
         {init(pos(0), OK, 0), next(OK, 1, 1), next(OK, 2, 2), next(END, -1, 3), prev(OK, 2, 2),
          prev(OK, 1, 1), prev(OK, 0, 0), prev(END, -1, 0), next(OK, 1, 1)}},
        {"the two ends differ",
         {init(pos(0), OK, 0), prev(END, -1, 0), prev(END, -1, 0), next(OK, 1, 1), next(OK, 2, 2),
          next(END, -1, 3), next(END, -1, 3), prev(OK, 2, 2)}},
        // The same call in the same state gives the same cursor, the first
        // (which builds the table) as every later one.
        {"every init includes the position",
         {init(at(1), OK, 1), next(OK, 2, 2), init(at(1), OK, 1), prev(OK, 0, 0),
          init(at(2), OK, 2), next(END, -1, 3), init(at(0, -1), OK, 0)}},
        {"first init past the last key frame: rewind from the last",
         {init(at(2, 1), OK, 3), prev(OK, 2, 2), init(at(2, 1), OK, 3), next(END, -1, 3),
          init(pos(UINT64_MAX), OK, 3), prev(OK, 2, 2), prev(OK, 1, 1)}},
        {"first init between key frames",
         {init(at(0, 1), OK, 1), prev(OK, 0, 0), init(at(1, -1), OK, 1)}},
        {"stepping before any init",
         {next(ERR, -1, 0), prev(ERR, -1, 0), init(pos(0), OK, 0), prev(END, -1, 0)}},
    };
}

void runScript(const Script& script, const Bytes& file, const std::vector<Key>& keys) {
    SCOPED_TRACE(script.name);
    Opened o(file);
    ASSERT_EQ(STATUS_OK, o.status);
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const Step& s = script.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        Key out{0xAAAAAAAAAAAAAAAAull, 0xBBBBBBBBu, 0xCCCCCCCCu};
        const Key untouched = out;
        ZVStatus st;
        if (s.op == Op::Init) {
            const uint64_t p = s.arg.key < 0 ? s.arg.absolute
                                             : keys[s.arg.key].position + static_cast<uint64_t>(s.arg.delta);
            st = ZVAviPushInitIFrame(o.handle, p);
        } else if (s.op == Op::Next) {
            st = ZVAviPushNextIFrame(o.handle, &out.position, &out.size, &out.frame);
        } else {
            st = ZVAviPushPrevIFrame(o.handle, &out.position, &out.size, &out.frame);
        }
        EXPECT_EQ(s.status, st);
        EXPECT_EQ(s.record < 0 ? untouched : keys[s.record], out);
        EXPECT_EQ(s.cursor, o.core()->iframeCursor);
    }
}

// 51 frames, key frames 0, 25 and 50, audio between the frames: an idx1
// file, and an OpenDML file whose key frames lie in three RIFF forms.
struct NavFile {
    const char* name;
    AviRecipe recipe;
    bool openDml;
};

std::vector<NavFile> navFiles() {
    return {{"idx1", videoAudio(51, 25), false}, {"OpenDML", openDmlFile(17, 3, 25), true}};
}

}  // namespace

TEST(Keyframes, ScriptedNavigation) {
    for (const NavFile& f : navFiles()) {
        SCOPED_TRACE(f.name);
        const AviLayout l = build(f.recipe);
        const std::vector<Key> keys = expectedKeys(f.recipe, l, 0, f.openDml);
        ASSERT_EQ(3u, keys.size());
        ASSERT_EQ(25u, keys[1].frame);
        ASSERT_EQ(50u, keys[2].frame);
        {
            Opened o(l.bytes);
            ASSERT_EQ(STATUS_OK, o.status);
            EXPECT_EQ(f.openDml ? 0u : 1u, o.core()->useIdx1);
            ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
            EXPECT_EQ(keys, tableOf(o.handle));
        }
        for (const Script& s : scripts()) runScript(s, l.bytes, keys);
    }
}

TEST(Keyframes, FrameCounterCountsVideoEntriesOnly) {
    // Audio entries carry the key flag too (as ffmpeg writes them); a
    // palette change belongs to the video stream and takes a frame number.
    AviRecipe recipe = videoAudio(1, 1);
    recipe.chunks = {
        {"00dc", pattern(10, 1), kIdx1KeyFrame},  // frame 0, key
        {"01wb", pattern(8, 2), kIdx1KeyFrame},
        {"00pc", pattern(4, 3), 0},               // frame 1
        {"00dc", pattern(10, 4), 0},              // frame 2
        {"01wb", pattern(8, 5), kIdx1KeyFrame},
        {"01wb", pattern(8, 6), kIdx1KeyFrame},
        {"00db", pattern(12, 7), kIdx1KeyFrame},  // frame 3, key
        {"00dc", pattern(6, 8), 0, false},        // not indexed: no frame number
        {"00dc", pattern(14, 9), kIdx1KeyFrame},  // frame 4, key
    };
    for (bool openDml : {false, true}) {
        SCOPED_TRACE(openDml ? "OpenDML" : "idx1");
        recipe.openDml = openDml;
        const AviLayout l = build(recipe);
        const std::vector<Key> keys = expectedKeys(recipe, l, 0, true);
        ASSERT_EQ((std::vector<uint32_t>{0, 3, 4}),
                  (std::vector<uint32_t>{keys[0].frame, keys[1].frame, keys[2].frame}));
        Opened o(l.bytes);
        ASSERT_EQ(STATUS_OK, o.status);
        ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
        EXPECT_EQ(keys, tableOf(o.handle));
    }
}

TEST(Keyframes, OpenDmlEntriesWithBit31CountButAreNoKeyFrames) {
    // Written by hand: a super index over two standard indexes, A at the end
    // of the file and B before it. A's entry 1 has bit 31 set; A claims five
    // entries but the file ends after three. An index holds no more entries
    // than the file has room for, so A counts three frames: A0 0, A1 1,
    // A2 2, B0 3.
    IndexOverrides claimsFive;
    claimsFive.entriesInUse = 5;
    const Bytes ixA = ixStandard("ix00", "00dc", 0x1000,
                                 {{0x10, 100, true}, {0x20, 200, false}, {0x30, 300, true}}, claimsFive);
    const Bytes ixB = ixStandard("ix00", "00dc", 0x2000, {{0x40, 400, true}});
    const uint64_t superPos = 8;
    const uint64_t superBytes = 8 + 24 + 2 * 16;
    const uint64_t ixBPos = superPos + superBytes;
    const uint64_t ixAPos = ixBPos + ixB.size();
    const Bytes super = indxSuper("00dc", {{ixAPos, static_cast<uint32_t>(ixA.size()), 5},
                                           {ixBPos, static_cast<uint32_t>(ixB.size()), 1}});
    ASSERT_EQ(superBytes, super.size());
    MemoryFile mem(cat({pattern(superPos), super, ixB, ixA}));

    std::unique_ptr<ZVaviCore> core(new ZVaviCore(1));
    core->parseStream = new ZVfileStream();
    ASSERT_EQ(STATUS_OK, core->parseStream->OpenHandle(mem.get(), 4096, 2));
    core->parseStream->Seek(superPos + 8);
    ASSERT_EQ(STATUS_OK, core->parseINDX(core->parseStream, static_cast<uint32_t>(superBytes - 8)));
    core->useIdx1 = 0;
    ASSERT_EQ(STATUS_OK, core->InitIFrame(0));
    std::vector<Key> table;
    for (int32_t i = 0; i < core->iframeCount; ++i) {
        const IFrameEntry& e = core->iframeTable[i];
        table.push_back({e.position, e.size, e.frameNumber});
    }
    EXPECT_EQ((std::vector<Key>{{0x1008, 100, 0}, {0x1028, 300, 2}, {0x2038, 400, 3}}), table);
}

TEST(Keyframes, ChoosesTheVideoSuperIndex) {
    // Stream 0 is audio, stream 1 video: the table comes from the second
    // reader. With audio alone it comes from the first reader.
    AviRecipe recipe;
    recipe.mainHeader.streams = 2;
    recipe.streams = {{strh(audioHeader(4)), strfAudio(AudioFormat{}), {}},
                    {strh(videoHeader(4)), strfVideo(VideoFormat{}), {}}};
    recipe.openDml = true;
    for (int n = 0; n < 4; ++n) {
        recipe.chunks.push_back({"00wb", pattern(16, static_cast<uint8_t>(n)), n == 1 ? 0u : kIdx1KeyFrame});
        recipe.chunks.push_back({"01dc", pattern(40, static_cast<uint8_t>(n)), n % 2 == 0 ? kIdx1KeyFrame : 0});
    }
    AviRecipe audioOnly = recipe;
    audioOnly.mainHeader.streams = 2;
    audioOnly.streams[1] = {strh(audioHeader(4)), strfAudio(AudioFormat{}), {}};
    for (MoviChunk& c : audioOnly.chunks)
        if (c.id == "01dc") c.id = "01wb";
    struct Row {
        const char* name;
        const AviRecipe* recipe;
        int stream;
    };
    const Row rows[] = {{"audio first, then video", &recipe, 1}, {"all audio", &audioOnly, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AviLayout l = build(*row.recipe);
        Opened o(l.bytes);
        ASSERT_EQ(STATUS_OK, o.status);
        ASSERT_EQ(2u, o.core()->odmlIndexCount);
        ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
        const std::vector<Key> keys = expectedKeys(*row.recipe, l, row.stream, true);
        ASSERT_EQ(row.stream == 1 ? 2u : 3u, keys.size());
        EXPECT_EQ(keys, tableOf(o.handle));
    }
}

TEST(Keyframes, EmptyTableCountsAsBuilt) {
    // Empty chunks: an index without key flags takes them from the data,
    // and an empty chunk is never a key frame.
    AviRecipe noKeys = videoOnly(6, 0);
    for (zvtest::MoviChunk& c : noKeys.chunks) c.payload.clear();
    AviRecipe noVideo = videoAudio(3, 1);
    noVideo.streams.erase(noVideo.streams.begin());
    noVideo.mainHeader.streams = 1;
    noVideo.chunks.clear();
    for (int n = 0; n < 3; ++n) noVideo.chunks.push_back({"00wb", pattern(8), kIdx1KeyFrame});
    struct Row {
        const char* name;
        AviRecipe recipe;
    };
    const Row rows[] = {{"no key frame", noKeys}, {"no video stream", noVideo}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Opened o(build(row.recipe).bytes);
        ASSERT_EQ(STATUS_OK, o.status);
        ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
        const IFrameEntry* table = o.core()->iframeTable;
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(0, o.core()->iframeCount);
        Key k{1, 2, 3};
        EXPECT_EQ(STATUS_END, ZVAviPushNextIFrame(o.handle, &k.position, &k.size, &k.frame));
        EXPECT_EQ(0, o.core()->iframeCursor);
        EXPECT_EQ(STATUS_END, ZVAviPushPrevIFrame(o.handle, &k.position, &k.size, &k.frame));
        EXPECT_EQ((Key{1, 2, 3}), k);
        // Later calls search the empty table; the index is not walked again.
        const uint64_t reads = ZVTestStreamSourceReads(o.core()->parseStream);
        EXPECT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
        EXPECT_EQ(0, o.core()->iframeCursor);
        EXPECT_EQ(table, o.core()->iframeTable);
        EXPECT_EQ(reads, ZVTestStreamSourceReads(o.core()->parseStream));
    }
}

// Without an index there is no table: InitIFrame fails, as TrickModeSupport
// foretells, and stepping stays an error.
TEST(Keyframes, NoIndexNoTable) {
    AviRecipe noIdx1 = videoOnly(6, 2);
    noIdx1.idx1 = Idx1Mode::None;
    Opened o(build(noIdx1).bytes);
    ASSERT_EQ(STATUS_OK, o.status);
    ASSERT_EQ(1u, o.core()->useIdx1);
    uint8_t supported = 0xEE;
    EXPECT_EQ(STATUS_OK, ZVAviPushTrickModeSupport(o.handle, &supported));
    EXPECT_EQ(0u, supported);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushInitIFrame(o.handle, 0));
    EXPECT_EQ(nullptr, o.core()->iframeTable);
    Key k{1, 2, 3};
    EXPECT_EQ(STATUS_ERROR, ZVAviPushNextIFrame(o.handle, &k.position, &k.size, &k.frame));
    EXPECT_EQ(STATUS_ERROR, ZVAviPushPrevIFrame(o.handle, &k.position, &k.size, &k.frame));
    EXPECT_EQ((Key{1, 2, 3}), k);
}

TEST(Keyframes, UnreadableIdx1EntriesEndTheTable) {
    AviRecipe recipe = videoOnly(10, 3);
    const AviLayout l = build(recipe);
    Bytes cut = l.bytes;
    // Keep idx1 entries 0 to 6 and half of entry 7: key frames 0, 3 and 6.
    truncate(cut, l.idx1DataPos + 16 * 7 + 8);
    Opened o(cut);
    ASSERT_EQ(STATUS_OK, o.status);
    ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
    std::vector<Key> keys = expectedKeys(recipe, l, 0, false);
    keys.resize(3);
    EXPECT_EQ(keys, tableOf(o.handle));
}

TEST(Keyframes, Idx1BlockReadsGiveTheEntryByEntryTable) {
    // The table read in blocks against one getIndexEntry call per entry, as
    // the walk used to read it, over indexes of several blocks.
    struct Row {
        const char* name;
        Idx1Mode mode;
        uint32_t idx1Size;   // 0 = as written
        size_t cutInIndex;   // file cut this far into the payload; 0 = whole
    };
    const Row rows[] = {
        {"relative offsets", Idx1Mode::Relative, 0, 0},
        {"absolute offsets", Idx1Mode::Absolute, 0, 0},
        {"payload size not a multiple of 16", Idx1Mode::Relative, 16 * 600 + 9, 0},
        {"file cut inside the third block", Idx1Mode::Relative, 0, 16 * 513 + 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        AviRecipe recipe = videoAudio(700, 7);
        recipe.idx1 = r.mode;
        const AviLayout l = build(recipe);
        Bytes b = l.bytes;
        if (r.idx1Size != 0) overwrite(b, l.idx1DataPos - 4, u32le(r.idx1Size));
        if (r.cutInIndex != 0) truncate(b, l.idx1DataPos + r.cutInIndex);

        Opened reference(b);
        ASSERT_EQ(STATUS_OK, reference.status);
        ZVaviCore& c = *ZVaviCoreFromHandle(reference.handle);
        std::vector<Key> expected;
        uint32_t frame = 0;
        for (uint32_t k = 0;; ++k) {
            uint32_t offset = 0, flags = 0, size = 0, type = 0;
            uint16_t number = 0;
            if (c.getIndexEntry(c.parseStream, c.idx1Offset + 16 * k, &offset, &flags, &size,
                                c.moviOffset, &number, &type) != STATUS_OK)
                break;
            if (number != c.videoStreamId) continue;
            if (flags & kIdx1KeyFrame) expected.push_back({offset, size, frame});
            ++frame;
        }
        ASSERT_GT(expected.size(), 30u);

        Opened o(b);
        ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
        EXPECT_EQ(expected, tableOf(o.handle));
    }
}

TEST(Keyframes, TrickModeSupport) {
    AviRecipe noIdx1 = videoOnly(4, 2);
    noIdx1.idx1 = Idx1Mode::None;
    struct Row {
        const char* name;
        Bytes file;
        uint8_t supported;
    };
    const Row rows[] = {
        {"idx1", build(videoOnly(4, 2)).bytes, 1},
        {"idx1 mode without an idx1 chunk", build(noIdx1).bytes, 0},
        {"OpenDML", build(openDmlFile(4, 2, 2)).bytes, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Opened o(row.file);
        ASSERT_EQ(STATUS_OK, o.status);
        uint8_t supported = 0xEE;
        EXPECT_EQ(STATUS_OK, ZVAviPushTrickModeSupport(o.handle, &supported));
        EXPECT_EQ(row.supported, supported);
        EXPECT_EQ(nullptr, o.core()->iframeTable) << "the query builds nothing";
    }
    // OpenDML mode without a reader: no support, and no table.
    ZVaviCore core(1);
    core.useIdx1 = 0;
    uint8_t supported = 0xEE;
    EXPECT_EQ(STATUS_OK, core.TrickModeSupport(&supported));
    EXPECT_EQ(0u, supported);
    EXPECT_EQ(STATUS_ERROR, core.InitIFrame(0));
    EXPECT_EQ(nullptr, core.iframeTable);
    uint64_t p = 0;
    uint32_t size = 0, frame = 0;
    EXPECT_EQ(STATUS_ERROR, core.GetNextIFrame(&p, &size, &frame));
}

TEST(Keyframes, AllocationFailureLeavesNoTable) {
    AllocationSwitchOff off;
    struct Row {
        const char* name;
        AviRecipe recipe;
        uint32_t failAt;  // allocations from the InitIFrame call on
    };
    const Row rows[] = {
        {"idx1 table", videoAudio(8, 4), 1},
        {"OpenDML temporary reader", openDmlFile(4, 2, 4), 1},
        {"OpenDML table", openDmlFile(4, 2, 4), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AviLayout l = build(row.recipe);
        Opened o(l.bytes);
        ASSERT_EQ(STATUS_OK, o.status);
        const int64_t live = ZVTestLiveAllocations();
        ZVTestFailAllocation(row.failAt, 0);
        EXPECT_EQ(STATUS_ERROR, ZVAviPushInitIFrame(o.handle, 0));
        ZVTestFailAllocation(0, 0);
        EXPECT_EQ(nullptr, o.core()->iframeTable);
        EXPECT_EQ(0, o.core()->iframeCount);
        EXPECT_EQ(live, ZVTestLiveAllocations());
        Key k{};
        EXPECT_EQ(STATUS_ERROR, ZVAviPushNextIFrame(o.handle, &k.position, &k.size, &k.frame));
        // The next call builds it.
        ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
        EXPECT_EQ(expectedKeys(row.recipe, l, 0, o.core()->useIdx1 == 0), tableOf(o.handle));
    }
    // 300 key frames: the table grows from 256 records to 512, then takes a
    // block of its final size. Every allocation from the nth on fails (the
    // stream's read-ahead block is among them, and reads on without it).
    const AviRecipe recipe = videoAudio(300, 1);
    const AviLayout l = build(recipe);
    for (uint32_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE("failing from allocation " + std::to_string(n));
        Opened o(l.bytes);
        ASSERT_EQ(STATUS_OK, o.status);
        const int64_t live = ZVTestLiveAllocations();
        ZVTestFailAllocation(n, 1);
        const ZVStatus s = ZVAviPushInitIFrame(o.handle, 0);
        ZVTestFailAllocation(0, 0);
        if (s != STATUS_OK) {
            EXPECT_EQ(nullptr, o.core()->iframeTable);
            EXPECT_LE(ZVTestLiveAllocations(), live + 1) << "at most the stream's read-ahead block";
            ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
        }
        EXPECT_EQ(expectedKeys(recipe, l, 0, false), tableOf(o.handle));
    }
}

// The table takes 16 bytes a key frame up to the demuxer's limit: a build
// past it fails cleanly (an idx1 of 16M key frames took 396 MB), and a
// higher limit lets the next call build it.
TEST(Keyframes, TableLimit) {
    EXPECT_EQ(16u, sizeof(IFrameEntry));
    const AviRecipe recipe = videoAudio(300, 1);  // 300 key frames
    const AviLayout l = build(recipe);
    struct Row {
        const char* name;
        uint32_t limit;
        bool builds;
    };
    const Row rows[] = {
        {"the default", 0, true},
        {"exactly 300 records", 300 * 16, true},
        {"one byte short of 300 records", 300 * 16 - 1, false},
        {"256 records: the first block fills", 256 * 16, false},
        {"below one record", 15, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Opened o(l.bytes);
        ASSERT_EQ(STATUS_OK, o.status);
        ASSERT_EQ(STATUS_OK, ZVAviPushSetKeyFrameTableLimit(o.handle, row.limit));
        const int64_t live = ZVTestLiveAllocations();
        if (!row.builds) {
            EXPECT_EQ(STATUS_ERROR, ZVAviPushInitIFrame(o.handle, 0));
            EXPECT_EQ(nullptr, o.core()->iframeTable);
            EXPECT_EQ(0, o.core()->iframeCount);
            EXPECT_EQ(live, ZVTestLiveAllocations());
            ASSERT_EQ(STATUS_OK, ZVAviPushSetKeyFrameTableLimit(o.handle, 0));
        }
        ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
        EXPECT_EQ(expectedKeys(recipe, l, 0, false), tableOf(o.handle));
        // A built table stays, whatever the limit says later.
        ASSERT_EQ(STATUS_OK, ZVAviPushSetKeyFrameTableLimit(o.handle, 16));
        EXPECT_EQ(STATUS_OK, ZVAviPushInitIFrame(o.handle, 0));
        EXPECT_EQ(300, o.core()->iframeCount);
    }
    // A table of no key frames is built under any limit.
    AviRecipe noKeys = videoAudio(10, 0);
    for (zvtest::MoviChunk& c : noKeys.chunks) {
        if (c.id == "00dc") c.payload.clear();
    }
    Opened none(build(noKeys).bytes);
    ASSERT_EQ(STATUS_OK, ZVAviPushSetKeyFrameTableLimit(none.handle, 1));
    EXPECT_EQ(STATUS_OK, ZVAviPushInitIFrame(none.handle, 0));
    EXPECT_NE(nullptr, none.core()->iframeTable);
    EXPECT_EQ(0, none.core()->iframeCount);
}

namespace {

// The stream number of a movi chunk; -1 for lists and "ix##" chunks.
int streamOfChunk(const zvtest::CorpusChunk& c) {
    const std::string& id = c.idText;
    if (c.list || id.size() != 4 || id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
    return (id[0] - '0') * 10 + (id[1] - '0');
}

// The key-frame packets ffprobe lists, numbered among the video stream's
// chunks as riffdump lists them: zero-size chunks take a frame number too.
std::vector<Key> corpusKeys(const zvtest::CorpusFile& f) {
    const int video = f.video()->index;
    std::set<uint64_t> keyData;
    for (const zvtest::CorpusPacket& p : f.packetsOf(video))
        if (p.key) keyData.insert(p.pos);
    std::vector<Key> keys;
    uint32_t frame = 0;
    for (const zvtest::CorpusChunk& c : f.chunks) {
        if (streamOfChunk(c) != video) continue;
        if (keyData.count(c.pos + 8) != 0) keys.push_back({c.pos, c.size, frame});
        ++frame;
    }
    return keys;
}

}  // namespace

TEST(KeyframesCorpus, TableIsFfprobesKeyFrames) {
    ZV_REQUIRE_CORPUS();
    int checked = 0;
    for (const zvtest::CorpusFile& f : zvtest::corpusFiles()) {
        if (f.video() == nullptr) continue;
        SCOPED_TRACE(f.name);
        ZVAviDemux* h = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(f.path.c_str(), &h));
        const bool indexed = f.hasIdx1 || f.has("indx");
        uint8_t supported = 0xEE;
        EXPECT_EQ(STATUS_OK, ZVAviPushTrickModeSupport(h, &supported));
        EXPECT_EQ(indexed ? 1u : 0u, supported);
        if (!indexed) {
            EXPECT_EQ(STATUS_ERROR, ZVAviPushInitIFrame(h, 0));
            EXPECT_EQ(STATUS_OK, ZVAviPushClose(h));
            continue;
        }
        ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(h, 0));
        const std::vector<Key> keys = corpusKeys(f);
        EXPECT_FALSE(keys.empty());
        EXPECT_EQ(keys, tableOf(h));
        // From the key frame on screen, one step either way reaches its
        // neighbours; from just after it, back reaches it again.
        for (size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE("key frame " + std::to_string(i));
            Key k{};
            ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(h, keys[i].position));
            const ZVStatus forward = ZVAviPushNextIFrame(h, &k.position, &k.size, &k.frame);
            if (i + 1 < keys.size()) {
                EXPECT_EQ(STATUS_OK, forward);
                EXPECT_EQ(keys[i + 1], k);
            } else {
                EXPECT_EQ(STATUS_END, forward);
            }
            ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(h, keys[i].position));
            const ZVStatus back = ZVAviPushPrevIFrame(h, &k.position, &k.size, &k.frame);
            if (i > 0) {
                EXPECT_EQ(STATUS_OK, back);
                EXPECT_EQ(keys[i - 1], k);
            } else {
                EXPECT_EQ(STATUS_END, back);
            }
            ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(h, keys[i].position + 1));
            ASSERT_EQ(STATUS_OK, ZVAviPushPrevIFrame(h, &k.position, &k.size, &k.frame));
            EXPECT_EQ(keys[i], k);
        }
        ++checked;
        EXPECT_EQ(STATUS_OK, ZVAviPushClose(h));
    }
    EXPECT_GE(checked, 10);
}
