// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// INFO tags, sizes that were never written, and each stream's duration
// from its chunks beside its header's, over synthetic files whose headers
// lie or were left unfinished.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

// Owns both the bytes and the demuxer opened over them. The status of the open is dropped, so a
// test has to check get() for null before it goes on.
class Open {
public:
    explicit Open(const Bytes& bytes) : file_(bytes) { ZVAviPushOpenExternal(file_.get(), &h_); }
    // The destructor body runs before the members are destroyed, so the demuxer is closed while
    // file_ still exists.
    ~Open() { ZVAviPushClose(h_); }
    // A copy would close the same handle a second time.
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    ZVAviDemux* get() const { return h_; }

private:
    MemoryFile file_;
    ZVAviDemux* h_ = nullptr;
};

std::vector<ZVAviInfoTag> tagsOf(ZVAviDemux* h) {
    std::vector<ZVAviInfoTag> out;
    // A zeroed cursor starts the walk at the first tag.
    ZVAviInfoCursor c = {};
    ZVAviInfoTag t;
    while (ZVAviPushInfoTagNext(h, &c, &t) == STATUS_OK) out.push_back(t);
    // The loop stops on any status but STATUS_OK. This further call tells an end from an error,
    // and shows that a finished walk keeps answering STATUS_END.
    EXPECT_EQ(ZVAviPushInfoTagNext(h, &c, &t), STATUS_END);
    return out;
}

// Copies the characters alone and adds no terminator, so a chunk ends in a zero byte only where
// the test puts one in.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(InfoTags, EveryInfoListsChunksWithBoundedZeroTerminatedText) {
    AviRecipe r = videoOnly(3, 1);
    const std::string longText(300, 'x');
    // The zero byte is appended as a character because a literal would stop at it. INAM thus holds
    // 6 bytes but 5 characters of text, while IART has no zero at all.
    r.hdrlExtra = {list("INFO", {chunk("INAM", text(std::string("Title") + '\0')), chunk("IART", text("no zero")),
                                 chunk("ICMT", {'a', 0xFF, 0xFE, 'b', 0}), chunk("ISFT", text(longText)),
                                 chunk("ICRD", {})})};
    // A second INFO list outside the header list must be found too, after the first one's tags.
    // ISRC stands in no INFO list and has no row in the table below.
    r.beforeMovi = {list("INFO", {chunk("IENG", text("top"))}), chunk("ISRC", text("not in INFO"))};
    Open d(build(r).bytes);
    ASSERT_NE(d.get(), nullptr);
    struct Want {
        const char* key;
        std::string text;
        uint32_t size;
        bool cut;
    } want[] = {
        {"INAM", "Title", 6, false},
        {"IART", "no zero", 7, false},
        {"ICMT", "a\xFF\xFE" "b", 5, false},  // bytes left as the file has them
        {"ISFT", longText.substr(0, 255), 300, true},
        {"ICRD", "", 0, false},
        {"IENG", "top", 3, false},
    };
    const std::vector<ZVAviInfoTag> got = tagsOf(d.get());
    // Must stop the test on a mismatch, because the loop uses the index of got to read want.
    ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].key);
        EXPECT_STREQ(got[i].key, want[i].key);
        EXPECT_EQ(got[i].id, fourccValue(want[i].key));
        // length counts the text handed out and size the bytes in the chunk: the 300 x's of ISFT
        // give length 255, size 300 and cut set.
        EXPECT_EQ(got[i].length, want[i].text.size());
        EXPECT_EQ(std::string(got[i].text), want[i].text);  // zero-terminated there
        EXPECT_EQ(got[i].size, want[i].size);
        EXPECT_EQ(got[i].cut != 0, want[i].cut);
    }
}

TEST(InfoTags, AWalkGivesAtMostTheBound) {
    AviRecipe r = videoOnly(3, 1);
    std::vector<Bytes> many;
    for (int i = 0; i < 100; ++i) many.push_back(chunk("ICMT", text(std::to_string(i))));
    r.hdrlExtra = {list("INFO", many)};
    Open d(build(r).bytes);
    ASSERT_NE(d.get(), nullptr);
    const std::vector<ZVAviInfoTag> got = tagsOf(d.get());
    ASSERT_EQ(got.size(), ZVAVI_INFO_MAX_TAGS);
    // The texts count up from 0, so a last text of "63" means the first 64 tags were kept, in file
    // order. tagsOf has also checked that the bound ends the walk with STATUS_END.
    EXPECT_STREQ(got.back().text, "63");
}

