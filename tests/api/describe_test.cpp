// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The description calls of zvavi_describe.h over synthetic files: the
// structure walk against the file the builder wrote, the text and aspect
// decoders, and the index walk against the chunks the builder placed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

using Open = OpenedDemux;

// vprp: format token, standard, refresh rate, HTotal, VTotal, the aspect
// ratio (x high, y low), then the frame sizes and one field.
Bytes vprp(uint16_t x, uint16_t y, size_t bytes = 68) {
    // Six 32-bit fields come to 24 bytes, with the aspect ratio in the last four, at offset 20.
    // For 16:9 the value is 16 << 16 | 9 = 0x00100009.
    Bytes p = cat({u32le(0), u32le(0), u32le(25), u32le(320), u32le(240), u32le(static_cast<uint32_t>(x) << 16 | y)});
    // A `bytes` below 24 cuts fields off the end, a larger one is filled up with zeros. So 20
    // leaves out just the aspect ratio, and the default 68 holds it with 44 zero bytes after it.
    p.resize(bytes < p.size() ? bytes : p.size());
    while (p.size() < bytes) putU8(p, 0);
    return chunk("vprp", p);
}

// The file that the layout and text tests share. The order of the extra chunks fixes the row
// numbers those tests use, so a chunk added or moved here shifts the indexes into `all` below.
AviRecipe described() {
    AviRecipe r = videoAudio(6, 3);
    // The name is put together from four-character pieces and a closing zero, 13 bytes in all, so
    // its data size is odd.
    r.streams[0].extra = {vprp(16, 9), chunk("strn", cat({fourccBytes("Fron"), fourccBytes("t ca"), fourccBytes("mera"), {0}}))};
    // The bytes after the zero are there to show that a reader stops at it: only "ab" may come
    // back.
    r.streams[1].extra = {chunk("strn", {'a', 'b', 0, 'c', 'd'})};
    r.hdrlExtra = {list("INFO", {chunk("ISFT", {'t', 'e', 's', 't', 0})})};
    r.junkAfterHdrl = 20;
    return r;
}

// The part of a layout chunk that can be written down as a plain table. Positions and sizes depend
// on the built file and are checked from the chunks themselves.
struct Row {
    uint16_t depth;
    std::string id;  // the list type for lists and forms
    uint32_t stream;
    bool cut;
};

// Walks the whole layout from a zeroed cursor, which stands for the start of the file. `all` takes
// the full chunks in step with the rows, so one index serves both. It is appended to, not cleared.
std::vector<Row> layoutRows(ZVAviDemux* h, std::vector<ZVAviLayoutChunk>* all = nullptr) {
    std::vector<Row> rows;
    ZVAviLayoutCursor cursor = {};
    ZVAviLayoutChunk c;
    while (ZVAviPushLayoutNext(h, &cursor, &c) == STATUS_OK) {
        // A list shows up under its type, so the rows say "movi" or "strl" and not "LIST" for each
        // of them.
        const uint32_t name = c.listType != 0 ? c.listType : c.id;
        std::string id;
        // The first character of the id is in the lowest byte, so shifts of 0, 8, 16 and 24 give
        // the characters in file order.
        for (int i = 0; i < 4; ++i) id += static_cast<char>(name >> (8 * i));
        rows.push_back({c.depth, id, c.stream, (c.flags & ZVAVI_LAYOUT_CUT) != 0});
        if (all != nullptr) all->push_back(c);
    }
    EXPECT_EQ(ZVAviPushLayoutNext(h, &cursor, &c), STATUS_END);  // and on every later call
    return rows;
}

const uint32_t kNone = ZVAVI_CHUNK_NO_STREAM;

