// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// What an open succeeded despite: each flag and counter of the walk report
// from the smallest file that needs it, and none on a clean file.
#include <gtest/gtest.h>

#include "walk_fixtures.h"
#include "zvavi.h"

using namespace zvtest;
using namespace zvtest::walk;

namespace {

// Builds small AVI files in memory, damages or overfills most of them in one way each, and checks
// the walk report that an otherwise successful open gives back. The table rows pair the bytes with
// the flags and counters they should produce, and row members left out are zero. Each row is
// opened through its own handle, which closes at the end of the loop pass, so no counts carry
// over. A second test covers how the caller's structSize governs the report call.
struct Expected {
    uint32_t flags;
    uint64_t resyncBytes;
    uint32_t badKeys;
    uint32_t shortFormats = 0;
    uint32_t audioIgnored = 0;
    uint32_t videoIgnored = 0;
};

// The order is fixed: stream headers, then beforeMovi, the two-chunk movi list, then after, which
// is where an idx1 belongs.
Bytes fileWith(std::vector<Bytes> strls, std::vector<Bytes> beforeMovi = {}, std::vector<Bytes> after = {}) {
    std::vector<Bytes> top{hdrl(std::move(strls))};
    for (Bytes& b : beforeMovi) top.push_back(std::move(b));
    top.push_back(simpleMovi());
    for (Bytes& b : after) top.push_back(std::move(b));
    return riff("AVI ", top);
}

}  // namespace

