// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The builder's output must be well-formed RIFF, checked here by a reader
// that shares no code with the builder's writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/avi_builder.h"

using namespace zvtest;

namespace {

// One chunk or list met by walk(). The size is the header's own value, without the 8 header bytes
// and without a pad byte.
struct Node {
    std::string path;  // "RIFF:AVI /LIST:hdrl/avih"
    size_t pos;        // header position
    uint32_t size;
};

// Each byte is widened to uint32_t before its shift, since shifting a promoted int by 24 could
// reach the sign bit. There is no bounds check: p + 4 must not exceed the buffer size.
uint32_t le32(const Bytes& b, size_t p) {
    return static_cast<uint32_t>(b[p]) | static_cast<uint32_t>(b[p + 1]) << 8 | static_cast<uint32_t>(b[p + 2]) << 16 |
           static_cast<uint32_t>(b[p + 3]) << 24;
}

// The explicit length of 4 keeps zero bytes in the id, where a C string would end early.
std::string id4(const Bytes& b, size_t p) { return std::string(reinterpret_cast<const char*>(&b[p]), 4); }

// Every chunk between begin and end must fit exactly, pad bytes included.
void walk(const Bytes& b, size_t begin, size_t end, const std::string& prefix, std::vector<Node>& out) {
    size_t p = begin;
    while (p < end) {
        // The header must be known to fit before the id and size are read from it. Both checks
        // subtract from end rather than add to p, so a huge size cannot wrap around and pass.
        ASSERT_LE(8u, end - p) << "chunk header past its container at " << p;
        std::string id = id4(b, p);
        uint32_t size = le32(b, p + 8 - 4);
        ASSERT_LE(size, end - p - 8) << id << " at " << p << " overruns its container";
        bool isList = id == "RIFF" || id == "LIST";
        // A list carries a four-byte type after its size, and the type becomes part of the name so
        // that "LIST:hdrl" and "LIST:movi" stay apart.
        std::string name = isList ? id + ":" + id4(b, p + 8) : id;
        out.push_back({prefix + name, p, size});
        // Children start after id, size and type, 12 bytes in, and stop where the declared size
        // ends, before any pad byte. A fatal failure in here returns from the inner call alone,
        // and the outer walk carries on.
        if (isList) walk(b, p + 12, p + 8 + size, prefix + name + "/", out);
        // The pad byte is skipped but is not part of size: a payload of 3 bytes advances p by 8 +
        // 3 + 1 = 12.
        p += 8 + size + (size & 1);
    }
    // If the last chunk is odd and its pad byte is missing, p lands one past end, which the loop
    // condition alone would not show.
    ASSERT_EQ(end, p) << "container under " << prefix << " ends inside a pad byte";
}

// Nodes come in file order with a list ahead of its children, so nodes[0] is the first RIFF form.
// An ASSERT inside walk() does not stop the calling test, so callers check HasFatalFailure()
// afterwards.
std::vector<Node> walkFile(const Bytes& b) {
    std::vector<Node> nodes;
    walk(b, 0, b.size(), "", nodes);
    return nodes;
}

// Repeated paths are kept, which lets the tests count chunks with std::count.
std::vector<std::string> paths(const std::vector<Node>& nodes) {
    std::vector<std::string> p;
    for (const Node& n : nodes) p.push_back(n.path);
    return p;
}

}  // namespace

TEST(AviBuilder, ByteWritersAreLittleEndianOnEveryHost) {
    Bytes b;
    putU8(b, 0x01);
    putU16(b, 0x0302);
    putU32(b, 0x07060504);
    putU64(b, 0x0F0E0D0C0B0A0908ull);
    putFourcc(b, "ab");
    // The bytes count up from 1 across the four writers, so a swapped pair would show at once. The
    // two-letter code is filled up to four bytes with zeros.
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 'a', 'b', 0, 0}), b);
    EXPECT_EQ(0x46464952u, fourccValue("RIFF"));
}