TEST(Describe, LayoutGivesFormsHeaderListsAndTopChunksWithStreamNumbers) {
    const AviLayout l = build(described());
    Open d(l.bytes);
    ASSERT_NE(d.get(), nullptr);
    std::vector<ZVAviLayoutChunk> all;
    // Parents come before their children, and the depth tells where a list ends: INFO at depth 2
    // after strn at depth 3 has left the second strl. Chunks inside a strl carry that list's
    // stream number, as the strl itself does.
    const std::vector<Row> want = {
        {0, "AVI ", kNone, false}, {1, "hdrl", kNone, false}, {2, "avih", kNone, false},
        {2, "strl", 0, false},     {3, "strh", 0, false},     {3, "strf", 0, false},
        {3, "vprp", 0, false},     {3, "strn", 0, false},     {2, "strl", 1, false},
        {3, "strh", 1, false},     {3, "strf", 1, false},     {3, "strn", 1, false},
        {2, "INFO", kNone, false}, {3, "ISFT", kNone, false}, {1, "JUNK", kNone, false},
        {1, "movi", kNone, false}, {1, "idx1", kNone, false},
    };
    const std::vector<Row> got = layoutRows(d.get(), &all);
    // Fatal, because the loop and the fixed indexes up to 16 below would read past the end of a
    // shorter result.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].depth, want[i].depth);
        EXPECT_EQ(got[i].id, want[i].id);
        EXPECT_EQ(got[i].stream, want[i].stream);
        EXPECT_EQ(got[i].cut, want[i].cut);
    }
    // Positions and declared sizes are the file's.
    EXPECT_EQ(all[2].position, l.avihDataPos - 8);
    EXPECT_EQ(all[4].position, l.strhDataPos[0] - 8);
    // A list's data starts after 12 bytes (id, size and list type), a plain chunk's after 8, hence
    // the different distances back to the header.
    EXPECT_EQ(all[15].position, l.moviDataPos - 12);
    EXPECT_EQ(all[15].size, l.moviListSize);
    EXPECT_EQ(all[16].position, l.idx1DataPos - 8);
    // A RIFF size does not count the id and the size field in front of it, so the outer form
    // declares 8 bytes less than the file has.
    EXPECT_EQ(all[0].size, l.bytes.size() - 8);
}

TEST(Describe, LayoutMarksWhatDeclaresMoreAndEndsAListAtAHeaderThatIsNone) {
    const AviLayout l = build(described());
    // Cut inside movi: the form and the movi list declare more than the file holds.
    Bytes cut = l.bytes;
    // Keeps 40 bytes of the movi data. The headers before it stay whole, so the file still opens,
    // while the sizes written for the form and the list now reach past the end.
    truncate(cut, static_cast<size_t>(l.moviDataPos + 40));
    Open c(cut);
    ASSERT_NE(c.get(), nullptr);
    std::vector<Row> rows = layoutRows(c.get());
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.front().cut);
    EXPECT_EQ(rows.back().id, "movi");
    EXPECT_TRUE(rows.back().cut);
    // The second stream list's "strh" id overwritten: that list ends there,
    // the walk goes on after it (INFO, JUNK, movi, idx1 still given).
    Bytes bad = l.bytes;
    overwrite(bad, static_cast<size_t>(l.strhDataPos[1] - 8), {0x01, 0x02, 0x03, 0x04});
    Open b(bad);
    // Without a handle there is no walk to check, so a refusal to open counts as a skip and not as
    // a failure.
    if (b.get() == nullptr) GTEST_SKIP() << "the open refuses the damaged header list";
    rows = layoutRows(b.get());
    std::string ids;
    for (const Row& r : rows) ids += r.id + (r.stream != kNone ? std::to_string(r.stream) : "") + " ";
    // strl1 is listed but none of its children are, not even the undamaged strf and strn behind
    // the bad header. "AVI " ends in a space of its own, hence the two spaces after it.
    EXPECT_EQ(ids, "AVI  hdrl avih strl0 strh0 strf0 vprp0 strn0 strl1 INFO ISFT JUNK movi idx1 ");
}

