// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// OpenDML index reader: the kind decision, entry conversion, loaded and
// unloaded reads, stream position and references, the walk's hand-over, and
// counts from the file that the file cannot hold.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "ZVaviCore.h"
#include "ZVaviINDX.h"
#include "container/walk_fixtures.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

// References held, through the operations every platform's ZVobject has.
uint32_t refCount(ZVobject* o) {
    // Acquire adds a reference and Release takes it back, so the count ends as it began, and
    // Release's return value is the number still held. The object must already hold at least one
    // reference, or this Release would be the last one.
    o->Acquire();
    return o->Release();
}

// A failed ASSERT leaves the test body early, so the allocation switch is reset in a destructor.
// Otherwise a failure armed by one test could strike in a later one.
struct AllocationSwitchOff {
    ~AllocationSwitchOff() { ZVTestFailAllocation(0, 0); }
};

// One reference to a new reader, released at the end of the scope.
struct Reader {
    // Readers are reference counted, so the scope gives up its reference with Release and never
    // uses delete. Declare a Reader after the stream it reads: locals die in reverse order, and
    // the reader must drop its stream reference while the stream still exists.
    ZVaviINDX* r = new ZVaviINDX();
    ~Reader() {
        if (r != nullptr) r->Release();
    }
    ZVaviINDX* operator->() const { return r; }
};

// GetEntry's outputs, preset to values no entry here has, so a test sees
// which outputs a call wrote.
struct Entry {
    uint64_t offset = 0xAAAAAAAAAAAAAAAAull;
    uint64_t offset2 = 0xBBBBBBBBBBBBBBBBull;
    uint32_t size = 0xCCCCCCCCu;
    uint8_t keyFrame = 0xDD;
    uint32_t duration = 0xEEEEEEEEu;
    // Compares all five outputs with a freshly preset Entry, so a failing call that wrote even one
    // of them is noticed.
    bool untouched() const {
        Entry fresh;
        return offset == fresh.offset && offset2 == fresh.offset2 && size == fresh.size &&
               keyFrame == fresh.keyFrame && duration == fresh.duration;
    }
};

ZVStatus get(ZVaviINDX* r, uint32_t n, Entry* e) {
    return r->GetEntry(n, &e->offset, &e->offset2, &e->size, &e->keyFrame, &e->duration);
}

ZVStatus next(ZVaviINDX* r, Entry* e) {
    return r->GetNextEntry(&e->offset, &e->offset2, &e->size, &e->keyFrame, &e->duration);
}

uint32_t kindOf(ZVaviINDX* r) {
    // The preset is a value no test expects, so a getter that returns STATUS_OK without writing
    // its output still fails the comparison. EXPECT is used because ASSERT macros return without a
    // value and do not compile in a function that returns one.
    uint32_t v = 0xFFFFFFFFu;
    EXPECT_EQ(STATUS_OK, r->IndexType(&v));
    return v;
}

uint32_t totalOf(ZVaviINDX* r) {
    uint32_t v = 0xFFFFFFFFu;
    EXPECT_EQ(STATUS_OK, r->TotalEntries(&v));
    return v;
}

uint32_t dataTypeOf(ZVaviINDX* r) {
    uint32_t v = 0xFFFFFFFFu;
    EXPECT_EQ(STATUS_OK, r->IndexedDataType(&v));
    return v;
}

// The index chunk lies at kChunkPos, after filler, with filler after it.
constexpr uint64_t kChunkPos = 100;
// The chunk starts at 100 and its entries at 132, after a 32-byte header, so a reader that
// confused chunk-relative and file positions would hit filler. With `trailing` 0 the chunk ends
// the file, which the tests of cut and oversized counts rely on.
Bytes placed(const Bytes& indexChunk, size_t trailing = 16) {
    return cat({pattern(kChunkPos, 0x40), indexChunk, pattern(trailing, 0x80)});
}

// The chunk with its size field set to `size`.
Bytes claimingSize(Bytes indexChunk, uint32_t size) {
    // The size field follows the four-byte id. Only the claim changes, the bytes stay as they are,
    // so a chunk can promise more records than the data has.
    overwrite(indexChunk, 4, u32le(size));
    return indexChunk;
}

// Standard index entries numbered so that entry n is recognisable.
std::vector<StdEntry> numberedStd(uint32_t count) {
    std::vector<StdEntry> v;
    // Entry 2, for example, has offset 0x1200, size 12 and no key-frame mark; entries 0, 3 and 6
    // are key frames. Tests that compare offsets mostly use base 8, which cancels the 8 the reader
    // subtracts, so the numbers come back unchanged.
    for (uint32_t n = 0; n < count; ++n) v.push_back({0x1000u + 0x100u * n, 10u + n, n % 3 == 0});
    return v;
}

std::vector<SuperEntry> numberedSuper(uint32_t count) {
    std::vector<SuperEntry> v;
    // Offsets start at 4 GiB, so one cut to 32 bits shows up at once. Entry 2 has offset
    // 0x100020000, size 0x2002 and duration 75.
    for (uint32_t n = 0; n < count; ++n) {
        v.push_back({0x100000000ull + 0x10000ull * n, 0x2000u + n, 25u * (n + 1)});
    }
    return v;
}

// A byte source that may hide its size or claim a larger one, as network
// sources and sparse test files do. Reads past the bytes end the data;
// reads from failFrom on fail, as a broken connection does.
struct VirtualSource {
    Bytes bytes;
    // While false, the size callback fails and the reader cannot learn how long the data is; it
    // then has to find the end by reading.
    bool sized = false;
    uint64_t claimedSize = 0;
    // The default lies beyond any real position, so no read fails unless a test lowers it.
    uint64_t failFrom = UINT64_MAX;