TEST(AviBuilder, ChunkPadsOddPayloadAndForcedSizeDoesNot) {
    // The size field says 3 while four payload bytes follow, because padding is not counted. A
    // forced size of 9 is written as given, with neither padding nor filler.
    EXPECT_EQ((Bytes{'a', 'b', 'c', 'd', 3, 0, 0, 0, 1, 2, 3, 0}), chunk("abcd", {1, 2, 3}));
    EXPECT_EQ((Bytes{'a', 'b', 'c', 'd', 9, 0, 0, 0, 1, 2, 3}), chunkWithSize("abcd", 9, {1, 2, 3}));
    Bytes l = list("hdrl", {chunk("abcd", {1})});
    // The list size covers its type, 4 bytes, and the padded child, 8 + 1 + 1 = 10.
    EXPECT_EQ(4u + 10u, le32(l, 4));
    EXPECT_EQ("hdrl", id4(l, 8));
    EXPECT_EQ(0xFFu, le32(listWithSize("movi", 0xFF, {}), 4));
}

TEST(AviBuilder, RecordsHaveTheirFileSizes) {
    EXPECT_EQ(56u, avihPayload(MainHeader{}).size());
    EXPECT_EQ(56u, strhPayload(StreamHeader{}).size());
    // The 48-byte form stops before the frame rectangle, whose four 16-bit values make up the
    // other 8 bytes.
    EXPECT_EQ(48u, strhPayload(StreamHeader{}, 48).size());
    VideoFormat v;
    v.extra = {1, 2, 3};
    Bytes vf = strfVideoPayload(v);
    // The 40-byte header plus 3 extra bytes gives 43, and the record's own size field counts the
    // extra bytes too. A payload is not padded; chunk() does that.
    EXPECT_EQ(43u, vf.size());
    EXPECT_EQ(43u, le32(vf, 0));
    AudioFormat a;
    EXPECT_EQ(18u, strfAudioPayload(a).size());
    a.withCbSize = false;
    a.extra = {9};
    // Without the cbSize field there is nowhere to state the length of the extra data, so the byte
    // in extra is left out and 16 bytes remain.
    EXPECT_EQ(16u, strfAudioPayload(a).size());

    StreamHeader h;
    h.rcLeft = 1;
    h.rcTop = 2;
    h.rcRight = -3;
    h.rcBottom = 4;
    Bytes s = strhPayload(h);
    // The rectangle is stored as signed 16-bit values, so -3 becomes 0xFFFD, written as FD FF.
    EXPECT_EQ((Bytes{1, 0, 2, 0, 0xFD, 0xFF, 4, 0}), Bytes(s.begin() + 48, s.end()));
}

TEST(AviBuilder, OpenDmlIndexesCarryTheirFlags) {
    // Entries start 32 bytes into the chunk and take 8 bytes each. The top bit of the size word
    // marks a frame that is not a key: 0x1000 becomes 0x80001000 for the first entry, while the
    // second, a key, keeps a plain 5.
    Bytes ix = ixStandard("ix00", "00dc", 0x10000, {{0x208, 0x1000, false}, {0x300, 5, true}});
    EXPECT_EQ("ix00", id4(ix, 0));
    EXPECT_EQ(2u, getU16(ix, 8));
    EXPECT_EQ(0u, ix[10]);
    EXPECT_EQ(1u, ix[11]);
    EXPECT_EQ(2u, le32(ix, 12));
    EXPECT_EQ("00dc", id4(ix, 16));
    EXPECT_EQ(0x10000u, getU64(ix, 20));
    EXPECT_EQ(0x208u, le32(ix, 32));
    EXPECT_EQ(0x80001000u, le32(ix, 36));
    EXPECT_EQ(5u, le32(ix, 44));

    // The chunk reserves room for 4 entries of 16 bytes but reports 1 in use, so its size follows
    // the capacity and not the count. The offset needs more than 32 bits, to show that the high
    // half is written.
    Bytes sup = indxSuper("01wb", {{0x123456789ull, 40, 7}}, {}, 4);
    EXPECT_EQ(24u + 4 * 16u, le32(sup, 4));
    EXPECT_EQ(0u, sup[11]);
    EXPECT_EQ(1u, le32(sup, 12));
    EXPECT_EQ(0x123456789ull, getU64(sup, 32));
    EXPECT_EQ(7u, le32(sup, 44));

    IndexOverrides bad;
    bad.indexSubType = 1;
    bad.entriesInUse = 1000;
    // A field index has three 32-bit words per entry, the third being the second field's offset,
    // here 12 at byte 40. The overrides replace header values without changing the entries, so
    // 1000 can be claimed with one present.
    Bytes f = ixField("indx", "00dc", 0, {{8, 4, true, 12}}, bad);
    EXPECT_EQ(3u, getU16(f, 8));
    EXPECT_EQ(1u, f[10]);
    EXPECT_EQ(1000u, le32(f, 12));
    EXPECT_EQ(12u, le32(f, 40));
}