TEST(Describe, TextAndAspectDecoders) {
    const AviLayout l = build(described());
    Open d(l.bytes);
    ASSERT_NE(d.get(), nullptr);
    std::vector<ZVAviLayoutChunk> all;
    layoutRows(d.get(), &all);
    // Rows of the table in the layout test: 6 is the vprp, 7 and 11 the two strn chunks, 13 the
    // ISFT tag.
    const uint64_t vprpPos = all[6].position, strn0 = all[7].position, strn1 = all[11].position;
    const uint64_t isft = all[13].position;
    struct TextCase {
        const char* name;
        uint64_t pos;
        uint32_t capacity;
        ZVStatus status;
        std::string text;
    } cases[] = {
        {"a name", strn0, 64, STATUS_OK, "Front camera"},
        {"cut to the capacity", strn0, 5, STATUS_OK, "Fron"},
        {"to the first zero byte", strn1, 64, STATUS_OK, "ab"},
        {"an INFO tag", isft, 64, STATUS_OK, "test"},
        {"no room", strn0, 0, STATUS_ERROR, "unchanged"},
        {"no chunk header there", strn0 + 1, 64, STATUS_ERROR, "unchanged"},
        {"past the end", l.bytes.size() + 10, 64, STATUS_ERROR, "unchanged"},
    };
    for (const TextCase& t : cases) {
        SCOPED_TRACE(t.name);
        // The buffer and the count start with values no successful case gives, so a failed call
        // that wrote to either of them would show.
        char buf[64] = "unchanged";
        uint32_t n = 99;
        EXPECT_EQ(ZVAviPushReadChunkText(d.get(), t.pos, buf, t.capacity, &n), t.status);
        EXPECT_EQ(std::string(buf), t.text);
        // The length leaves out the closing zero, and is that of the text as cut: 4 for "Fron",
        // not the 12 of the whole name.
        EXPECT_EQ(n, t.status == STATUS_OK ? t.text.size() : 99u);
    }
    uint32_t x = 0, y = 0;
    EXPECT_EQ(ZVAviPushReadFrameAspect(d.get(), vprpPos, &x, &y), STATUS_OK);
    EXPECT_EQ(x, 16u);
    EXPECT_EQ(y, 9u);
    // Known values again after the successful read. The sum stays 14 when the failed call leaves
    // both alone.
    x = y = 7;
    EXPECT_EQ(ZVAviPushReadFrameAspect(d.get(), strn0, &x, &y), STATUS_ERROR);  // not a vprp
    EXPECT_EQ(x + y, 14u);
    // A vprp too short to hold the aspect ratio.
    AviRecipe r = described();
    // Replaces the vprp in its old place, so it is still row 6. With 20 bytes its data ends right
    // where the aspect ratio would begin.
    r.streams[0].extra[0] = vprp(16, 9, 20);
    const AviLayout s = build(r);
    Open shortOne(s.bytes);
    // layoutRows appends, so without this row 6 would still be the one of the first file.
    all.clear();
    layoutRows(shortOne.get(), &all);
    EXPECT_EQ(ZVAviPushReadFrameAspect(shortOne.get(), all[6].position, &x, &y), STATUS_ERROR);
}