    static ZVStatus read(void* h, uint64_t pos, void* buf, uint32_t size, uint32_t* got) {
        const VirtualSource* v = static_cast<VirtualSource*>(h);
        const Bytes& b = v->bytes;
        *got = 0;
        // Only the start of a read is tested: one that begins below failFrom may still return
        // bytes from beyond it. The failure check comes before the end check, so a position past
        // both reports an error and not the end of the data.
        if (pos >= v->failFrom) return STATUS_ERROR;
        if (pos >= b.size()) return STATUS_END;
        // pos is below the size here, so n is at least 1 and a successful read always delivers
        // something. A read that crosses the end is shortened: with 10 bytes left and 4096 asked
        // for, `got` is 10 and the status is still STATUS_OK.
        const uint64_t n = b.size() - pos;
        *got = static_cast<uint32_t>(n < size ? n : size);
        memcpy(buf, b.data() + pos, *got);
        return STATUS_OK;
    }
    static ZVStatus size(void* h, uint64_t* out) {
        const VirtualSource* v = static_cast<VirtualSource*>(h);
        if (!v->sized) return STATUS_ERROR;
        *out = v->claimedSize;
        return STATUS_OK;
    }
};

struct VirtualStream {
    // The stream is handed the address of this member, so a VirtualStream must not be copied or
    // moved. In return, tests can change sized, claimedSize and failFrom after opening, and later
    // callbacks see the new values.
    VirtualSource source;
    ZVfileStream* stream = new ZVfileStream();
    explicit VirtualStream(const Bytes& bytes) {
        source.bytes = bytes;
        ZVFileOps ops{&VirtualSource::read, &VirtualSource::size, nullptr};
        EXPECT_EQ(STATUS_OK, stream->OpenWithOps(&source, 4096, 2, ops));
    }
    // The destructor body runs before members are destroyed, so the callbacks still find a live
    // source while the stream goes away.
    ~VirtualStream() { delete stream; }
};

}  // namespace

TEST(FourCC, PacksFirstCharacterHighAndBack) {
    struct Row {
        const char* name;
        char text[5];
        uint32_t packed;
    };
    // In "indx" the 'i' (0x69) lands in the top byte and the 'x' (0x78) in the lowest. The last
    // row catches sign extension: 0xFF taken as a signed char is -1, and shifted up by 16 it would
    // set all the bits above and spoil the leading 0x80.
    const Row rows[] = {
        {"indx", "indx", 0x696E6478u},
        {"ix01", "ix01", 0x69783031u},
        {"bytes from 0x80 are unsigned", "\x80\xFF\x01\xFE", 0x80FF01FEu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char in[5];
        memcpy(in, row.text, 5);
        EXPECT_EQ(row.packed, FourCC_Str_to_Int(in));
        // Presetting the buffer to 1 makes the later check of out[4] prove that the terminating
        // zero was written.
        uint8_t out[5] = {1, 1, 1, 1, 1};
        FourCC_Int_to_Str(row.packed, out);
        EXPECT_EQ(0, memcmp(out, row.text, 4));
        EXPECT_EQ(0u, out[4]);
    }
}

TEST(OdmlIndex, KindDecision) {
    struct Row {
        const char* name;
        const char* chunkId;
        int indexType;
        int subType;
        uint32_t kind;
    };
    // For "indx" the type alone decides: 0 is a super index, anything else a field index. An id
    // starting with lower-case "ix" needs type 1 and sub type 0 together. Whatever else comes
    // along gives kNone, and Init fails.
    const Row rows[] = {
        {"indx type 0 is a super index", "indx", 0, 0, ZVaviINDX::kSuperIndex},
        {"indx type 0, any sub type", "indx", 0, 7, ZVaviINDX::kSuperIndex},
        {"indx type 1 is a field index", "indx", 1, 1, ZVaviINDX::kFieldIndex},
        {"indx any other type is a field index", "indx", 0x80, 0, ZVaviINDX::kFieldIndex},
        {"ix01 type 1 sub 0 is a standard index", "ix01", 1, 0, ZVaviINDX::kStandardIndex},
        {"ix followed by anything", "ix\xFFz", 1, 0, ZVaviINDX::kStandardIndex},
        {"ix00 sub type 1 is no index", "ix00", 1, 1, ZVaviINDX::kNone},
        {"ix00 type 0 is no index", "ix00", 0, 0, ZVaviINDX::kNone},
        {"upper-case IX is no index", "IX00", 1, 0, ZVaviINDX::kNone},
        {"xi00 is no index", "xi00", 1, 0, ZVaviINDX::kNone},
        {"idx1 is no index", "idx1", 1, 0, ZVaviINDX::kNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row uses the same single 12-byte record and overrides just the two type bytes, so a
        // difference in outcome comes from the id and those bytes.
        IndexOverrides o;
        o.indexType = row.indexType;
        o.indexSubType = row.subType;
        MemoryStream s(placed(ixField(row.chunkId, "00dc", 0x1000, {{8, 4, true, 12}}, o)));
        Reader r;
        const ZVStatus expected = row.kind == ZVaviINDX::kNone ? STATUS_ERROR : STATUS_OK;
        EXPECT_EQ(expected, r->Init(s.get(), kChunkPos, 1));
        EXPECT_EQ(row.kind, kindOf(r.r));
        // The chunk holds one 12-byte record: no whole 16-byte super-index
        // record.
        const uint32_t held = row.kind == ZVaviINDX::kNone || row.kind == ZVaviINDX::kSuperIndex ? 0u : 1u;
        // The 16 filler bytes after the chunk would give the file room for a 16-byte record (12 +
        // 16 = 28), so a count of 0 for a super index shows that the chunk's own size limits it
        // too. A standard index fits 12 / 8 = 1 record and a field index 12 / 12 = 1.
        EXPECT_EQ(held, totalOf(r.r));
    }
}

TEST(OdmlIndex, IndexedDataTypeFromTheLastTwoCharacters) {
    struct Row {
        const char* dataId;
        uint32_t type;
    };
    // The first two characters, the stream number, play no part. The match on "wb" is
    // case-sensitive and bound to the end of the id, hence the rows "01WB" and "wb00".
    const Row rows[] = {
        {"01wb", ZVaviINDX::kDataAudio}, {"02wb", ZVaviINDX::kDataAudio},
        {"99wb", ZVaviINDX::kDataAudio}, {"00dc", ZVaviINDX::kDataOther},
        {"01pc", ZVaviINDX::kDataOther}, {"00db", ZVaviINDX::kDataOther},
        {"01WB", ZVaviINDX::kDataOther}, {"wb00", ZVaviINDX::kDataOther},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dataId);
        MemoryStream s(placed(indxSuper(row.dataId, numberedSuper(1))));
        Reader r;
        // Before Init the reader reports data type 0, and the call still succeeds.
        EXPECT_EQ(0u, dataTypeOf(r.r));
        ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, 1));
        EXPECT_EQ(row.type, dataTypeOf(r.r));
    }
}