TEST(AviBuilder, VideoAudioFileParsesAsRiffWithItsPositions) {
    for (Idx1Mode mode : {Idx1Mode::Relative, Idx1Mode::Absolute}) {
        SCOPED_TRACE(mode == Idx1Mode::Relative ? "relative" : "absolute");
        // The odd sizes, 101 for video and 7 for the junk chunk, make the builder pad in both
        // places.
        AviRecipe recipe = videoAudio(6, 3, 101, 64);
        recipe.idx1 = mode;
        recipe.junkAfterHdrl = 7;
        AviLayout l = build(recipe);
        std::vector<Node> nodes = walkFile(l.bytes);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::string> p = paths(nodes);
        ASSERT_GE(p.size(), 4u);
        EXPECT_EQ("RIFF:AVI ", p[0]);
        EXPECT_EQ("RIFF:AVI /LIST:hdrl", p[1]);
        EXPECT_EQ("RIFF:AVI /LIST:hdrl/avih", p[2]);
        EXPECT_EQ(l.bytes.size() - 8, nodes[0].size);
        EXPECT_EQ(2, std::count(p.begin(), p.end(), "RIFF:AVI /LIST:hdrl/LIST:strl"));
        EXPECT_EQ(1, std::count(p.begin(), p.end(), "RIFF:AVI /JUNK"));
        EXPECT_EQ(6, std::count(p.begin(), p.end(), "RIFF:AVI /LIST:movi/00dc"));
        EXPECT_EQ(6, std::count(p.begin(), p.end(), "RIFF:AVI /LIST:movi/01wb"));

        EXPECT_EQ("movi", id4(l.bytes, l.moviDataPos - 4));
        EXPECT_EQ(l.moviListSize, le32(l.bytes, l.moviDataPos - 8));
        EXPECT_EQ("idx1", id4(l.bytes, l.idx1DataPos - 8));
        ASSERT_EQ(12u * 16u, l.idx1Size);
        ASSERT_EQ(12u, l.chunkHeaderPos.size());
        // Relative offsets count from the "movi" type, 4 bytes before the list's data, so a chunk
        // at the very start of the data has offset 4. Absolute offsets count from the start of the
        // file.
        uint64_t base = mode == Idx1Mode::Relative ? l.moviDataPos - 4 : 0;
        for (size_t k = 0; k < 12; ++k) {
            size_t e = l.idx1DataPos + 16 * k;
            uint64_t header = base + le32(l.bytes, e + 8);
            EXPECT_EQ(l.chunkHeaderPos[k], header);
            EXPECT_EQ(id4(l.bytes, e), id4(l.bytes, header));
            EXPECT_EQ(le32(l.bytes, e + 12), le32(l.bytes, header + 4));
            // Chunks alternate video and audio, so even k is video frame k / 2. Audio is always
            // flagged as key; video is at frames 0 and 3, which are k = 0 and 6.
            bool video = k % 2 == 0;
            bool key = !video || (k / 2) % 3 == 0;
            EXPECT_EQ(key ? kIdx1KeyFrame : 0u, le32(l.bytes, e + 4));
        }
        // Frame 1's payload is pattern(101, 1) and is padded to an even size.
        EXPECT_EQ(1u, l.bytes[l.chunkHeaderPos[2] + 8]);
        EXPECT_EQ(0u, l.bytes[l.chunkHeaderPos[2] + 8 + 101]);
        EXPECT_EQ(l.chunkHeaderPos[2] + 8 + 102, l.chunkHeaderPos[3]);
    }
}