TEST(WalkReport, EachThingSteppedOver) {
    const Bytes clean = fileWith({videoStrl(), audioStrl()});
    // An odd-sized chunk and its zero pad byte: one bad key, nothing stepped over.
    const Bytes padded = fileWith({videoStrl()}, {chunk("strn", pattern(5))});
    Bytes garbage = clean;
    // find gives the position of the "movi" type, and the list's own header starts 8 bytes
    // earlier, so the junk lands between two top-level chunks. Each 0xFF counts as a bad key,
    // giving 3 and 3.
    insert(garbage, find(garbage, "movi") - 8, Bytes(3, 0xFF));
    Bytes zeros = clean;
    // A run of zeros counts as one bad key however long it is, while all 1000 bytes still count as
    // resync bytes.
    insert(zeros, find(zeros, "movi") - 8, Bytes(1000, 0));
    Bytes cut = clean;
    // Keeps the list type (4), the first chunk's header (8) and 5 of its 10 payload bytes.
    truncate(cut, find(cut, "movi") + 4 + 8 + 5);
    const Bytes idx1File = fileWith({videoStrl()}, {}, {idx1({{"00dc", kIdx1KeyFrame, 4, 10}, {"00dc", 0, 22, 10}})});
    Bytes indexCut = idx1File;
    // Removes the size field of the second 16-byte entry, so the file end and the index are both
    // cut and two flags are due.
    truncate(indexCut, indexCut.size() - 4);
    Bytes videoPayload = strfVideoPayload(VideoFormat{});
    truncate(videoPayload, 30);
    const Bytes shortVideo = strl(strh(videoHeader(10)), chunk("strf", videoPayload));
    AudioFormat af;
    af.cbSize = 40;  // extra bytes the 18-byte chunk does not hold
    Bytes audioPayload = strfAudioPayload(af);
    truncate(audioPayload, 18);
    const Bytes shortAudio = strl(strh(audioHeader(10)), chunk("strf", audioPayload));
    AudioFormat pcm16;
    // Without cbSize the format is 16 bytes, which is complete for PCM and must raise no flag; the
    // 14-byte copy below, lacking the bits per sample, must.
    pcm16.withCbSize = false;
    const Bytes pcm16Strl = strl(strh(audioHeader(10)), strfAudio(pcm16));
    Bytes pcm14 = strfAudioPayload(pcm16);
    truncate(pcm14, 14);
    const Bytes pcm14Strl = strl(strh(audioHeader(10)), chunk("strf", pcm14));
    VideoFormat claimsMore;
    claimsMore.size = 60;  // 20 extra bytes the 40-byte chunk does not hold
    const Bytes claimsMoreStrl = strl(strh(videoHeader(10)), strfVideo(claimsMore));
    std::vector<Bytes> tenAudio{videoStrl()};
    // Ten audio streams with two reported as ignored means eight are kept.
    for (int i = 0; i < 10; ++i) tenAudio.push_back(audioStrl());

    const struct {
        const char* name;
        Bytes bytes;
        Expected want;
    } rows[] = {
        {"clean", clean, {0, 0, 0}},
        {"pad byte", padded, {0, 0, 1}},
        {"3 bytes of garbage", garbage, {ZVAVI_WALK_RESYNC, 3, 3}},
        {"1000 zero bytes, one place", zeros, {ZVAVI_WALK_RESYNC, 1000, 1}},
        {"cut inside the movi list", cut, {ZVAVI_WALK_CUT, 0, 0}},
        {"idx1 cut short", indexCut, {ZVAVI_WALK_CUT | ZVAVI_WALK_INDEX_CUT, 0, 0}},
        {"30-byte bitmap header", fileWith({shortVideo}), {ZVAVI_WALK_SHORT_FORMAT, 0, 0, 1}},
        {"wave format claiming extra bytes", fileWith({videoStrl(), shortAudio}), {ZVAVI_WALK_SHORT_FORMAT, 0, 0, 1}},
        {"16-byte PCM format", fileWith({videoStrl(), pcm16Strl}), {0, 0, 0}},
        {"14-byte wave format", fileWith({videoStrl(), pcm14Strl}), {ZVAVI_WALK_SHORT_FORMAT, 0, 0, 1}},
        {"bitmap header claiming extra bytes", fileWith({claimsMoreStrl}), {ZVAVI_WALK_SHORT_FORMAT, 0, 0, 1}},
        {"ten audio streams", fileWith(tenAudio), {ZVAVI_WALK_EXTRA_AUDIO, 0, 0, 0, 2}},
        {"two video streams", fileWith({videoStrl(), videoStrl("H264")}), {ZVAVI_WALK_EXTRA_VIDEO, 0, 0, 0, 0, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Opened o(row.bytes);
        ASSERT_EQ(STATUS_OK, o.status);
        ZVAviWalkReport r = {};
        // The size must be set before the call, because the library reads it to decide whether the
        // record is long enough.
        r.structSize = sizeof(r);
        ASSERT_EQ(STATUS_OK, ZVAviPushGetWalkReport(o.handle, &r));
        EXPECT_EQ(sizeof(r), r.structSize);
        EXPECT_EQ(row.want.flags, r.flags);
        EXPECT_EQ(row.want.resyncBytes, r.resyncBytes);
        EXPECT_EQ(row.want.badKeys, r.badKeys);
        EXPECT_EQ(row.want.shortFormats, r.shortFormats);
        EXPECT_EQ(row.want.audioIgnored, r.audioStreamsIgnored);
        EXPECT_EQ(row.want.videoIgnored, r.videoStreamsIgnored);
    }
}

TEST(WalkReport, RecordSizes) {
    Opened o(fileWith({videoStrl()}));
    ASSERT_EQ(STATUS_OK, o.status);
    ZVAviWalkReport r = {};
    r.structSize = 31;
    EXPECT_EQ(STATUS_ERROR, ZVAviPushGetWalkReport(o.handle, &r));
    EXPECT_EQ(STATUS_ERROR, ZVAviPushGetWalkReport(o.handle, nullptr));
    EXPECT_EQ(STATUS_ERROR, ZVAviPushGetWalkReport(nullptr, &r));
    // A newer host's longer record: this library fills what it knows.
    struct {
        ZVAviWalkReport known;
        uint32_t added;
    } longer = {};
    // The caller offers more than the library knows. On return structSize holds the length
    // actually filled, and the 7 behind the known part must survive.
    longer.known.structSize = sizeof(longer);
    longer.added = 7;
    ASSERT_EQ(STATUS_OK, ZVAviPushGetWalkReport(o.handle, &longer.known));
    EXPECT_EQ(sizeof(ZVAviWalkReport), longer.known.structSize);
    EXPECT_EQ(7u, longer.added);
}