TEST(OdmlIndex, SuperIndexEntriesUnchanged) {
    Bytes c = indxSuper("00dc", numberedSuper(3));
    // The 8 bytes at 20 are reserved words in a super index: no base.
    overwrite(c, 20, u64le(0x1122334455667788ull));
    // With load 1 Init fills a table in memory; with 0 the table stays null and GetEntry goes to
    // the stream. Both paths have to give the same values, so the same checks run for each.
    for (uint8_t load : {1, 0}) {
        SCOPED_TRACE(load ? "loaded" : "from the file");
        MemoryStream s(placed(c));
        Reader r;
        ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, load));
        EXPECT_EQ(ZVaviINDX::kSuperIndex, kindOf(r.r));
        EXPECT_EQ(ZVaviINDX::kDataOther, dataTypeOf(r.r));
        EXPECT_EQ(3u, totalOf(r.r));
        EXPECT_EQ(0u, r->baseOffset);
        // Four 32-bit words make the 16-byte super record: a 64-bit offset, a size and a duration.
        EXPECT_EQ(4u, r->longsPerEntry);
        EXPECT_EQ(load != 0, r->entries != nullptr);
        Entry e;
        ASSERT_EQ(STATUS_OK, get(r.r, 2, &e));
        EXPECT_EQ(0x100020000ull, e.offset);
        EXPECT_EQ(0x2002u, e.size);
        EXPECT_EQ(75u, e.duration);
        // A super entry has no key-frame mark and no second offset. Both outputs are written as 0
        // rather than left at their presets.
        EXPECT_EQ(0u, e.keyFrame);
        EXPECT_EQ(0u, e.offset2);
    }
}

TEST(OdmlIndex, StandardEntryConversion) {
    struct Row {
        const char* name;
        uint64_t base;
        uint32_t dwOffset;
        uint32_t dwSize;
        uint64_t offset;
        uint32_t size;
        uint8_t keyFrame;
    };
    // The stored offset points at a chunk's data, the reported one at its header 8 bytes earlier:
    // base + dwOffset - 8, so 0x10000 + 0x208 - 8 = 0x10200. The size is the low 31 bits, and bit
    // 31 means "not a key frame". In the third row the sum needs 64 bits: 0x100000000 + 0xFFFFFFF0
    // - 8 = 0x1FFFFFFE8.
    const Row rows[] = {
        {"bit 31 set: not a key frame", 0x10000, 0x208, 0x80001000u, 0x10200, 0x1000, 0},
        {"bit 31 clear: key frame", 0x10000, 0x208, 0x00001000u, 0x10200, 0x1000, 1},
        {"the base lifts the offset past 4 GiB", 0x100000000ull, 0xFFFFFFF0u, 0x7FFFFFFFu,
         0x1FFFFFFE8ull, 0x7FFFFFFF, 1},
        {"size 0 with bit 31 set", 0, 0x10, 0x80000000u, 8, 0, 0},
    };
    for (const Row& row : rows) {
        for (uint8_t load : {1, 0}) {
            SCOPED_TRACE(std::string(row.name) + (load ? ", loaded" : ", from the file"));
            Bytes c = ixStandard("ix01", "01wb", row.base, {{0, 0, true}});
            // The first entry lies right after the 32-byte header. Its two words are written raw,
            // so bit 31 and the offset are exactly those of the row, whatever the builder would
            // make of them.
            overwrite(c, 32, cat({u32le(row.dwOffset), u32le(row.dwSize)}));
            MemoryStream s(placed(c));
            Reader r;
            ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, load));
            EXPECT_EQ(ZVaviINDX::kStandardIndex, kindOf(r.r));
            EXPECT_EQ(ZVaviINDX::kDataAudio, dataTypeOf(r.r));
            Entry e;
            ASSERT_EQ(STATUS_OK, get(r.r, 0, &e));
            EXPECT_EQ(row.offset, e.offset);
            EXPECT_EQ(row.size, e.size);
            EXPECT_EQ(row.keyFrame, e.keyFrame);
            EXPECT_EQ(0u, e.offset2);
            EXPECT_EQ(0u, e.duration);
        }
    }
}

TEST(OdmlIndex, FieldIndexHasASecondOffset) {
    // Both offsets get the same base and the same 8 taken off. For entry 1 that is 0x20000 + 0x300
    // - 8 = 0x202F8 and 0x20000 + 0x390 - 8 = 0x20388.
    const std::vector<FieldEntry> fields = {{0x100, 50, true, 0x180}, {0x300, 60, false, 0x390}};
    for (uint8_t load : {1, 0}) {
        SCOPED_TRACE(load ? "loaded" : "from the file");
        MemoryStream s(placed(ixField("indx", "00dc", 0x20000, fields)));
        Reader r;
        ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, load));
        EXPECT_EQ(ZVaviINDX::kFieldIndex, kindOf(r.r));
        EXPECT_EQ(3u, r->longsPerEntry);
        Entry e;
        ASSERT_EQ(STATUS_OK, get(r.r, 1, &e));
        EXPECT_EQ(0x202F8u, e.offset);
        EXPECT_EQ(0x20388u, e.offset2);
        EXPECT_EQ(60u, e.size);
        EXPECT_EQ(0u, e.keyFrame);
        // Going back from entry 1 to entry 0 shows that entries can be taken in any order.
        ASSERT_EQ(STATUS_OK, get(r.r, 0, &e));
        EXPECT_EQ(0x200F8u, e.offset);
        EXPECT_EQ(0x20178u, e.offset2);
        EXPECT_EQ(1u, e.keyFrame);
    }
}