TEST(AviBuilder, RecListsNestInsideMovi) {
    AviRecipe recipe = videoAudio(3, 1);
    // The count is in chunks, not frames: 3 frames make 6 chunks, and groups of 2 give 3 lists,
    // each with one video and one audio chunk.
    recipe.recEvery = 2;
    AviLayout l = build(recipe);
    std::vector<std::string> p = paths(walkFile(l.bytes));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(3, std::count(p.begin(), p.end(), "RIFF:AVI /LIST:movi/LIST:rec "));
    EXPECT_EQ(3, std::count(p.begin(), p.end(), "RIFF:AVI /LIST:movi/LIST:rec /00dc"));
    EXPECT_EQ("00dc", id4(l.bytes, l.chunkHeaderPos[0]));
    EXPECT_EQ("rec ", id4(l.bytes, l.chunkHeaderPos[0] - 4));
}

TEST(AviBuilder, OpenDmlFileResolvesEveryIndexEntry) {
    // Three forms of 4 frames with a key every 2. Two streams give 24 chunks, one standard index
    // per stream and form gives 6, and the first form is "AVI " while the other two are "AVIX".
    AviLayout l = build(openDmlFile(4, 3, 2));
    std::vector<Node> nodes = walkFile(l.bytes);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> p = paths(nodes);
    EXPECT_EQ(2, std::count(p.begin(), p.end(), "RIFF:AVIX"));
    EXPECT_EQ(2, std::count(p.begin(), p.end(), "RIFF:AVIX/LIST:movi"));
    EXPECT_EQ(2, std::count(p.begin(), p.end(), "RIFF:AVI /LIST:hdrl/LIST:strl/indx"));
    EXPECT_EQ(1, std::count(p.begin(), p.end(), "RIFF:AVI /LIST:hdrl/LIST:odml/dmlh"));
    ASSERT_EQ(3u, l.moviDataPositions.size());
    ASSERT_EQ(2u, l.indxHeaderPos.size());
    ASSERT_EQ(6u, l.ixHeaderPos.size());
    ASSERT_EQ(24u, l.chunkHeaderPos.size());
    // The dmlh frame total spans all three forms, 4 * 3 = 12.
    EXPECT_EQ(12u, le32(l.bytes, find(l.bytes, "dmlh") + 8));

    // Walk super index -> standard index -> chunk, as a reader would.
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        size_t indx = l.indxHeaderPos[s];
        EXPECT_EQ("indx", id4(l.bytes, indx));
        uint32_t count = le32(l.bytes, indx + 12);
        ASSERT_EQ(3u, count);
        // Keeps running across the standard indexes of a stream, since chunkHeaderPos numbers the
        // chunks of the whole file.
        size_t frame = 0;
        for (uint32_t i = 0; i < count; ++i) {
            size_t e = indx + 32 + 16 * i;
            uint64_t ix = getU64(l.bytes, e);
            EXPECT_EQ(std::string("ix0") + static_cast<char>('0' + s), id4(l.bytes, ix));
            // The super index gives the full length of the index chunk, 8 header bytes included,
            // while the chunk's own size field leaves them out.
            EXPECT_EQ(le32(l.bytes, ix + 4) + 8, le32(l.bytes, e + 8));
            uint64_t baseOffset = getU64(l.bytes, ix + 20);
            EXPECT_EQ("movi", id4(l.bytes, baseOffset));
            uint32_t n = le32(l.bytes, ix + 12);
            ASSERT_EQ(4u, n);
            EXPECT_EQ(n, le32(l.bytes, e + 12));
            for (uint32_t k = 0; k < n; ++k, ++frame) {
                uint64_t data = baseOffset + le32(l.bytes, ix + 32 + 8 * k);
                uint32_t sizeWord = le32(l.bytes, ix + 36 + 8 * k);
                // These entries point at the payload, 8 bytes past the chunk header, unlike idx1
                // entries, which point at the header. For the audio stream's second index, k = 0
                // is frame 4, so the chunk is number 2 * 4 + 1 = 9.
                EXPECT_EQ(l.chunkHeaderPos[2 * frame + s] + 8, data);
                EXPECT_EQ(sizeWord & 0x7FFFFFFFu, le32(l.bytes, data - 4));
                bool key = s == 1 || frame % 2 == 0;
                EXPECT_EQ(key, (sizeWord & 0x80000000u) == 0);
            }
        }
    }
    // idx1 covers the first form only.
    EXPECT_EQ(8u * 16u, l.idx1Size);
}