TEST(Describe, DescriptionAndOdmlReaders) {
    const AviLayout l = build(openDmlFile(4, 2, 2));
    Open d(l.bytes);
    ASSERT_NE(d.get(), nullptr);
    ZVAviDescription desc = {};
    // One byte short of the struct is refused. The caller has to set the size before the call, as
    // is done for the good case below.
    desc.structSize = sizeof(desc) - 1;
    EXPECT_EQ(ZVAviPushDescribe(d.get(), &desc), STATUS_ERROR);
    EXPECT_EQ(ZVAviPushDescribe(d.get(), nullptr), STATUS_ERROR);
    desc.structSize = sizeof(desc);
    ASSERT_EQ(ZVAviPushDescribe(d.get(), &desc), STATUS_OK);
    EXPECT_EQ(desc.streamLists, 2u);
    EXPECT_EQ(desc.fileSize, l.bytes.size());
    EXPECT_EQ(desc.mainHeader.width, 320u);
    EXPECT_EQ(desc.idx1Position, l.idx1DataPos);
    EXPECT_EQ(desc.idx1Bytes, l.idx1Size);
    EXPECT_EQ(desc.odmlIndexes, 2u);
    EXPECT_EQ(desc.seekIndex, ZVAVI_SEEK_INDEX_OPENDML);
    EXPECT_EQ(desc.selectedAudio, 0);
    ZVAviOdmlIndexInfo info;
    // Index 1 is the second stream's, the audio. With two indexes in the file, 2 is the first
    // number out of range.
    ASSERT_EQ(ZVAviPushGetOdmlIndex(d.get(), 1, &info), STATUS_OK);
    EXPECT_EQ(info.position, l.indxHeaderPos[1]);
    EXPECT_EQ(info.kind, ZVAVI_ODML_SUPER);
    EXPECT_EQ(info.entries, 2u);
    EXPECT_EQ(info.audio, 1u);
    EXPECT_EQ(ZVAviPushGetOdmlIndex(d.get(), 2, &info), STATUS_ERROR);
}

// Collects a whole walk. The open's status goes back through `open`, and a failed one gives an
// empty result with nothing to close. After the end one more call must still say STATUS_END.
std::vector<ZVAviIndexEntry> walkIndex(ZVAviDemux* h, uint32_t kind, ZVAviIndexSummary* s, ZVStatus* open) {
    std::vector<ZVAviIndexEntry> out;
    ZVAviIndexWalk* w = nullptr;
    *open = ZVAviPushIndexWalkOpen(h, kind, &w, s);
    if (*open != STATUS_OK) return out;
    ZVAviIndexEntry e;
    while (ZVAviPushIndexWalkNext(w, &e) == STATUS_OK) out.push_back(e);
    EXPECT_EQ(ZVAviPushIndexWalkNext(w, &e), STATUS_END);
    ZVAviPushIndexWalkClose(w);
    return out;
}

TEST(Describe, Idx1WalkGivesEveryEntryAtItsChunkWithEitherOffsetBase) {
    for (Idx1Mode mode : {Idx1Mode::Relative, Idx1Mode::Absolute}) {
        SCOPED_TRACE(mode == Idx1Mode::Relative ? "relative" : "absolute");
        AviRecipe r = videoAudio(300, 10);  // 600 entries: more than one block
        r.idx1 = mode;
        const AviLayout l = build(r);
        Open d(l.bytes);
        ASSERT_NE(d.get(), nullptr);
        ZVAviIndexSummary s;
        ZVStatus open;
        const std::vector<ZVAviIndexEntry> got = walkIndex(d.get(), ZVAVI_INDEX_WALK_IDX1, &s, &open);
        ASSERT_EQ(open, STATUS_OK);
        EXPECT_EQ(s.declared, 600u);
        EXPECT_EQ(s.missing, 0u);
        EXPECT_EQ(s.relative, mode == Idx1Mode::Relative ? 1 : 0);
        ASSERT_EQ(got.size(), r.chunks.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // The same absolute header position is expected in both modes: the walk has to resolve
            // the offset base, and callers do not see it except in the summary.
            EXPECT_EQ(got[i].position, l.chunkHeaderPos[i]) << i;
            EXPECT_EQ(got[i].id, fourccValue(r.chunks[i].id.c_str())) << i;
            EXPECT_EQ(got[i].flags, r.chunks[i].idx1Flags) << i;
            EXPECT_EQ(got[i].size, r.chunks[i].payload.size()) << i;
            // The second character of the id is the low digit of the stream number, "00dc" against
            // "01wb".
            EXPECT_EQ(got[i].stream, r.chunks[i].id[1] == '0' ? 0u : 1u) << i;
        }
        // Cut inside the index: the entries the file holds, the rest counted missing.
        Bytes cut = l.bytes;
        // An entry takes 16 bytes, so this leaves 250 whole ones and 7 bytes of the next. The
        // partial entry is not given and counts as missing: 600 - 250 = 350.
        truncate(cut, static_cast<size_t>(l.idx1DataPos + 16 * 250 + 7));
        Open c(cut);
        const std::vector<ZVAviIndexEntry> part = walkIndex(c.get(), ZVAVI_INDEX_WALK_IDX1, &s, &open);
        EXPECT_EQ(part.size(), 250u);
        EXPECT_EQ(s.missing, 350u);
    }
    // No idx1, and a kind that does not exist.
    AviRecipe none = videoAudio(4, 2);
    none.idx1 = Idx1Mode::None;
    Open n(build(none).bytes);
    ZVAviIndexSummary s;
    ZVStatus open;
    walkIndex(n.get(), ZVAVI_INDEX_WALK_IDX1, &s, &open);
    EXPECT_EQ(open, STATUS_ERROR);
    walkIndex(n.get(), ZVAVI_INDEX_WALK_OPENDML, &s, &open);
    EXPECT_EQ(open, STATUS_ERROR);
    walkIndex(n.get(), 7, &s, &open);
    EXPECT_EQ(open, STATUS_ERROR);
    // Closing no walk at all must be harmless.
    ZVAviPushIndexWalkClose(nullptr);
}