TEST(OdmlIndex, OutOfRangeEntryChangesNothing) {
    MemoryStream s(placed(ixStandard("ix00", "00dc", 0, numberedStd(4))));
    for (uint8_t load : {1, 0}) {
        SCOPED_TRACE(load ? "loaded" : "from the file");
        Reader r;
        Entry e;
        EXPECT_EQ(STATUS_ERROR, get(r.r, 0, &e)) << "a new reader has no entries";
        EXPECT_TRUE(e.untouched());
        ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, load));
        // Taking entry 2 first gives lastEntry a value other than 0, so the check at the end can
        // tell whether a refused call moved it.
        ASSERT_EQ(STATUS_OK, get(r.r, 2, &e));
        Entry out;
        // Four entries make 3 the last valid number, so 4 is the first refused one. 0xFFFFFFFF
        // would become 0 if a bounds check added 1 to it in 32 bits.
        EXPECT_EQ(STATUS_ERROR, get(r.r, 4, &out));
        EXPECT_EQ(STATUS_ERROR, get(r.r, 0xFFFFFFFFu, &out));
        EXPECT_TRUE(out.untouched());
        EXPECT_EQ(2u, r->lastEntry);
    }
}

TEST(OdmlIndex, NextEntryFollowsTheLastOneTaken) {
    MemoryStream s(placed(ixStandard("ix00", "00dc", 8, numberedStd(8))));
    Reader r;
    ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, 0));
    Entry e;
    // GetNextEntry takes lastEntry + 1, and a new reader stands at 0, so its first result is entry
    // 1. A caller that wants entry 0 has to ask for it with GetEntry.
    ASSERT_EQ(STATUS_OK, next(r.r, &e));
    EXPECT_EQ(0x1100u, e.offset) << "a reader starts as if entry 0 had been taken";
    ASSERT_EQ(STATUS_OK, get(r.r, 5, &e));
    ASSERT_EQ(STATUS_OK, next(r.r, &e));
    EXPECT_EQ(0x1600u, e.offset);
    EXPECT_EQ(6u, r->lastEntry);
    // Init keeps the position in the entries.
    ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, 1));
    // The reader stood at 6, so the call after the second Init gives entry 7. Whoever points a
    // used reader at another index must therefore begin with GetEntry and not count on starting
    // from the front.
    ASSERT_EQ(STATUS_OK, next(r.r, &e));
    EXPECT_EQ(0x1700u, e.offset);
    EXPECT_EQ(STATUS_ERROR, next(r.r, &e)) << "past the last entry";
    // A refused GetNextEntry does not advance, so the reader stays on the last valid entry and
    // repeated calls keep failing.
    EXPECT_EQ(7u, r->lastEntry);
}

TEST(OdmlIndex, UnloadedReadsFollowLongsPerEntry) {
    struct Row {
        const char* name;
        int longs;
        uint8_t load;
        uint32_t n;
        uint32_t expectedSlot;  // the 12-byte slot whose first 8 bytes are read
    };
    // Entries written as 12-byte slots (field-index layout), read as a
    // standard index: the stride decides which bytes an unloaded read sees.
    const Row rows[] = {
        {"longs 3: entry n at 32 + 12n", 3, 0, 2, 2},
        {"longs 0: every entry at 32", 0, 0, 2, 0},
        {"loaded: the kind's 8-byte stride", 0, 1, 3, 2},
    };
    // Slot i holds offset 0x100 * (i + 1) and size i + 1, so either value tells which slot was
    // read. Loaded entry 3 sits at 32 + 3 * 8 = 56, the same place as slot 2 at 32 + 2 * 12, which
    // is why that row expects slot 2 although wLongsPerEntry is 0.
    std::vector<FieldEntry> slots;
    for (uint32_t i = 0; i < 6; ++i) slots.push_back({0x100u * (i + 1), i + 1, true, 0x10u});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IndexOverrides o;
        o.longsPerEntry = row.longs;
        o.indexType = 1;
        o.indexSubType = 0;
        MemoryStream s(placed(ixField("ix00", "00dc", 8, slots, o)));
        Reader r;
        ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, row.load));
        Entry e;
        ASSERT_EQ(STATUS_OK, get(r.r, row.n, &e));
        EXPECT_EQ(0x100u * (row.expectedSlot + 1), e.offset);
        EXPECT_EQ(row.expectedSlot + 1, e.size);
    }
    // wLongsPerEntry 2, the usual value: entry n at 32 + 8n.
    MemoryStream s(placed(ixStandard("ix00", "00dc", 8, numberedStd(5))));
    Reader r;
    ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, 0));
    EXPECT_EQ(nullptr, r->entries);
    for (uint32_t n = 0; n < 5; ++n) {
        Entry e;
        ASSERT_EQ(STATUS_OK, get(r.r, n, &e));
        EXPECT_EQ(0x1000u + 0x100u * n, e.offset);
        EXPECT_EQ(10u + n, e.size);
        EXPECT_EQ(n % 3 == 0 ? 1u : 0u, e.keyFrame);
    }
}