TEST(AviBuilder, DamageHelpers) {
    Bytes b = riff("AVI ", {list("movi", {chunk("00dc", {1, 2})})});
    size_t movi = find(b, "movi");
    // The "movi" type follows the 12-byte RIFF header and the list's own 8-byte id and size.
    EXPECT_EQ(20u, movi);
    EXPECT_EQ(npos, find(b, "idx1"));
    // Starting at 1 passes over the only "RIFF", which is at 0.
    EXPECT_EQ(npos, find(b, "RIFF", 1));
    overwrite(b, movi, fourccBytes("junk"));
    EXPECT_EQ("junk", id4(b, movi));
    truncate(b, 10);
    EXPECT_EQ(10u, b.size());
}

TEST(AviBuilder, MemoryFilesAndTempFilesHoldTheBytes) {
    Bytes b = pattern(5000, 3);
    MemoryStream s(b);
    ASSERT_NE(nullptr, s.get());
    Bytes got(5000);
    ASSERT_EQ(STATUS_OK, s->Read(5000, got.data()));
    EXPECT_EQ(b, got);

    std::string path = writeTempFile(b);
    ASSERT_FALSE(path.empty());
    ZVfileStream* f = new ZVfileStream();
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(STATUS_OK, f->Open(path.c_str(), 4096, 2));
    ASSERT_EQ(STATUS_OK, f->SeekToEnd());
    // The position after seeking to the end is the file's length, so this catches lost or added
    // bytes without comparing contents.
    EXPECT_EQ(5000u, f->GetPosition());
    delete f;
}

TEST(AviBuilder, RawStrlIsWrittenAsGiven) {
    AviRecipe recipe = videoAudio(2, 1);
    // The stream's ready-made strl is used in place of one built from its other fields, which lets
    // a test add chunks such as "strn".
    recipe.streams[1].raw = strl(strh(audioHeader(10)), strfAudio(AudioFormat{}), {chunk("strn", {'a', 0})});
    AviLayout l = build(recipe);
    std::vector<std::string> p = paths(walkFile(l.bytes));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(1, std::count(p.begin(), p.end(), "RIFF:AVI /LIST:hdrl/LIST:strl/strn"));
    // The builder records no header position for a raw stream, and the entry stays 0.
    EXPECT_EQ(0u, l.strhDataPos[1]);
    // The search starts at stream 0's format data, past that stream's own strh, so the next match
    // belongs to the raw stream.
    EXPECT_EQ("auds", id4(l.bytes, find(l.bytes, "strh", l.strfDataPos[0]) + 8));
}