// A writer stopped before it went back to fill in the sizes.
Bytes unfinished(const AviLayout& l) {
    Bytes b = l.bytes;
    overwrite(b, 4, u32le(0));
    // The list's header is 12 bytes: "LIST", the size, then "movi". Its size field therefore
    // starts 8 bytes before the data, and the list itself 12 before.
    overwrite(b, static_cast<size_t>(l.moviDataPos - 8), u32le(0));
    return b;
}

TEST(Layout, SizesNeverWrittenAreMarkedAndTheStructureStillWalked) {
    AviRecipe r = videoOnly(4, 1);
    r.hdrlExtra = {list("INFO", {chunk("INAM", text("kept"))})};
    const AviLayout l = build(r);
    Open d(unfinished(l));
    ASSERT_NE(d.get(), nullptr);
    ZVAviLayoutCursor c = {};
    ZVAviLayoutChunk chunk;
    std::vector<ZVAviLayoutChunk> all;
    while (ZVAviPushLayoutNext(d.get(), &c, &chunk) == STATUS_OK) all.push_back(chunk);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].listType, fourccValue("AVI "));
    EXPECT_EQ(all[0].size, 0u);
    EXPECT_EQ(all[0].flags, ZVAVI_LAYOUT_UNWRITTEN);
    // The movi list is expected to be the last entry of the walk, so neither its chunks nor
    // anything behind it may be listed.
    const ZVAviLayoutChunk& movi = all.back();
    EXPECT_EQ(movi.listType, fourccValue("movi"));
    EXPECT_EQ(movi.position, l.moviDataPos - 12);
    EXPECT_EQ(movi.flags, ZVAVI_LAYOUT_UNWRITTEN);
    // An unwritten list of another type is a list of nothing, as declared.
    for (size_t i = 1; i + 1 < all.size(); ++i) EXPECT_EQ(all[i].flags & ZVAVI_LAYOUT_UNWRITTEN, 0u);
    const std::vector<ZVAviInfoTag> tags = tagsOf(d.get());
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_STREQ(tags[0].text, "kept");
}

ZVAviStreamDuration measure(ZVAviDemux* h, uint32_t stream, ZVStatus* st) {
    ZVAviStreamDuration d = {};
    // The library refuses a record whose structSize is too small, so it is set before the call.
    d.structSize = sizeof d;
    *st = ZVAviPushMeasureStream(h, stream, &d);
    return d;
}

const uint64_t kUnknown = ZVAVI_DURATION_UNKNOWN;

