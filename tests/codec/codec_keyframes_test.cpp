// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The codec key-frame rules: on every video chunk of the real-muxer corpus
// against the key flags of the file's own index (which ffprobe confirms),
// and on small payloads for the cases real encoders rarely write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/avi.h"
#include "codec/codec_keyframes.h"
#include "support/corpus.h"

namespace {

using zv::KeyFrameRule;
using zv::KeyVerdict;

// Anything other than kKey and kNotKey prints as "unknown". The text goes into failure messages
// only, no check compares it.
const char* verdictName(KeyVerdict v) {
    return v == KeyVerdict::kKey ? "key" : v == KeyVerdict::kNotKey ? "not key" : "unknown";
}

// Reads four characters without looking at the length, so a shorter tag has to be padded, as "DIB
// " is with its space.
uint32_t tagOf(const char* s) { return zv::fourcc(s[0], s[1], s[2], s[3]); }

TEST(CodecKeyFrames, AgreeWithTheIndexOnEveryRealVideoChunk) {
    ZV_REQUIRE_CORPUS();
    std::vector<std::string> codecsSeen;
    for (const zvtest::CorpusFile& f : zvtest::corpusFiles()) {
        // The wanted verdicts come from the idx1 key flags, so a file without that index has
        // nothing to compare with. The null check on video() has to come first, as the rest of the
        // loop uses it freely.
        if (!f.hasIdx1 || f.video() == nullptr || f.has("big")) continue;
        SCOPED_TRACE(f.name);
        // The rule is chosen from two tags: the codec tag of the stream and the handler in its
        // strh record. The record is dereferenced just below, hence the fatal check.
        const zvtest::CorpusRecord* strh = f.record("strh", f.video()->index);
        ASSERT_NE(strh, nullptr);
        const KeyFrameRule rule =
            zv::keyFrameRuleFor(f.video()->codecTagValue, zvtest::corpusFourcc(strh->str("handler")));
        // Without a rule the chunks would fail one by one with "unknown". Stopping here names the
        // codec tag instead.
        ASSERT_NE(rule, KeyFrameRule::kUnknownCodec) << f.video()->codecTag;
        codecsSeen.push_back(f.video()->codecName);
        uint32_t keys = 0, others = 0;
        for (const zvtest::CorpusPacket& p : f.packetsOf(f.video()->index)) {
            // Only the first kKeyProbeBytes are asked for, while p.size still gives the chunk's
            // full length. The verdict needs both to tell a payload cut off by the probe from one
            // that was read whole.
            const std::vector<uint8_t> head = zvtest::corpusBytes(f, p.pos, zv::kKeyProbeBytes);
            const KeyVerdict v = zv::keyFrameVerdict(rule, head.data(),
                                                     static_cast<uint32_t>(head.size()), p.size);
            // The index knows just two answers, so kUnknown fails here: each real chunk must get a
            // definite verdict from its probe.
            const KeyVerdict want = p.key ? KeyVerdict::kKey : KeyVerdict::kNotKey;
            ASSERT_EQ(v, want) << "chunk data at " << p.pos << ": " << verdictName(v);
            (p.key ? keys : others) += 1;
        }
        // Guards against an empty pass: a file with no packets would go through the loop above
        // without one comparison.
        EXPECT_NE(keys, 0u);
        // A rule that called everything a key frame would pass on a file of key frames alone, so
        // the inter-frame codecs must show both kinds. Intra-only codecs are let off, as their
        // pictures are all key frames.
        if (rule != KeyFrameRule::kIntraOnly) {
            EXPECT_NE(others, 0u) << "no inter frame to tell apart";
        }
    }
    // The corpus holds a file of each rule's codecs.
    for (const char* codec : {"mpeg4", "h264", "hevc", "msmpeg4v2", "msmpeg4v3", "wmv2",
                              "mpeg1video", "mpeg2video", "ffv1", "mjpeg", "huffyuv", "dvvideo",
                              "rawvideo"}) {
        // Catches a codec that vanished from the corpus or whose files are all skipped above. The
        // list may hold a name several times, one hit is enough.
        EXPECT_NE(std::find(codecsSeen.begin(), codecsSeen.end(), codec), codecsSeen.end()) << codec;
    }
}

// The compression tag is looked up first and the handler helps only when that tag is not known:
// QQQQ with XVID gives the MPEG-4 rule, but MJPG with XVID stays intra-only.
TEST(CodecKeyFrames, RuleFromTheTagsIgnoringCase) {
    struct Row {
        const char* name;
        uint32_t compression;
        uint32_t handler;
        KeyFrameRule rule;
    };
    // The last row is made of the bytes C0, D1, E2 and F3. They are negative in a signed char, so
    // the case folding must cope with them and must not turn them into a known tag.
    const Row rows[] = {
        {"xvid lower case", tagOf("xvid"), 0, KeyFrameRule::kMpeg4Part2},
        {"DX50", tagOf("DX50"), tagOf("divx"), KeyFrameRule::kMpeg4Part2},
        {"avc1", tagOf("avc1"), 0, KeyFrameRule::kH264},
        {"x264", tagOf("x264"), 0, KeyFrameRule::kH264},
        {"hev1", tagOf("hev1"), 0, KeyFrameRule::kHevc},
        {"div3", tagOf("div3"), 0, KeyFrameRule::kMsMpeg4},
        {"mpg2", tagOf("mpg2"), 0, KeyFrameRule::kMpegVideo},
        {"BI_RGB", 0, tagOf("DIB "), KeyFrameRule::kIntraOnly},
        {"dvsd", tagOf("dvsd"), 0, KeyFrameRule::kIntraOnly},
        {"unknown compression, known handler", tagOf("QQQQ"), tagOf("XVID"), KeyFrameRule::kMpeg4Part2},
        {"compression decides over the handler", tagOf("MJPG"), tagOf("XVID"), KeyFrameRule::kIntraOnly},
        {"neither known", tagOf("cvid"), tagOf("cvid"), KeyFrameRule::kUnknownCodec},
        {"bytes above 0x7F", 0xF3E2D1C0u, 0, KeyFrameRule::kUnknownCodec},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(zv::keyFrameRuleFor(r.compression, r.handler), r.rule);
    }
}

// Three outcomes are kept apart: kNotKey also covers chunks that hold no picture, while kUnknown
// means that the bytes at hand do not decide.
TEST(CodecKeyFrames, VerdictsOnPayloadsEncodersSeldomWrite) {
    struct Row {
        const char* name;
        KeyFrameRule rule;
        // The bytes read from the start of the chunk, which may be fewer than the chunk holds.
        std::vector<uint8_t> bytes;
        // A value above the bytes' length says that the payload goes on unread. That changes the
        // answer: MPEG-4 bytes without a start code are kUnknown in a chunk of 900 but kNotKey
        // when they are the whole chunk.
        uint32_t chunkSize;  // 0: the bytes' length
        KeyVerdict want;
    };
    // Stands for an empty chunk when chunkSize is 0, and for a chunk whose bytes were not read
    // when chunkSize is set.
    const std::vector<uint8_t> none;
    // A VOL header and user data filling the probe before the VOP.
    std::vector<uint8_t> volThenFiller = {0, 0, 1, 0x20, 0x08};
    // The filler has no zero bytes, so no second start code can turn up in it. The row expects
    // kKey from the VOL header alone.
    volThenFiller.resize(zv::kKeyProbeBytes, 0x55);
    // 0x06 is NAL type 6, an SEI, which says nothing certain about the picture that follows.
    std::vector<uint8_t> longSeiThenIdr = {0, 0, 0, 1, 0x06};
    longSeiThenIdr.resize(zv::kKeyProbeBytes, 0x44);
    // Must come after the resize, so that the IDR lies just past kKeyProbeBytes. The vector is
    // four bytes longer than the probe, and kUnknown is still wanted: bytes past the probe do not
    // count.
    longSeiThenIdr.insert(longSeiThenIdr.end(), {0, 0, 1, 0x65});
    // The deciding bits, worked out: the MPEG-4 VOP type is the top two bits after B6, so 0x10 is
    // 0 (I), 0x50 is 1 (P), 0x90 is 2 (B) and 0xD0 is 3 (S). H.264 takes the low five bits: 0x65
    // gives 5 (IDR), 0x41 gives 1. HEVC takes the six bits above the lowest: 0x2A gives 21 (CRA),
    // 0x02 gives 1, 0x4E gives 39 (SEI). The length 0, 0, 9, 0 is 2304, far past its chunk of six
    // bytes.
    const Row rows[] = {
        {"empty chunk of an intra codec", KeyFrameRule::kIntraOnly, none, 0, KeyVerdict::kNotKey},
        {"empty chunk of an unknown codec", KeyFrameRule::kUnknownCodec, none, 0, KeyVerdict::kNotKey},
        {"unknown codec", KeyFrameRule::kUnknownCodec, {1, 2, 3, 4}, 0, KeyVerdict::kUnknown},
        {"intra codec, bytes not read", KeyFrameRule::kIntraOnly, none, 5000, KeyVerdict::kKey},
        {"MPEG-4 I-VOP", KeyFrameRule::kMpeg4Part2, {0, 0, 1, 0xB6, 0x10}, 0, KeyVerdict::kKey},
        {"MPEG-4 P-VOP", KeyFrameRule::kMpeg4Part2, {0, 0, 1, 0xB6, 0x50}, 0, KeyVerdict::kNotKey},
        {"MPEG-4 B-VOP", KeyFrameRule::kMpeg4Part2, {0, 0, 1, 0xB6, 0x90}, 0, KeyVerdict::kNotKey},
        {"MPEG-4 S-VOP", KeyFrameRule::kMpeg4Part2, {0, 0, 1, 0xB6, 0xD0}, 0, KeyVerdict::kNotKey},
        {"MPEG-4 user data, then a P-VOP", KeyFrameRule::kMpeg4Part2,
         {0, 0, 1, 0xB2, 'X', 'v', 'i', 'D', 0, 0, 1, 0xB6, 0x40}, 0, KeyVerdict::kNotKey},
        {"MPEG-4 VOL, VOP past the probe", KeyFrameRule::kMpeg4Part2, volThenFiller, 4000,
         KeyVerdict::kKey},
        {"MPEG-4 VOP type cut off by the probe", KeyFrameRule::kMpeg4Part2, {0, 0, 1, 0xB6}, 900,
         KeyVerdict::kUnknown},
        {"MPEG-4 no start code in the probe", KeyFrameRule::kMpeg4Part2, {0x12, 0x34, 0x56, 0x78}, 900,
         KeyVerdict::kUnknown},
        {"H.264 delimiter, then IDR", KeyFrameRule::kH264, {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65},
         0, KeyVerdict::kKey},
        {"H.264 non-IDR slice", KeyFrameRule::kH264, {0, 0, 1, 0x41, 0x9A}, 0, KeyVerdict::kNotKey},
        {"H.264 SEI past the probe", KeyFrameRule::kH264, longSeiThenIdr, 0, KeyVerdict::kUnknown},
        {"H.264 4-byte lengths: SEI, then IDR", KeyFrameRule::kH264,
         {0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 3, 0x65, 0x88, 0x80}, 0, KeyVerdict::kKey},
        {"H.264 4-byte lengths: non-IDR", KeyFrameRule::kH264, {0, 0, 0, 3, 0x41, 0x9A, 0x02}, 0,
         KeyVerdict::kNotKey},
        {"H.264 length past the chunk", KeyFrameRule::kH264, {0, 0, 9, 0, 0x65, 0x88}, 0,
         KeyVerdict::kUnknown},
        {"HEVC CRA", KeyFrameRule::kHevc, {0, 0, 1, 0x2A, 0x01}, 0, KeyVerdict::kKey},
        {"HEVC TRAIL_R", KeyFrameRule::kHevc, {0, 0, 1, 0x02, 0x01}, 0, KeyVerdict::kNotKey},
        {"HEVC SEI only", KeyFrameRule::kHevc, {0, 0, 1, 0x4E, 0x01, 0x05}, 0, KeyVerdict::kUnknown},
        {"MS-MPEG-4 reserved type", KeyFrameRule::kMsMpeg4, {0xC0}, 900, KeyVerdict::kUnknown},
        {"MPEG-2 GOP header only", KeyFrameRule::kMpegVideo, {0, 0, 1, 0xB8, 0, 8, 0, 0x40}, 0,
         KeyVerdict::kKey},
        {"MPEG-2 B picture", KeyFrameRule::kMpegVideo, {0, 0, 1, 0, 0x00, 0x5F, 0xFF}, 0,
         KeyVerdict::kNotKey},
        {"MPEG-2 slice before any picture", KeyFrameRule::kMpegVideo, {0, 0, 1, 0x01, 0x22}, 0,
         KeyVerdict::kUnknown},
        {"FFV1 one byte read", KeyFrameRule::kFfv1, {0xFF}, 900, KeyVerdict::kUnknown},
        // Chunks that hold no picture: XviD's placeholder for a dropped frame
        // (one byte, 0x7F) and anything under 4 bytes, whatever the rule;
        // an MPEG-4 or MPEG video chunk read whole without a start code.
        {"XviD placeholder", KeyFrameRule::kMpeg4Part2, {0x7F}, 0, KeyVerdict::kNotKey},
        {"placeholder, intra codec", KeyFrameRule::kIntraOnly, {0x7F}, 0, KeyVerdict::kNotKey},
        {"placeholder, unknown codec", KeyFrameRule::kUnknownCodec, {0x7F}, 0, KeyVerdict::kNotKey},
        {"3 bytes, bytes not read", KeyFrameRule::kIntraOnly, none, 3, KeyVerdict::kNotKey},
        {"4 bytes, intra codec", KeyFrameRule::kIntraOnly, {0xFF, 0xD8, 0xFF, 0xD9}, 0, KeyVerdict::kKey},
        {"MPEG-4 VOP start code, no type", KeyFrameRule::kMpeg4Part2, {0, 0, 1, 0xB6}, 0, KeyVerdict::kUnknown},
        {"MPEG-4 whole chunk, no start code", KeyFrameRule::kMpeg4Part2, {0x12, 0x34, 0x56, 0x78, 0x9A}, 0,
         KeyVerdict::kNotKey},
        {"MPEG-2 whole chunk, no start code", KeyFrameRule::kMpegVideo, {0x7F, 0x7F, 0x7F, 0x7F}, 0,
         KeyVerdict::kNotKey},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // An empty chunk keeps size 0 here, since its byte count is 0 too.
        const uint32_t size = r.chunkSize != 0 ? r.chunkSize : static_cast<uint32_t>(r.bytes.size());
        // data() of an empty vector may or may not be null, so null is passed outright. The rows
        // without bytes thus prove that the verdict does not read through the pointer when the
        // count is 0.
        const KeyVerdict v = zv::keyFrameVerdict(r.rule, r.bytes.empty() ? nullptr : r.bytes.data(),
                                                 static_cast<uint32_t>(r.bytes.size()), size);
        EXPECT_EQ(v, r.want) << verdictName(v);
    }
}

}  // namespace
