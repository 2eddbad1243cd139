// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// "idx1" entries, chunk-header scanning, raw data and the movi/idx1
// geometry, on demuxers whose walk fields are set by hand, on builder files
// and on real files from ffmpeg and GStreamer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "support/corpus.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

// Entry k of a test file starts at 1000 + 16 * k. The movi base lies well above the small offsets
// used in the rows, so a first offset such as 4 can only be relative to it.
const uint32_t kIdx1Pos = 1000;
const uint32_t kMoviBase = 2048;

// A demuxer with no file behind it; tests set the walk's fields.
struct Core {
    // Owns the core and deletes it, so helpers take a Core by reference; a copy would delete it
    // twice.
    Core() : core(new ZVaviCore(1)) {}
    ~Core() { delete core; }
    // Gives a writable core even from a const Core, which is how setIdx1 sets fields through a
    // const reference.
    ZVaviCore* operator->() const { return core; }
    ZVAviDemux* handle() const { return ZVaviCoreToHandle(core); }
    ZVaviCore* core;
};

// The fill values show which outputs a call left alone: a refused read must leave stream at
// 0xEEEE.
struct EntryRead {
    ZVStatus status;
    uint32_t offset = 0xEEEEEEEEu;
    uint32_t flags = 0xEEEEEEEEu;
    uint32_t size = 0xEEEEEEEEu;
    uint16_t stream = 0xEEEE;
    uint32_t type = 0xEEEEEEEEu;
};

// Passes the stream on as it is, so nullptr can be tested too. The call's status and outputs come
// back together.
EntryRead readEntry(const Core& c, ZVfileStream* s, uint32_t pos, uint32_t moviBase = kMoviBase) {
    EntryRead r;
    r.status = c->getIndexEntry(s, pos, &r.offset, &r.flags, &r.size, moviBase, &r.stream, &r.type);
    return r;
}

// kIdx1Pos bytes, then the entries as an idx1 payload, then `tail` bytes.
Bytes idx1File(const std::vector<Idx1Entry>& entries, size_t tail = 0) {
    // With two entries the payload covers bytes 1000 to 1031, and without a tail the file ends
    // there.
    return cat({pattern(kIdx1Pos, 0x40), idx1Payload(entries), pattern(tail, 0x80)});
}

// Makes room for the given number of 16-byte entries. getIndexEntry checks positions against these
// fields, so they have to be set before an entry is read.
void setIdx1(const Core& c, uint32_t entries) {
    c->idx1Offset = kIdx1Pos;
    c->idx1Size = entries * 16;
    c->moviOffset = kMoviBase;
}

}  // namespace