TEST(OdmlIndex, StreamPositionIsKeptAlsoOnFailure) {
    // The stream's position belongs to the caller. Init and GetEntry have to read elsewhere in the
    // file and must put it back on each way out, including a read that fails halfway through the
    // header.
    const Bytes c = ixStandard("ix00", "00dc", 8, numberedStd(4));
    const Bytes whole = placed(c, 0);
    // Every cut of the file, from inside the chunk id to the full chunk.
    for (size_t cut = kChunkPos + 1; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("file cut at " + std::to_string(cut));
        Bytes file = whole;
        truncate(file, cut);
        MemoryStream s(file);
        // Position 7 is not a place where any of these reads would end, so finding it again means
        // that it was restored.
        s->Seek(7);
        Reader r;
        const ZVStatus st = r->Init(s.get(), kChunkPos, 1);
        // The number of chunk bytes left in the file. The limits below follow the header layout:
        // the type byte ends at 12, the count at 16, the base at 28 and the whole header at 32.
        // After a failed Init the fields read so far keep their values.
        const size_t have = cut - kChunkPos;
        // A whole header suffices: the count is cut to the whole entries
        // the file holds, and those load.
        EXPECT_EQ(have >= 32 ? STATUS_OK : STATUS_ERROR, st);
        EXPECT_EQ(7u, s->GetPosition());
        // The kind is known from 12 header bytes on, the count from 16 (and
        // cut to what follows once the header is whole).
        EXPECT_EQ(have >= 12 ? ZVaviINDX::kStandardIndex : ZVaviINDX::kNone, kindOf(r.r));
        // With 47 bytes left, (47 - 32) / 8 gives one whole entry. With an incomplete header
        // nothing is cut and the header's own count of 4 stands. Inside the loop this name hides
        // the file bytes declared outside it.
        const uint32_t whole = have >= 32 ? static_cast<uint32_t>((have - 32) / 8) : 4u;
        EXPECT_EQ(have >= 16 ? (whole < 4 ? whole : 4u) : 0u, totalOf(r.r));
        EXPECT_EQ(have >= 28 ? 8u : 0u, r->baseOffset);
        for (uint32_t n = 0; n < 4 && have >= 32; ++n) {
            Entry e;
            // Entry n ends at 32 + 8 * (n + 1), so entry 0 needs 40 bytes of the chunk and entry 3
            // all 64.
            const bool present = have >= 32 + 8 * (n + 1);
            EXPECT_EQ(present ? STATUS_OK : STATUS_ERROR, get(r.r, n, &e)) << "entry " << n;
            if (present) {
                EXPECT_EQ(0x1000u + 0x100u * n, e.offset);
            }
            EXPECT_EQ(7u, s->GetPosition());
        }
    }
    // Not an index, and a loaded read.
    MemoryStream s(placed(c));
    s->Seek(3);
    Reader r;
    // One byte further on, the id no longer starts with "ix", so Init refuses it. The same reader
    // then takes the proper position, which shows that a failed Init does not spoil it for later
    // use.
    EXPECT_EQ(STATUS_ERROR, r->Init(s.get(), kChunkPos + 1, 1));
    EXPECT_EQ(3u, s->GetPosition());
    ASSERT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, 1));
    EXPECT_EQ(3u, s->GetPosition());
    Entry e;
    EXPECT_EQ(STATUS_OK, get(r.r, 1, &e));
    EXPECT_EQ(STATUS_ERROR, get(r.r, 4, &e));
    EXPECT_EQ(3u, s->GetPosition());
}

TEST(OdmlIndex, ReadErrorLeavesTheLaterEntriesZero) {
    // 600 super entries span more than one 4096-byte window: the second
    // refill fails, the table keeps the entries read before it.
    const uint32_t count = 600;
    VirtualStream v(placed(indxSuper("00dc", numberedSuper(count))));
    // With the true size known, the count of 600 is accepted and the full table is made before the
    // entries are read. That is why it survives the read error, unlike a table still growing for a
    // source of unknown size.
    v.source.sized = true;
    v.source.claimedSize = v.source.bytes.size();
    // Entry 100 lies at 132 + 1600 = 1732, well before the failing position 4196. The last entry
    // lies at 132 + 599 * 16 = 9716, far behind it.
    v.source.failFrom = kChunkPos + 4096;
    Reader r;
    EXPECT_EQ(STATUS_ERROR, r->Init(v.stream, kChunkPos, 1));
    ASSERT_NE(nullptr, r->entries);
    EXPECT_EQ(count, totalOf(r.r));
    Entry e;
    ASSERT_EQ(STATUS_OK, get(r.r, 100, &e));
    EXPECT_EQ(0x100000000ull + 0x10000ull * 100, e.offset);
    // GetEntry succeeds on an entry that was never read and returns zeros. After a failed Init
    // with a table present, STATUS_OK alone does not mean that the entry came from the file.
    ASSERT_EQ(STATUS_OK, get(r.r, count - 1, &e));
    EXPECT_EQ(0u, e.offset);
    EXPECT_EQ(0u, e.size);
    EXPECT_EQ(0u, e.duration);
}

TEST(OdmlIndex, RetargetingAndStreamReferences) {
    const Bytes file =
        cat({placed(ixStandard("ix00", "00dc", 8, numberedStd(3))), chunk("JUNK", pattern(40))});
    // The JUNK chunk is the last 48 bytes: an 8-byte header and 40 bytes of payload.
    const uint64_t junkPos = file.size() - 48;
    MemoryStream a(file);
    MemoryStream b(file);
    // The baseline is taken once both streams exist, so the later differences come from the reader
    // and its table.
    const int64_t live = ZVTestLiveAllocations();
    {
        Reader r;
        ASSERT_EQ(STATUS_OK, r->Init(a.get(), kChunkPos, 1));
        // One reference belongs to the MemoryStream's owner, the other to the reader.
        EXPECT_EQ(2u, refCount(a.get()));
        ASSERT_EQ(STATUS_OK, r->Init(a.get(), kChunkPos, 1));
        EXPECT_EQ(2u, refCount(a.get())) << "the same stream again: still one reference";

        // Onto a chunk that is no index, on the other stream.
        EXPECT_EQ(STATUS_ERROR, r->Init(b.get(), junkPos, 1));
        // Init changes over to the new stream and position even when it then finds no index there:
        // the old stream is released, the new one is held, and kind, count and table are reset.
        // Nothing of the previous index can be read through this reader any more.
        EXPECT_EQ(1u, refCount(a.get()));
        EXPECT_EQ(2u, refCount(b.get()));
        EXPECT_EQ(ZVaviINDX::kNone, kindOf(r.r));
        EXPECT_EQ(0u, totalOf(r.r));
        EXPECT_EQ(nullptr, r->entries);
        EXPECT_EQ(junkPos, r->chunkPos);
        Entry e;
        EXPECT_EQ(STATUS_ERROR, get(r.r, 0, &e));
        EXPECT_TRUE(e.untouched());
        EXPECT_EQ(live + 1, ZVTestLiveAllocations()) << "the reader alone: the old table is freed";
    }
    EXPECT_EQ(1u, refCount(b.get())) << "the destructor releases the stream";
    EXPECT_EQ(live, ZVTestLiveAllocations()) << "and the reader is gone";
}