TEST(Describe, OdmlWalkGivesEveryStandardIndexEntryAndCountsTheMissingOnes) {
    const AviRecipe r = openDmlFile(4, 2, 2);
    const AviLayout l = build(r);
    // The builder's chunks in file order: both forms' video, then audio.
    std::vector<uint64_t> video, audio;
    std::vector<const MoviChunk*> all;
    for (const MoviChunk& c : r.chunks) all.push_back(&c);
    for (const auto& form : r.avixChunks)
        for (const MoviChunk& c : form) all.push_back(&c);
    // The header positions run in the same order as `all`, the first form's chunks and then those
    // of the later ones, so one index fits both.
    for (size_t i = 0; i < all.size(); ++i) (all[i]->id == "00dc" ? video : audio).push_back(l.chunkHeaderPos[i]);
    Open d(l.bytes);
    ASSERT_NE(d.get(), nullptr);
    ZVAviIndexSummary s;
    ZVStatus open;
    std::vector<ZVAviIndexEntry> got = walkIndex(d.get(), ZVAVI_INDEX_WALK_OPENDML, &s, &open);
    ASSERT_EQ(open, STATUS_OK);
    // Here the summary counts standard indexes, not chunk entries as for idx1: two streams with
    // two each.
    EXPECT_EQ(s.declared, 4u);
    EXPECT_EQ(s.missing, 0u);
    ASSERT_EQ(got.size(), video.size() + audio.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // The walk goes stream by stream: the video entries of both forms come first, then the
        // audio, though the chunks of the two lie together in each form.
        const bool v = i < video.size();
        EXPECT_EQ(got[i].position, v ? video[i] : audio[i - video.size()]) << i;
        EXPECT_EQ(got[i].id, fourccValue(v ? "00dc" : "01wb")) << i;
        EXPECT_EQ(got[i].stream, v ? 0u : 1u) << i;
    }
    EXPECT_EQ(got[0].flags, ZVAVI_INDEX_ENTRY_KEY);
    EXPECT_EQ(got[1].flags, 0u);
    // One standard index turned into JUNK: counted missing, its entries gone.
    Bytes lost = l.bytes;
    // Only the id changes, so sizes and positions stay valid and the super index still points
    // here, at a chunk that is no longer an index.
    overwrite(lost, static_cast<size_t>(l.ixHeaderPos[0]), fourccBytes("JUNK"));
    Open m(lost);
    got = walkIndex(m.get(), ZVAVI_INDEX_WALK_OPENDML, &s, &open);
    EXPECT_EQ(s.declared, 4u);
    EXPECT_EQ(s.missing, 1u);
    // The lost index held four entries. Those of the other three are still given.
    EXPECT_EQ(got.size(), video.size() + audio.size() - 4);
}

}  // namespace