TEST(MeasuredDuration, ChunksCountedBesideTheHeadersClaim) {
    // 50 frames at 25 fps and 50 audio chunks: 2 s in the chunks whatever the headers say.
    struct Case {
        const char* name;
        // Video length in frames at 25 fps: 1000 claims 40 s, 7 claims 0.28 s.
        uint32_t videoLength;
        // Audio length in 4-byte samples: 50 chunks of 7056 bytes make 88200 samples, 2 s at 44.1
        // kHz.
        uint32_t audioLength;
        bool vbr;        // audio as MP3: 1152 samples a chunk at 44.1 kHz
        bool openDml;
        uint64_t videoHeaderUs;
        // Fractions of a microsecond are cut off: 7 samples at 44.1 kHz last 158.7 us and give
        // 158. A length of 0 gives 0, not unknown.
        uint64_t audioHeaderUs;
        // For VBR, 50 chunks * 1152 / 44100 is 1.306122 s, whatever the header's 200 chunks claim.
        uint64_t audioMeasuredUs;
        uint32_t from;
    } cases[] = {
        {"headers right", 50, 50 * 7056 / 4, false, false, 2000000, 2000000, 2000000, ZVAVI_MEASURED_IDX1},
        {"headers lie", 1000, 4 * 50 * 7056 / 4, false, false, 40000000, 8000000, 2000000, ZVAVI_MEASURED_IDX1},
        {"never written", 0xFFFFFFFFu, 0, false, false, kUnknown, 0, 2000000, ZVAVI_MEASURED_IDX1},
        {"VBR audio", 50, 200, true, false, 2000000, 5224489, 1306122, ZVAVI_MEASURED_IDX1},
        {"OpenDML", 7, 7, false, true, 280000, 158, 2000000, ZVAVI_MEASURED_OPENDML},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviRecipe r = videoAudio(50, 5, 100, c.vbr ? 417 : 7056);
        r.openDml = c.openDml;
        // Only the header's claim changes; the 50 chunks stay as built.
        r.streams[0].strhChunk = strh(videoHeader(c.videoLength));
        StreamHeader ah = audioHeader(c.audioLength);
        AudioFormat af;
        if (c.vbr) {
            ah.scale = 1152;
            ah.rate = 44100;
            // With sample size 0 each chunk counts as one unit of scale / rate. Going by bytes
            // instead, 50 * 417 / 16000 would give 1.303125 s and miss the expected value.
            ah.sampleSize = 0;
            af.formatTag = 0x55;
            af.blockAlign = 1152;
            af.avgBytesPerSec = 16000;
        }
        r.streams[1].strhChunk = strh(ah);
        r.streams[1].strfChunk = strfAudio(af);
        Open d(build(r).bytes);
        ASSERT_NE(d.get(), nullptr);
        ZVStatus st;
        const ZVAviStreamDuration v = measure(d.get(), 0, &st);
        ASSERT_EQ(st, STATUS_OK);
        EXPECT_EQ(v.stream, 0u);
        EXPECT_EQ(v.measuredFrom, c.from);
        EXPECT_EQ(v.headerUs, c.videoHeaderUs);
        EXPECT_EQ(v.measuredUs, 2000000u);
        EXPECT_EQ(v.frames, 50u);
        // 50 chunks of 100 bytes each.
        EXPECT_EQ(v.bytes, 5000u);
        const ZVAviStreamDuration a = measure(d.get(), 1, &st);
        ASSERT_EQ(st, STATUS_OK);
        EXPECT_EQ(a.headerUs, c.audioHeaderUs);
        EXPECT_EQ(a.measuredUs, c.audioMeasuredUs);
        EXPECT_EQ(a.frames, 50u);
    }
}

TEST(MeasuredDuration, WithoutAnIndexOnlyARecoveryMeasures) {
    AviRecipe r = videoAudio(50, 5, 100, 7056);
    r.idx1 = Idx1Mode::None;
    // The main header must not announce an index either, so the flags are replaced as a whole.
    r.mainHeader.flags = kAvifIsInterleaved;
    Open d(build(r).bytes);
    ASSERT_NE(d.get(), nullptr);
    ZVStatus st;
    ZVAviStreamDuration v = measure(d.get(), 0, &st);
    // A missing index is no error: the call succeeds and reports that nothing was measured.
    ASSERT_EQ(st, STATUS_OK);
    EXPECT_EQ(v.measuredFrom, ZVAVI_MEASURED_NONE);
    EXPECT_EQ(v.measuredUs, kUnknown);
    EXPECT_EQ(v.frames, 0u);
    // Recovery goes in steps, each STATUS_OK asking for another call. The loop ends on any other
    // status, so the checks after it are what show that the recovery worked.
    while (ZVAviPushRecoverIndex(d.get(), 1 << 20) == STATUS_OK) {
    }
    // The same handle is measured again, now from the index that the recovery built.
    v = measure(d.get(), 0, &st);
    ASSERT_EQ(st, STATUS_OK);
    EXPECT_EQ(v.measuredFrom, ZVAVI_MEASURED_RECOVERY);
    EXPECT_EQ(v.measuredUs, 2000000u);
    EXPECT_EQ(v.frames, 50u);
    const ZVAviStreamDuration a = measure(d.get(), 1, &st);
    EXPECT_EQ(a.measuredUs, 2000000u);
    // Not a stream the reader reads; a struct of an older, smaller size.
    measure(d.get(), 7, &st);
    EXPECT_EQ(st, STATUS_ERROR);
    ZVAviStreamDuration small = {};
    small.structSize = 8;
    EXPECT_EQ(ZVAviPushMeasureStream(d.get(), 0, &small), STATUS_ERROR);
}

}  // namespace