TEST(OdmlIndex, CountBeyondTheFileIsCutToWhatTheFileHolds) {
    // nEntriesInUse 0xFFFFFFFF over three real entries: a table for the
    // count would be 64 GiB, or a wrapped few bytes on a 32-bit device, and a
    // walk over every entry would take hours. The file holds three records.
    IndexOverrides o;
    o.entriesInUse = 0xFFFFFFFFll;
    for (uint8_t load : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(load));
        MemoryStream s(placed(indxSuper("00dc", numberedSuper(3), o), 0));
        s->Seek(5);
        Reader r;
        // Reset after the reader was created, so that the count covers what Init allocates and
        // nothing else.
        ZVTestResetAllocationCount();
        EXPECT_EQ(STATUS_OK, r->Init(s.get(), kChunkPos, load));
        // Unloaded, Init allocates nothing. Loaded, it makes one table, because the count is cut
        // to 3 before the table is sized.
        EXPECT_EQ(load, ZVTestAllocationCount());
        EXPECT_EQ(load != 0, r->entries != nullptr);
        EXPECT_EQ(ZVaviINDX::kSuperIndex, kindOf(r.r));
        EXPECT_EQ(3u, totalOf(r.r));
        EXPECT_EQ(5u, s->GetPosition());
        Entry e;
        ASSERT_EQ(STATUS_OK, get(r.r, 2, &e));
        EXPECT_EQ(0x100020000ull, e.offset);
        EXPECT_EQ(STATUS_ERROR, get(r.r, 3, &e));
    }
    // A standard index cut inside its entries keeps the whole ones.
    Bytes ix = ixStandard("ix00", "00dc", 0, {{16, 4, true}, {32, 4, false}, {48, 4, true}});
    // Three 8-byte entries less 5 bytes leave 19, which is room for two whole ones.
    ix.resize(ix.size() - 5);
    MemoryStream cut(placed(ix, 0));
    Reader std;
    EXPECT_EQ(STATUS_OK, std->Init(cut.get(), kChunkPos, 0));
    EXPECT_EQ(2u, totalOf(std.r));
}

TEST(OdmlIndex, UnknownFileSizeGrowsTheTableWithTheReads) {
    {
        SCOPED_TRACE("a count its chunk does not hold");
        IndexOverrides o;
        o.entriesInUse = 0xFFFFFFFFll;
        // VirtualSource hides its size by default, so the chunk's size field is the one limit
        // known in advance. It covers three records, which is enough to size the table exactly.
        VirtualStream v(placed(indxSuper("01wb", numberedSuper(3), o), 0));
        Reader r;
        ZVTestResetAllocationCount();
        EXPECT_EQ(STATUS_OK, r->Init(v.stream, kChunkPos, 1));
        EXPECT_EQ(3u, totalOf(r.r));
        EXPECT_EQ(1u, ZVTestAllocationCount());
    }
    {
        SCOPED_TRACE("a count the data does not hold, in a chunk claiming 4 GiB");
        IndexOverrides o;
        o.entriesInUse = 0xFFFFFFFFll;
        VirtualStream v(placed(claimingSize(indxSuper("01wb", numberedSuper(3), o), 0xFFFFFFFFu), 0));
        Reader r;
        const int64_t live = ZVTestLiveAllocations();
        ZVTestResetAllocationCount();
        // Here neither the chunk nor the source limits the count, so the table can only grow as
        // data arrives. The data ends within the first block; Init fails and frees that block, yet
        // GetEntry still reads the real entries from the stream.
        EXPECT_EQ(STATUS_ERROR, r->Init(v.stream, kChunkPos, 1));
        EXPECT_EQ(1u, ZVTestAllocationCount()) << "one first block, never the count";
        EXPECT_EQ(nullptr, r->entries);
        EXPECT_EQ(live, ZVTestLiveAllocations());
        Entry e;
        ASSERT_EQ(STATUS_OK, get(r.r, 1, &e));
        EXPECT_EQ(0x100010000ull, e.offset);
    }
    // These counts run from a single small table to one of 16000 bytes, with 256 and 257 on either
    // side of a power of two. The first, middle and last entries are checked so that anything lost
    // while the table grows would show.
    for (uint32_t count : {3u, 256u, 257u, 1000u}) {
        SCOPED_TRACE("a true count of " + std::to_string(count));
        VirtualStream v(placed(indxSuper("01wb", numberedSuper(count)), 0));
        Reader r;
        EXPECT_EQ(STATUS_OK, r->Init(v.stream, kChunkPos, 1));
        ASSERT_NE(nullptr, r->entries);
        for (uint32_t n : {0u, count / 2, count - 1}) {
            Entry e;
            ASSERT_EQ(STATUS_OK, get(r.r, n, &e));
            EXPECT_EQ(0x100000000ull + 0x10000ull * n, e.offset);
            EXPECT_EQ(25u * (n + 1), e.duration);
        }
    }
    {
        SCOPED_TRACE("cut short after the table reached its full size");
        IndexOverrides o;
        o.entriesInUse = 100;
        // The chunk claims 24 header bytes plus 100 records, and 60 are there. The table already
        // has its final size when the data ends, so it is kept: entry 99 reads as zeros although
        // Init reports an error.
        VirtualStream v(placed(claimingSize(indxSuper("01wb", numberedSuper(60), o), 24 + 100 * 16), 0));
        Reader r;
        EXPECT_EQ(STATUS_ERROR, r->Init(v.stream, kChunkPos, 1));
        ASSERT_NE(nullptr, r->entries);
        Entry e;
        ASSERT_EQ(STATUS_OK, get(r.r, 99, &e));
        EXPECT_EQ(0u, e.offset);
    }
}