// The first entry read decides, for the demuxer's life, whether offsets are
// relative to the "movi" type code (kMoviBase - 4) or absolute.
TEST(Idx1Entry, DecodesFieldsAndSettlesTheOffsetBaseOnTheFirstEntry) {
    struct Expect {
        uint16_t stream;
        uint32_t type;
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };
    struct Row {
        const char* name;
        Idx1Entry first, second;
        uint8_t relative;
        Expect e1, e2;
    };
    // An entry lists type, flags, offset and size. A first offset of 4 is below 2048, so offsets
    // count from 2044: 4 gives 2048 and the later 4096 gives 6140. A first offset of 2060 is
    // absolute, and so the later 100 stays 100. "dc" read as a little-endian number is 0x6364. For
    // "ix", 0x69 and 0x78 have low nibbles 9 and 8, hence stream 98. 0xFFFFFFFF + 2044 wraps to
    // 2043.
    const Row rows[] = {
        {"relative from the first entry", {"00dc", 0x10, 4, 100}, {"01wb", 0, 4096, 50}, 1,
         {0, 0x6364, 0x10, 2048, 100}, {1, 0x6277, 0, 6140, 50}},
        {"absolute from the first entry, also for small later offsets", {"00dc", 0x10, 2060, 100},
         {"00dc", 0, 100, 7}, 0, {0, 0x6364, 0x10, 2060, 100}, {0, 0x6364, 0, 100, 7}},
        {"an offset equal to the movi base is absolute", {"00db", 0x12, 2048, 1}, {"00pc", 0, 3, 2}, 0,
         {0, 0x6264, 0x12, 2048, 1}, {0, 0x6370, 0, 3, 2}},
        {"stream digits are low nibbles", {"ix00", 0, 0, 24}, {"99wb", 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, 1,
         {98, 0x3030, 0, 2044, 24}, {99, 0x6277, 0, 2043, 0xFFFFFFFFu}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new core for each row, because the base is settled once per core.
        Core c;
        setIdx1(c, 2);
        MemoryStream s(idx1File({r.first, r.second}));
        EXPECT_EQ(0, c->idx1BaseKnown);
        const Expect* want[] = {&r.e1, &r.e2};
        // The order matters: entry 0 has to be read first, as it settles how entry 1 is taken.
        for (uint32_t k = 0; k < 2; ++k) {
            const EntryRead got = readEntry(c, s.get(), kIdx1Pos + 16 * k);
            ASSERT_EQ(STATUS_OK, got.status);
            EXPECT_EQ(want[k]->stream, got.stream);
            EXPECT_EQ(want[k]->type, got.type);
            EXPECT_EQ(want[k]->flags, got.flags);
            EXPECT_EQ(want[k]->offset, got.offset);
            EXPECT_EQ(want[k]->size, got.size);
        }
        EXPECT_EQ(1, c->idx1BaseKnown);
        EXPECT_EQ(r.relative, c->idx1Relative);
    }
}

TEST(Idx1Entry, MustLieWhollyInsideThePayload) {
    Core c;
    c->idx1Offset = kIdx1Pos;
    // Ten entries, bytes 1000 to 1159, while the file below holds twelve. A read at 1160 would
    // find a whole entry, so a refusal there comes from the payload's bounds and not from the end
    // of the file.
    c->idx1Size = 160;
    c->moviOffset = kMoviBase;
    std::vector<Idx1Entry> entries(12, Idx1Entry{"00dc", 0x10, 4, 10});
    MemoryStream s(idx1File(entries));
    struct Row {
        const char* name;
        uint32_t pos;
        ZVStatus status;
    };
    // The last valid start is 1160 - 16 = 1144. 0xFFFFFFF8 + 16 wraps to 8, which a plain 32-bit
    // sum would take for a position before the end. The valid entry comes last because reading it
    // settles the base, which the refused rows expect to be open on the same core.
    const Row rows[] = {
        {"one past the payload", 1145, STATUS_ERROR},
        {"just after the payload", 1160, STATUS_ERROR},
        {"near 4 GiB, where pos + 16 wraps", 0xFFFFFFF8u, STATUS_ERROR},
        {"last entry", 1144, STATUS_OK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A position that no row uses, so any seek made by a refused call would show.
        s->Seek(7);
        const uint64_t readsBefore = ZVTestStreamSourceReads(s.get());
        const EntryRead got = readEntry(c, s.get(), r.pos);
        EXPECT_EQ(r.status, got.status);
        if (r.status == STATUS_OK) continue;
        // Refused before any stream access, and nothing decided.
        EXPECT_EQ(7u, s->GetPosition());
        EXPECT_EQ(readsBefore, ZVTestStreamSourceReads(s.get()));
        EXPECT_EQ(0xEEEEu, got.stream);
        EXPECT_EQ(0, c->idx1BaseKnown);
    }
}

// A short read at each field fails; once the offset is read, the base
// decision is made and stands.
TEST(Idx1Entry, ShortReadsFailAndTheBaseDecisionStandsAfterTheOffset) {
    struct Row {
        size_t bytesThere;
        uint8_t decided;
    };
    // An entry holds type, flags, offset and size, four bytes each. With 11 bytes the offset is
    // cut and nothing is decided; with 12 it is whole, so the base is settled although the missing
    // size makes the read fail.
    const Row rows[] = {{0, 0}, {1, 0}, {3, 0}, {7, 0}, {11, 0}, {12, 1}, {15, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE("entry bytes in the file: " + std::to_string(r.bytesThere));
        Core c;
        setIdx1(c, 1);
        Bytes b = idx1File({{"00dc", 0x10, 4, 10}});
        truncate(b, kIdx1Pos + r.bytesThere);
        MemoryStream s(b);
        EXPECT_EQ(STATUS_ERROR, readEntry(c, s.get(), kIdx1Pos).status);
        EXPECT_EQ(r.decided, c->idx1BaseKnown);
        if (r.decided == 0) continue;
        // Relative, from the cut entry's offset 4, also for a later offset
        // above the movi base.
        MemoryStream whole(idx1File({{"00dc", 0x10, 5000, 10}}));
        // The same core again: 2048 + 5000 - 4 = 7044. Had the failed read left the base open,
        // 5000 would have been taken as absolute and returned unchanged.
        EXPECT_EQ(kMoviBase + 5000 - 4, readEntry(c, whole.get(), kIdx1Pos).offset);
    }
    Core c;
    setIdx1(c, 1);
    EXPECT_EQ(STATUS_ERROR, readEntry(c, nullptr, kIdx1Pos).status);
}

TEST(Idx1ChunkInfo, ScansBytewiseForTheNextStreamChunkHeader) {
    struct Row {
        const char* name;
        Bytes bytes;
        uint32_t start;
        ZVStatus status;
        uint16_t stream;
        uint32_t size;
        uint32_t dataPos;
    };
    const Bytes payload = pattern(20, 1);
    // The data position is the header's position plus 8: three bytes in front give 11, and the
    // header at 100 gives 108 although the scan starts at 90. "xy" is stream 89, from the low
    // nibbles of 0x78 and 0x79. Rows that fail expect zeros in all outputs.
    const Row rows[] = {
        {"three bytes before a 00dc header", cat({Bytes{'A', 'A', 'A'}, chunk("00dc", payload)}), 0,
         STATUS_OK, 0, 20, 3 + 8},
        {"letters as digits", cat({Bytes{'A', 'A'}, chunk("xydb", payload)}), 0, STATUS_OK, 89, 20, 2 + 8},
        {"unknown type skipped", cat({fourccBytes("00zz"), chunk("01wb", payload)}), 0, STATUS_OK, 1, 20,
         4 + 8},
        {"pc", cat({pattern(100, 0xA0), chunk("02pc", payload)}), 90, STATUS_OK, 2, 20, 100 + 8},
        {"header at the start", chunk("00dc", payload), 0, STATUS_OK, 0, 20, 8},
        {"nothing to the end of the file", fourccBytes("AAAAAAAA"), 0, STATUS_ERROR, 0, 0, 0},
        {"size cut off", cat({fourccBytes("00dc"), Bytes{1, 0}}), 0, STATUS_ERROR, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Core c;
        MemoryStream s(r.bytes);
        // Filled with other values first, so the zeros of the failing rows must have been written
        // by the call.
        uint16_t stream = 0xEEEE;
        uint32_t size = 0xEEEEEEEEu, dataPos = 0xEEEEEEEEu;
        EXPECT_EQ(r.status, c->getChunkInfo(s.get(), r.start, &stream, &size, &dataPos));
        EXPECT_EQ(r.stream, stream);
        EXPECT_EQ(r.size, size);
        EXPECT_EQ(r.dataPos, dataPos);
    }
    Core c;
    uint16_t stream = 1;
    uint32_t size = 1, dataPos = 1;
    EXPECT_EQ(STATUS_ERROR, c->getChunkInfo(nullptr, 0, &stream, &size, &dataPos));
    // Each output started at 1, so a sum of 0 shows that a null stream clears them too.
    EXPECT_EQ(0u, stream + size + dataPos);
}

TEST(Idx1Data, ReadsTheBytesAtAPosition) {
    Core c;
    const Bytes file = pattern(64, 0);
    MemoryStream s(file);
    uint8_t buf[8] = {};
    ASSERT_EQ(STATUS_OK, c->getData(s.get(), 10, 8, buf));
    EXPECT_EQ(Bytes(file.begin() + 10, file.begin() + 18), Bytes(buf, buf + 8));
    // Four bytes are left from position 60, so a read of 8 fails instead of returning a part.
    EXPECT_EQ(STATUS_ERROR, c->getData(s.get(), 60, 8, buf));
    EXPECT_EQ(STATUS_ERROR, c->getData(nullptr, 0, 8, buf));
}

// Through the exported forwards, on hand-set movi tables.
TEST(MoviGeometry, FieldQueriesWriteZeroAndFailWhenTheWalkFoundNothing) {
    Core c;
    // Set to 7 before each failing call, so a 0 afterwards was written by that call.
    uint32_t v = 7;
    EXPECT_EQ(STATUS_ERROR, ZVAviPushGetMoviOffset(c.handle(), &v));
    EXPECT_EQ(0u, v);
    v = 7;
    EXPECT_EQ(STATUS_ERROR, ZVAviPushGetMoviSize(c.handle(), &v));
    EXPECT_EQ(0u, v);
    v = 7;
    EXPECT_EQ(STATUS_ERROR, ZVAviPushGetIdx1Offset(c.handle(), &v));
    EXPECT_EQ(0u, v);
    c->moviOffset = 2048;
    c->moviSize = 5000;
    c->idx1Offset = 9000;
    EXPECT_EQ(STATUS_OK, ZVAviPushGetMoviOffset(c.handle(), &v));
    EXPECT_EQ(2048u, v);
    EXPECT_EQ(STATUS_OK, ZVAviPushGetMoviSize(c.handle(), &v));
    EXPECT_EQ(5000u, v);
    EXPECT_EQ(STATUS_OK, ZVAviPushGetIdx1Offset(c.handle(), &v));
    EXPECT_EQ(9000u, v);
}

TEST(MoviGeometry, ListLookups) {
    const uint64_t k4G = 0x100000000ull;
    std::vector<uint64_t> sixteen;
    // The starts are 768 MiB apart, so from the seventh list on they lie above 4 GiB and a lookup
    // in 32 bits would go wrong.
    for (uint64_t i = 0; i < 16; ++i) sixteen.push_back(4096 + i * 0x30000000ull);
    struct Row {
        const char* name;
        std::vector<uint64_t> lists;
        uint64_t position;
        ZVStatus status;
        uint32_t list;  // 0xEEEE: untouched
    };
    // The answer is the last list that starts at or before the position, and list 0 for a position
    // before the first. The list's size plays no part: each is 1000 bytes long, yet a position
    // gigabytes further on still belongs to it. Without lists the output is left alone.
    const Row rows[] = {
        {"no list", {}, 4096, STATUS_ERROR, 0xEEEE},
        {"one list, before it", {4096}, 16, STATUS_OK, 0},
        {"one list, far beyond it", {4096}, 5 * k4G, STATUS_OK, 0},
        {"two lists, before the first", {4096, k4G + 16}, 16, STATUS_OK, 0},
        {"two lists, start of the first", {4096, k4G + 16}, 4096, STATUS_OK, 0},
        {"two lists, just below 4 GiB", {4096, k4G + 16}, k4G - 1, STATUS_OK, 0},
        {"two lists, just before the second", {4096, k4G + 16}, k4G + 15, STATUS_OK, 0},
        {"two lists, start of the last", {4096, k4G + 16}, k4G + 16, STATUS_OK, 1},
        {"two lists, inside the last", {4096, k4G + 16}, 3 * k4G, STATUS_OK, 1},
        {"sixteen lists, inside the eighth", sixteen, sixteen[7] + 100, STATUS_OK, 7},
        {"sixteen lists, start of the ninth", sixteen, sixteen[8], STATUS_OK, 8},
        {"sixteen lists, inside the last", sixteen, sixteen[15] + 1, STATUS_OK, 15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Core c;
        for (uint64_t p : r.lists) c->moviLists[c->moviCount++] = ZVMoviList{p, 1000};
        uint32_t list = 0xEEEE;
        EXPECT_EQ(r.status, ZVAviPushGetMoviIndexFromPosition(c.handle(), r.position, &list));
        EXPECT_EQ(r.list, list);
    }
}

TEST(MoviGeometry, ByIndexQueriesStopAtTheListCount) {
    Core c;
    c->moviLists[0] = ZVMoviList{4096, 1000};
    // The start does not fit in 32 bits, and the size is close to the largest 32-bit value, so a
    // cut or a signed conversion would show.
    c->moviLists[1] = ZVMoviList{0x100000010ull, 0xFFFFFFF0ull};
    c->moviCount = 2;
    uint64_t pos = 0;
    uint32_t size = 0;
    ASSERT_EQ(STATUS_OK, ZVAviPushGetMoviOffsetByIndex(c.handle(), 1, &pos));
    EXPECT_EQ(0x100000010ull, pos);
    ASSERT_EQ(STATUS_OK, ZVAviPushGetMoviSizeByIndex(c.handle(), 1, &size));
    EXPECT_EQ(0xFFFFFFF0u, size);
    pos = 7;
    size = 7;
    // Index 2 equals the count. Unlike the field queries above, these calls leave the output as it
    // was when they fail.
    EXPECT_EQ(STATUS_ERROR, ZVAviPushGetMoviOffsetByIndex(c.handle(), 2, &pos));
    EXPECT_EQ(STATUS_ERROR, ZVAviPushGetMoviSizeByIndex(c.handle(), 2, &size));
    EXPECT_EQ(7u, pos);
    EXPECT_EQ(7u, size);
}

// Builder files with one, two and sixteen movi lists (a seventeenth AVIX
// form is past the walk's limit): every chunk lies in the list the lookup
// names.
TEST(MoviGeometry, BuilderFilesAgreeWithTheirLayout) {
    const int framesPerRiff = 3;
    for (int riffs : {1, 2, 16, 17}) {
        SCOPED_TRACE("RIFF forms: " + std::to_string(riffs));
        const AviLayout l = build(openDmlFile(framesPerRiff, riffs, 1));
        MemoryFile file(l.bytes);
        ZVAviDemux* demux = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(file.get(), &demux));
        // The walk keeps at most 16 lists, so the file with 17 forms is expected to report 16.
        const uint32_t lists = riffs < 16 ? static_cast<uint32_t>(riffs) : 16u;
        uint32_t v = 0;
        ASSERT_EQ(STATUS_OK, ZVAviPushGetMoviOffset(demux, &v));
        EXPECT_EQ(l.moviDataPos, v);
        ASSERT_EQ(STATUS_OK, ZVAviPushGetMoviSize(demux, &v));
        // The size in a list header includes the 4-byte "movi" type code; the reported one does
        // not, as the position lies behind the code.
        EXPECT_EQ(l.moviListSize - 4, v);
        ASSERT_EQ(STATUS_OK, ZVAviPushGetIdx1Offset(demux, &v));
        EXPECT_EQ(l.idx1DataPos, v);
        for (uint32_t i = 0; i < lists; ++i) {
            uint64_t pos = 0;
            uint32_t size = 0;
            ASSERT_EQ(STATUS_OK, ZVAviPushGetMoviOffsetByIndex(demux, i, &pos));
            EXPECT_EQ(l.moviDataPositions[i], pos);
            ASSERT_EQ(STATUS_OK, ZVAviPushGetMoviSizeByIndex(demux, i, &size));
            EXPECT_EQ(l.moviListSizes[i] - 4, size);
        }
        uint64_t pos = 0;
        // The first index past the end. With 17 forms this is the list that the walk did not keep.
        EXPECT_EQ(STATUS_ERROR, ZVAviPushGetMoviOffsetByIndex(demux, lists, &pos));
        // Two chunks (video and audio) per frame.
        for (size_t j = 0; j < l.chunkHeaderPos.size(); ++j) {
            // Six chunks to a form: chunk 7 belongs to list 7 / 6 = 1. In the file with 17 forms,
            // chunks 96 to 101 belong to form 16, which is not kept, so the lookup names the last
            // known list, 15.
            const uint32_t owner = static_cast<uint32_t>(j / (2 * framesPerRiff));
            uint32_t list = 0xEEEE;
            ASSERT_EQ(STATUS_OK, ZVAviPushGetMoviIndexFromPosition(demux, l.chunkHeaderPos[j], &list));
            EXPECT_EQ(owner < lists ? owner : lists - 1, list) << "chunk " << j;
        }
        ZVAviPushClose(demux);
    }
}

// Every entry converted by getIndexEntry names the chunk header at the
// position it returns, on ffmpeg's relative and GStreamer's absolute idx1.
TEST(Idx1Entry, RealFilesEveryEntryPointsAtItsChunkHeader) {
    ZV_REQUIRE_CORPUS();
    int files = 0;
    for (const CorpusFile& f : corpusFiles()) {
        if (!f.hasIdx1 || f.has("big")) continue;
        SCOPED_TRACE(f.name);
        ZVAviDemux* demux = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(f.path.c_str(), &demux));
        ZVaviCore* core = ZVaviCoreFromHandle(demux);
        // The corpus gives the position of the chunk header; the payload starts 8 bytes later.
        EXPECT_EQ(f.idx1Pos + 8, core->idx1Offset);
        EXPECT_EQ(f.idx1Size, core->idx1Size);
        const Bytes bytes = corpusBytes(f);
        ASSERT_EQ(f.fileSize, bytes.size());
        uint32_t entries = 0;
        // Has no end condition of its own: it stops when getIndexEntry refuses the position behind
        // the payload. The count is compared below, so stopping early would not pass unnoticed.
        for (uint32_t pos = core->idx1Offset;; pos += 16, ++entries) {
            uint32_t offset, flags, size, type;
            uint16_t stream;
            if (core->getIndexEntry(core->parseStream, pos, &offset, &flags, &size, core->moviOffset, &stream,
                                    &type) != STATUS_OK) {
                break;
            }
            SCOPED_TRACE("entry " + std::to_string(entries));
            // An ASSERT, because the lines below index bytes directly and need the whole 8-byte
            // header inside the file.
            ASSERT_LE(offset, bytes.size() - 8);
            // The low nibble of an ASCII digit is its value: "12" is 0x31 0x32 and gives 1 * 10 +
            // 2.
            EXPECT_EQ(stream, (bytes[offset] & 0x0F) * 10 + (bytes[offset + 1] & 0x0F));
            EXPECT_EQ(type, getU16(bytes, offset + 2));
            EXPECT_EQ(size, getU32(bytes, offset + 4));
        }
        EXPECT_EQ(f.idx1Entries, entries);
        // Settled by the first entry read in the loop, so it can be checked only after it.
        EXPECT_EQ(f.idx1Absolute ? 0 : 1, core->idx1Relative);
        ZVAviPushClose(demux);
        ++files;
    }
    // Keeps the test from passing when the filter above leaves few files or none.
    EXPECT_GE(files, 5);
}