TEST(OdmlIndex, TableProductThatWouldWrapOn32Bits) {
    if (sizeof(size_t) > 4) GTEST_SKIP() << "the product fits a 64-bit size_t";
    // 0x10000001 records of 16 bytes: 16 bytes once wrapped in 32 bits. The
    // source claims a size that holds them, the chunk claims 4 GiB: the
    // count is cut to the records such a chunk holds, whose product stays
    // below 4 GiB, and that table cannot be had.
    IndexOverrides o;
    // 0x10000001 * 16 is 0x100000010, of which 32 bits keep only 0x10. A table that small would be
    // overrun by the second record.
    o.entriesInUse = 0x10000001ll;
    VirtualStream v(placed(claimingSize(indxSuper("00dc", numberedSuper(2), o), 0xFFFFFFFFu), 0));
    v.source.sized = true;
    // A claim of 2 TiB keeps the file size from cutting the count first, so the chunk's size field
    // is what decides.
    v.source.claimedSize = 0x20000000000ull;
    Reader r;
    ZVTestResetAllocationCount();
    EXPECT_EQ(STATUS_ERROR, r->Init(v.stream, kChunkPos, 1));
    // The 24 bytes are the header after id and size. (0xFFFFFFFF - 24) / 16 = 0x0FFFFFFE records,
    // and times 16 that is 0xFFFFFFE0, which still fits in 32 bits.
    EXPECT_EQ((0xFFFFFFFFu - 24) / 16, totalOf(r.r));
    EXPECT_LE(ZVTestAllocationCount(), 1u);
    EXPECT_EQ(nullptr, r->entries);
    Entry e;
    ASSERT_EQ(STATUS_OK, get(r.r, 1, &e));
    EXPECT_EQ(0x100010000ull, e.offset);
}

TEST(OdmlIndex, TableAllocationFailure) {
    AllocationSwitchOff off;
    MemoryStream s(placed(indxSuper("00dc", numberedSuper(4))));
    s->Seek(9);
    Reader r;
    const int64_t live = ZVTestLiveAllocations();
    // Armed after the reader exists, so the next allocation, the one that fails, is the table
    // inside Init.
    ZVTestFailAllocation(1, 0);
    // STATUS_ERROR here means that there is no table, not that the reader is useless: kind and
    // count are set, and GetEntry falls back to the stream.
    EXPECT_EQ(STATUS_ERROR, r->Init(s.get(), kChunkPos, 1));
    EXPECT_EQ(live, ZVTestLiveAllocations());
    EXPECT_EQ(nullptr, r->entries);
    EXPECT_EQ(ZVaviINDX::kSuperIndex, kindOf(r.r));
    EXPECT_EQ(4u, totalOf(r.r));
    EXPECT_EQ(9u, s->GetPosition());
    Entry e;
    ASSERT_EQ(STATUS_OK, get(r.r, 3, &e)) << "entries come from the file instead";
    EXPECT_EQ(0x100030000ull, e.offset);
}

namespace {

// A demuxer that is never opened: parseINDX is driven by hand on a stream
// standing just after each "indx" header.
struct HandDemuxer {
    std::unique_ptr<MemoryStream> stream;
    ZVaviCore* core = new ZVaviCore(1);
    explicit HandDemuxer(const Bytes& bytes) : stream(new MemoryStream(bytes)) {}
    ~HandDemuxer() { delete core; }  // releases the readers before the stream goes
};

}  // namespace

TEST(OdmlIndex, ParseIndxKeepsEightReaders) {
    std::vector<Bytes> chunks;
    std::vector<uint64_t> positions;
    uint64_t at = 12;
    for (uint32_t i = 0; i < 9; ++i) {
        // Chunk i has i + 1 entries and alternates between video and audio ids, so each reader can
        // later be matched to its own chunk by count and data type.
        chunks.push_back(indxSuper(i % 2 ? "01wb" : "00dc", numberedSuper(i + 1)));
        positions.push_back(at);
        at += chunks.back().size();
    }
    HandDemuxer d(cat({pattern(12), cat(chunks)}));
    ZVfileStream* s = d.stream->get();
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE("indx " + std::to_string(i));
        // parseINDX expects the stream 8 bytes into the chunk, behind id and size, and takes the
        // size field as its argument: 24 header bytes plus 16 per entry, so 40 for the first
        // chunk.
        s->Seek(positions[i] + 8);
        ZVTestResetAllocationCount();
        EXPECT_EQ(i < 8 ? STATUS_OK : STATUS_ERROR, d.core->parseINDX(s, 16 * (i + 1) + 24));
        // When a reader is kept, the stream is left at the chunk's header. The ninth call is
        // refused before anything happens, so the stream stays where it stood.
        EXPECT_EQ(i < 8 ? positions[i] : positions[i] + 8, s->GetPosition());
        if (i == 8) {
            EXPECT_EQ(0u, ZVTestAllocationCount()) << "nothing is created";
        }
    }
    ASSERT_EQ(8u, d.core->odmlIndexCount);
    for (uint32_t i = 0; i < 8; ++i) {
        ZVaviINDX* r = d.core->odmlIndex[i];
        EXPECT_EQ(positions[i], r->chunkPos);
        EXPECT_EQ(i + 1, totalOf(r));
        EXPECT_EQ(i % 2 ? ZVaviINDX::kDataAudio : ZVaviINDX::kDataOther, dataTypeOf(r));
        EXPECT_NE(nullptr, r->entries);
    }
    // Eight readers and the stream's owner make nine.
    EXPECT_EQ(9u, refCount(s)) << "each reader holds the stream";
}

TEST(OdmlIndex, ParseIndxAllocationFailures) {
    AllocationSwitchOff off;
    HandDemuxer d(placed(indxSuper("00dc", numberedSuper(2))));
    ZVfileStream* s = d.stream->get();
    const int64_t live = ZVTestLiveAllocations();

    s->Seek(kChunkPos + 8);
    ZVTestFailAllocation(1, 0);
    // 56 is the chunk's size field: 24 + 2 * 16. The first allocation is the reader itself, so
    // nothing is added to the list, but the stream still goes back to the chunk's header, unlike
    // when all eight places are taken.
    EXPECT_EQ(STATUS_ERROR, d.core->parseINDX(s, 56));
    EXPECT_EQ(0u, d.core->odmlIndexCount);
    EXPECT_EQ(live, ZVTestLiveAllocations());
    EXPECT_EQ(kChunkPos, s->GetPosition());

    // The reader is made, its table is not: kept anyway.
    s->Seek(kChunkPos + 8);
    ZVTestFailAllocation(2, 0);
    // Init's error over the missing table does not make parseINDX fail. The reader stays in the
    // list and can serve its entries from the stream.
    EXPECT_EQ(STATUS_OK, d.core->parseINDX(s, 56));
    ASSERT_EQ(1u, d.core->odmlIndexCount);
    ZVaviINDX* r = d.core->odmlIndex[0];
    EXPECT_EQ(nullptr, r->entries);
    EXPECT_EQ(ZVaviINDX::kSuperIndex, kindOf(r));
    EXPECT_EQ(2u, totalOf(r));
    EXPECT_EQ(kChunkPos, s->GetPosition());
}

namespace {

using walk::Opened;

// Every standard index entry of the super index reader, walked as its users
// do: a temporary reader on each ix## chunk.
std::vector<Entry> walkSuperIndex(ZVaviCore* core, ZVaviINDX* super) {
    std::vector<Entry> out;
    // A single reader is pointed at one ix## chunk after another. That works because the entries
    // are taken by number; GetNextEntry would carry on from the position in the previous chunk.
    Reader ix;
    for (uint32_t i = 0; i < totalOf(super); ++i) {
        Entry s;
        EXPECT_EQ(STATUS_OK, get(super, i, &s));
        // The super entry's offset is used as it stands, since it already points at the ix##
        // header. Load 0 avoids making a table for each chunk that is visited once.
        EXPECT_EQ(STATUS_OK, ix->Init(core->parseStream, s.offset, 0));
        for (uint32_t j = 0; j < totalOf(ix.r); ++j) {
            Entry e;
            EXPECT_EQ(STATUS_OK, get(ix.r, j, &e));
            out.push_back(e);
        }
    }
    return out;
}

}  // namespace

TEST(OdmlIndex, WalkHandsOverEveryIndxChunk) {
    AviRecipe recipe = openDmlFile(6, 3, 4);
    const AviLayout l = build(recipe);
    Opened o(l.bytes);
    ASSERT_EQ(STATUS_OK, o.status);
    ZVaviCore* core = o.core();
    EXPECT_EQ(0u, core->useIdx1);
    ASSERT_EQ(2u, core->odmlIndexCount);
    ASSERT_EQ(2u, l.indxHeaderPos.size());

    // The chunks of each stream in file order, from the builder's layout.
    std::vector<std::vector<size_t>> chunksOf(2);
    // These pointers lead into the recipe's vectors, so the recipe must not change while they are
    // in use. The order, main chunks first and then each further form, has to match that of
    // chunkHeaderPos, because index k is used for both.
    std::vector<const MoviChunk*> all;
    for (const MoviChunk& c : recipe.chunks) all.push_back(&c);
    for (const auto& form : recipe.avixChunks)
        for (const MoviChunk& c : form) all.push_back(&c);
    // The second character of the id is the stream digit, so "01wb" goes to stream 1. Chunks left
    // out of the index are skipped, but k still counts them and stays in step with the layout.
    for (size_t k = 0; k < all.size(); ++k)
        if (all[k]->indexed) chunksOf[all[k]->id[1] - '0'].push_back(k);

    for (uint32_t st = 0; st < 2; ++st) {
        SCOPED_TRACE("stream " + std::to_string(st));
        ZVaviINDX* super = core->odmlIndex[st];
        EXPECT_EQ(l.indxHeaderPos[st], super->chunkPos);
        EXPECT_EQ(ZVaviINDX::kSuperIndex, kindOf(super));
        EXPECT_EQ(st == 0 ? ZVaviINDX::kDataOther : ZVaviINDX::kDataAudio, dataTypeOf(super));
        EXPECT_EQ(3u, totalOf(super)) << "one standard index per RIFF form";
        const std::vector<Entry> entries = walkSuperIndex(core, super);
        // ASSERT, because the loop below uses j in both lists and would run past the shorter one
        // if the lengths differed.
        ASSERT_EQ(chunksOf[st].size(), entries.size());
        for (size_t j = 0; j < entries.size(); ++j) {
            const MoviChunk& c = *all[chunksOf[st][j]];
            // Equality with the header position confirms the 8 bytes taken off each stored offset
            // against a whole file, not just against hand-made numbers.
            EXPECT_EQ(l.chunkHeaderPos[chunksOf[st][j]], entries[j].offset) << "entry " << j;
            EXPECT_EQ(c.payload.size(), entries[j].size);
            EXPECT_EQ((c.idx1Flags & kIdx1KeyFrame) != 0 ? 1u : 0u, entries[j].keyFrame);
        }
    }
}

TEST(OdmlIndex, WalkKeepsEightReadersAndFailedOnes) {
    // A video stream list with nine "indx" chunks; the first claims more
    // entries than its chunk holds and is cut to the 16-byte records there.
    IndexOverrides huge;
    huge.entriesInUse = 0x7FFFFFFFll;
    std::vector<Bytes> extra{indxSuper("00dc", numberedSuper(2), huge)};
    // Chunk i holds i entries, so the count of each reader shows which chunk it came from; the
    // first is cut to 2.
    for (uint32_t i = 1; i < 9; ++i) extra.push_back(indxSuper("00dc", numberedSuper(i)));
    VideoFormat vf;
    const Bytes file =
        riff("AVI ", {list("hdrl", {avih(MainHeader{}), strl(strh(videoHeader(2)), strfVideo(vf), extra)}),
                      list("movi", {chunk("00dc", pattern(10)), chunk("00dc", pattern(10, 1))})});
    Opened o(file);
    ASSERT_EQ(STATUS_OK, o.status);
    ZVaviCore* core = o.core();
    EXPECT_EQ(0u, core->useIdx1);
    ASSERT_EQ(8u, core->odmlIndexCount);
    size_t at = find(file, "indx");
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("reader " + std::to_string(i));
        ASSERT_NE(npos, at);
        EXPECT_EQ(at, core->odmlIndex[i]->chunkPos);
        EXPECT_EQ(ZVaviINDX::kSuperIndex, kindOf(core->odmlIndex[i]));
        EXPECT_EQ(i == 0 ? 2u : i, totalOf(core->odmlIndex[i]));
        EXPECT_NE(nullptr, core->odmlIndex[i]->entries);
        // The search resumes 4 bytes on, behind the id just found, or it would find the same one
        // again. After eight rounds `at` stands on the ninth chunk, which the check after the loop
        // needs.
        at = find(file, "indx", at + 4);
    }
    ASSERT_NE(npos, at) << "the ninth chunk is there";
    EXPECT_NE(nullptr, core->getVideoStream()) << "the walk went on past all nine";
}
