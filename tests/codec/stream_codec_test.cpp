// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The stream list and codec description (zvavi_codec.h): every real-muxer
// corpus file against what ffprobe says of its streams, and synthetic
// headers for the tags and layouts the corpus does not hold.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec_table.h"
#include "support/avi_builder.h"
#include "support/corpus.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

// Holds a memory file and the demuxer opened on it. The status of the open is not kept, so a test
// has to check get() for null before it goes on.
class Open {
public:
    // Members are set up before the body runs, so the file is ready and h_ is null by the time the
    // open call gets them.
    explicit Open(const Bytes& bytes) : file_(bytes) { ZVAviPushOpenExternal(file_.get(), &h_); }
    // The body runs before the members are destroyed, so the demuxer is closed while the file it
    // reads from still exists.
    ~Open() { ZVAviPushClose(h_); }
    // A copy would close the same handle a second time.
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    ZVAviDemux* get() const { return h_; }

private:
    MemoryFile file_;
    ZVAviDemux* h_ = nullptr;
};

// Lets a unique_ptr own a demuxer opened from a path, so that a fatal check that leaves the test
// early still closes it.
struct Closer {
    void operator()(ZVAviDemux* d) const { ZVAviPushClose(d); }
};

// structSize must be set before the call, which refuses a size that is too small. The check is
// EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a value. After a
// failure the caller goes on with whatever the struct holds.
ZVAviStreamCodec codecOf(ZVAviDemux* d, uint32_t i) {
    ZVAviStreamCodec c = {};
    c.structSize = sizeof c;
    EXPECT_EQ(ZVAviGetStreamCodec(d, i, &c), STATUS_OK) << "stream " << i;
    return c;
}

// ffprobe's codec_name for each identifier.
const std::map<std::string, uint32_t> kFfprobeCodecs = {
    {"h264", ZVAVI_CODEC_H264},          {"hevc", ZVAVI_CODEC_HEVC},
    {"mpeg4", ZVAVI_CODEC_MPEG4},        {"msmpeg4v1", ZVAVI_CODEC_MSMPEG4V1},
    {"msmpeg4v2", ZVAVI_CODEC_MSMPEG4V2}, {"msmpeg4v3", ZVAVI_CODEC_MSMPEG4V3},
    {"wmv1", ZVAVI_CODEC_WMV1},          {"wmv2", ZVAVI_CODEC_WMV2},
    {"mjpeg", ZVAVI_CODEC_MJPEG},        {"dvvideo", ZVAVI_CODEC_DV},
    {"rawvideo", ZVAVI_CODEC_RAW},       {"mpeg1video", ZVAVI_CODEC_MPEG1VIDEO},
    {"mpeg2video", ZVAVI_CODEC_MPEG2VIDEO}, {"huffyuv", ZVAVI_CODEC_HUFFYUV},
    {"ffv1", ZVAVI_CODEC_FFV1},          {"pcm_s16le", ZVAVI_CODEC_PCM},
    {"pcm_u8", ZVAVI_CODEC_PCM},         {"mp2", ZVAVI_CODEC_MP2},
    {"mp3", ZVAVI_CODEC_MP3},            {"aac", ZVAVI_CODEC_AAC},
    {"ac3", ZVAVI_CODEC_AC3},
};

// ffprobe's pix_fmt and sample_fmt for the layouts the corpus holds.
const std::map<uint32_t, std::string> kFfprobePixels = {
    {ZVAVI_PIXEL_BGR24, "bgr24"},       {ZVAVI_PIXEL_PAL8, "pal8"},     {ZVAVI_PIXEL_YUYV422, "yuyv422"},
    {ZVAVI_PIXEL_UYVY422, "uyvy422"},   {ZVAVI_PIXEL_RGB555, "rgb555le"}, {ZVAVI_PIXEL_RGB565, "rgb565le"},
    {ZVAVI_PIXEL_BGRX32, "bgra"},       {ZVAVI_PIXEL_I420, "yuv420p"},  {ZVAVI_PIXEL_YV12, "yuv420p"},
    {ZVAVI_PIXEL_NV12, "nv12"},         {ZVAVI_PIXEL_GRAY8, "gray"},
};

// Meant for PCM only. ffprobe has no 24-bit sample format and reports such samples as s32, so
// every integer width other than 8 and 16 ends there. Byte order plays no part in these names.
std::string ffprobeSampleFormat(const ZVAviStreamCodec& c) {
    if ((c.pcmFlags & ZVAVI_PCM_FLOAT) != 0) return c.bitsPerSample == 64 ? "dbl" : "flt";
    if (c.bitsPerSample == 8) return "u8";
    return c.bitsPerSample == 16 ? "s16" : "s32";
}

TEST(StreamCodec, AgreesWithFfprobeOnEveryCorpusFile) {
    ZV_REQUIRE_CORPUS();
    for (const CorpusFile& f : corpusFiles()) {
        SCOPED_TRACE(f.name);
        ZVAviDemux* d = nullptr;
        ASSERT_EQ(ZVAviPushOpen(f.path.c_str(), &d), STATUS_OK);
        // Takes ownership only after the open has passed, and closes the file at the end of each
        // round.
        const std::unique_ptr<ZVAviDemux, Closer> closer(d);
        // Fatal, because the loop below uses the corpus stream indexes to ask the demuxer.
        ASSERT_EQ(ZVAviGetStreamCount(d), f.streams.size());
        for (const CorpusStream& s : f.streams) {
            SCOPED_TRACE("stream " + std::to_string(s.index));
            const ZVAviStreamCodec c = codecOf(d, static_cast<uint32_t>(s.index));
            EXPECT_EQ(c.stream, static_cast<uint32_t>(s.index));
            EXPECT_EQ(c.kind, s.codecType == "video" ? ZVAVI_KIND_VIDEO : ZVAVI_KIND_AUDIO);
            // at() throws on a missing key, so a codec name that the table lacks is reported here
            // first. The same guard stands before the pixel format lookup.
            ASSERT_EQ(kFfprobeCodecs.count(s.codecName), 1u) << s.codecName;
            EXPECT_EQ(c.codec, kFfprobeCodecs.at(s.codecName)) << s.codecName << " named " << c.name;
            EXPECT_EQ(c.tag, s.codecTagValue);
            // The push functions keep the first video stream.
            EXPECT_EQ(c.pushed, s.codecType == "audio" || s.index == f.video()->index);
            EXPECT_EQ(c.readable, 1);
            // ffprobe reduces dwScale / dwRate.
            EXPECT_EQ(static_cast<int64_t>(c.timeBaseNum) * s.timeBase.den,
                      static_cast<int64_t>(c.timeBaseDen) * s.timeBase.num);
            if (s.codecType == "video") {
                EXPECT_EQ(c.width, static_cast<uint32_t>(s.width));
                EXPECT_EQ(c.height, static_cast<uint32_t>(s.height));
                // Compares the ratios by cross product, so neither side has to be reduced: 4:3 on
                // 320x240 gives 4 * 240 = 960 and 3 * 320 = 960.
                EXPECT_EQ(c.aspectNum * static_cast<uint32_t>(s.height), c.aspectDen * static_cast<uint32_t>(s.width));
                if (c.codec == ZVAVI_CODEC_RAW) {
                    ASSERT_EQ(kFfprobePixels.count(c.pixelFormat), 1u) << c.pixelFormat;
                    ASSERT_TRUE(s.fields.count("pix_fmt")) << "corpus made without pix_fmt";
                    // I420 and YV12 both map to yuv420p, so this check cannot tell a swap of the
                    // two chroma planes.
                    EXPECT_EQ(kFfprobePixels.at(c.pixelFormat), s.fields.at("pix_fmt"));
                } else {
                    // Compressed video must not claim a raw layout, whatever bit count its header
                    // gives.
                    EXPECT_EQ(c.pixelFormat, ZVAVI_PIXEL_NONE);
                }
            } else {
                EXPECT_EQ(c.sampleRate, static_cast<uint32_t>(s.sampleRate));
                EXPECT_EQ(c.channels, static_cast<uint32_t>(s.channels));
                // A missing field is treated like ffprobe's "0", which it gives for codecs without
                // a fixed sample width. Both skip the comparison.
                const std::string bits = s.fields.count("bits_per_sample") ? s.fields.at("bits_per_sample") : "0";
                if (bits != "0") {
                    EXPECT_EQ(std::to_string(c.bitsPerSample), bits);
                }
                if (c.codec == ZVAVI_CODEC_PCM) {
                    ASSERT_TRUE(s.fields.count("sample_fmt")) << "corpus made without sample_fmt";
                    EXPECT_EQ(ffprobeSampleFormat(c), s.fields.at("sample_fmt"));
                }
            }
        }
    }
}

// ---- synthetic headers ----

Bytes guid(uint32_t first) {
    // The first field is stored little-endian and the other 12 bytes are the fixed tail shared by
    // wave format GUIDs. For 1 the result starts with 01 00 00 00 and ends with 71.
    return cat({u32le(first), {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}});
}

// WAVE_FORMAT_EXTENSIBLE: valid bits, channel mask, sub-format.
AudioFormat extensible(uint16_t bits, uint16_t valid, uint32_t mask, uint32_t subFormat) {
    AudioFormat f;
    // This tag says that the real format is in the sub-format GUID of the extra bytes.
    f.formatTag = 0xFFFE;
    f.bitsPerSample = bits;
    // Two samples a block: 32 bits give 2 * 32 / 8 = 8 bytes, and so 44100 * 8 = 352800 bytes a
    // second.
    f.blockAlign = static_cast<uint16_t>(2 * bits / 8);
    f.avgBytesPerSec = 44100u * f.blockAlign;
    // 2 bytes of valid bits, 4 of mask and 16 of GUID make 22, so the GUID starts at offset 6.
    f.extra = cat({u16le(valid), u32le(mask), guid(subFormat)});
    return f;
}

// The stream header gets its rate and block size from the same format, so strh and strf agree.
StreamRecipe audioStream(const AudioFormat& f, const char* handler = "") {
    StreamHeader h = audioHeader(0, f.avgBytesPerSec, f.blockAlign);
    h.fccHandler = handler;
    return {strh(h), strfAudio(f), {}};
}

// afterHeader goes inside the strf chunk, behind the bitmap header, where masks and palettes
// belong. The extra chunks are separate ones that follow strf, such as vprp.
StreamRecipe videoStream(const VideoFormat& f, const Bytes& afterHeader = {}, std::vector<Bytes> extra = {},
                         const char* handler = "") {
    StreamHeader h = videoHeader(0);
    h.fccHandler = handler;
    return {strh(h), chunk("strf", cat({strfVideoPayload(f), afterHeader})), extra};
}

// A positive height means rows stored bottom-up, a negative one top-down. The width stays at the
// VideoFormat default.
VideoFormat bitmap(const char* compression, uint16_t bits, int32_t height = 240, uint32_t colours = 0) {
    VideoFormat f;
    f.compression = compression;
    f.bitCount = bits;
    f.height = height;
    f.clrUsed = colours;
    return f;
}

// The aspect is one 32-bit field with x in the upper half: 16:9 becomes 0x00100009. The cast comes
// before the shift, as a uint16_t would be promoted to a signed int.
Bytes vprp(uint16_t x, uint16_t y) {
    return chunk("vprp", cat({u32le(0), u32le(0), u32le(25), u32le(320), u32le(240),
                              u32le(static_cast<uint32_t>(x) << 16 | y), u32le(320), u32le(240), u32le(1)}));
}

// Raw compression codes: BI_RGB 0, BI_BITFIELDS 3.
const char* const kBiRgb = "";
// The value 3 as four little-endian bytes, plus a terminator so that it can be passed as a C
// string.
const char kBiBitfields[] = {3, 0, 0, 0, 0};

struct Case {
    const char* name;
    StreamRecipe stream;
    // A function per case, as each looks at other fields. A failed ASSERT inside it leaves only
    // the check, not the test, so the following cases still run.
    std::function<void(const ZVAviStreamCodec&)> check;
};

TEST(StreamCodec, DescribesTagsAndLayoutsTheCorpusLacks) {
    // Three entries of four bytes. With a biClrUsed of 256 the count must therefore stop at 12 / 4
    // = 3.
    const Bytes palette = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    // Red, green and blue masks of 5, 6 and 5 bits.
    const Bytes masks565 = cat({u32le(0xF800), u32le(0x07E0), u32le(0x001F)});
    const std::vector<Case> cases = {
        {"extensible 24 of 32-bit PCM", audioStream(extensible(32, 24, 3, 1)),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_PCM);
             // The tag is the one from the sub-format GUID, not the 0xFFFE of the format itself.
             EXPECT_EQ(c.tag, 1u);
             EXPECT_EQ(c.extensible, 1);
             // The size of a sample in the file, while validBits tells how many of those bits
             // carry sound.
             EXPECT_EQ(c.bitsPerSample, 32u);
             EXPECT_EQ(c.validBits, 24u);
             EXPECT_EQ(c.channelMask, 3u);
             EXPECT_EQ(c.pcmFlags, ZVAVI_PCM_SIGNED);
             EXPECT_EQ(c.subFormat[0], 1);
             EXPECT_EQ(c.subFormat[15], 0x71);
             // The whole extension counts as extra data: 2 + 4 + 16 bytes.
             EXPECT_EQ(c.extraSize, 22u);
         }},
        {"extensible float", audioStream(extensible(32, 32, 4, 3)),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_PCM);
             // Float is reported alone, without the signed flag.
             EXPECT_EQ(c.pcmFlags, ZVAVI_PCM_FLOAT);
         }},
        {"extensible with an unknown GUID", audioStream([] {
             AudioFormat f = extensible(16, 16, 3, 1);
             // Skips the 6 bytes of valid bits and mask, then changes byte 5 of the GUID, which is
             // in the fixed tail.
             f.extra[6 + 5] = 0x77;
             return f;
         }()),
         [](const ZVAviStreamCodec& c) {
             // The first field still says 1, which is PCM, so the codec may be named only when the
             // tail matches as well.
             EXPECT_EQ(c.codec, ZVAVI_CODEC_UNKNOWN);
             EXPECT_STREQ(c.name, "unknown");
             EXPECT_EQ(c.extensible, 1);
         }},
        {"extensible big-endian twos", audioStream(extensible(16, 16, 3, fourccValue("twos"))),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_PCM);
             // Here the GUID's first field is the four characters "twos" instead of a wave format
             // number, and it sets the byte order.
             EXPECT_EQ(c.pcmFlags, ZVAVI_PCM_SIGNED | ZVAVI_PCM_BIG_ENDIAN);
         }},
        {"twos handler", audioStream(AudioFormat{}, "twos"),
         [](const ZVAviStreamCodec& c) { EXPECT_EQ(c.pcmFlags, ZVAVI_PCM_SIGNED | ZVAVI_PCM_BIG_ENDIAN); }},
        {"8-bit PCM is unsigned", audioStream([] {
             AudioFormat f;
             f.bitsPerSample = 8;
             f.blockAlign = 2;
             return f;
         }()),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_PCM);
             // No flag at all means unsigned, little-endian integers.
             EXPECT_EQ(c.pcmFlags, 0u);
             // Without an extension the valid bits equal the sample size.
             EXPECT_EQ(c.validBits, 8u);
         }},
        {"AC-3", audioStream([] {
             AudioFormat f;
             f.formatTag = 0x2000;
             return f;
         }()),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_AC3);
             // The flags describe PCM only and stay 0 for compressed audio.
             EXPECT_EQ(c.pcmFlags, 0u);
         }},
        {"bottom-up BGR", videoStream(bitmap(kBiRgb, 24)),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_RAW);
             EXPECT_EQ(c.pixelFormat, ZVAVI_PIXEL_BGR24);
             EXPECT_EQ(c.bottomUp, 1);
             EXPECT_EQ(c.height, 240u);
         }},
        {"top-down BGR", videoStream(bitmap(kBiRgb, 32, -240)),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.pixelFormat, ZVAVI_PIXEL_BGRX32);
             EXPECT_EQ(c.bottomUp, 0);
             // The sign of -240 ends up in bottomUp, and the height itself is reported as
             // positive.
             EXPECT_EQ(c.height, 240u);
         }},
        {"bit fields 565 after the header", videoStream(bitmap(kBiBitfields, 16), masks565),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.pixelFormat, ZVAVI_PIXEL_RGB565);
             // The masks are 12 bytes in the place where a palette would be, and must not be
             // counted as three colours.
             EXPECT_EQ(c.paletteCount, 0u);
         }},
        {"16-bit RGB is 555", videoStream(bitmap(kBiRgb, 16)),
         [](const ZVAviStreamCodec& c) { EXPECT_EQ(c.pixelFormat, ZVAVI_PIXEL_RGB555); }},
        {"YUY2 is not bottom-up", videoStream(bitmap("YUY2", 16)),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_RAW);
             EXPECT_EQ(c.pixelFormat, ZVAVI_PIXEL_YUYV422);
             // The height is positive here too, but row order by sign applies to RGB and not to
             // YUV layouts.
             EXPECT_EQ(c.bottomUp, 0);
         }},
        {"pal8 with its palette after the header", videoStream(bitmap(kBiRgb, 8, 240, 3), palette),
         [&](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.pixelFormat, ZVAVI_PIXEL_PAL8);
             ASSERT_EQ(c.paletteCount, 3u);
             EXPECT_EQ(Bytes(c.palette, c.palette + 12), palette);
             // The palette has been taken as colours and must not show up again as codec extra
             // data.
             EXPECT_EQ(c.extraSize, 0u);
         }},
        {"pal8 palette counted in biSize", videoStream([&] {
             // The same three colours in the other place where they may be stored. The result has
             // to be equal.
             VideoFormat f = bitmap(kBiRgb, 8, 240, 3);
             f.extra = palette;
             return f;
         }()),
         [&](const ZVAviStreamCodec& c) {
             ASSERT_EQ(c.paletteCount, 3u);
             EXPECT_EQ(Bytes(c.palette, c.palette + 12), palette);
         }},
        {"pal8 palette shorter than biClrUsed", videoStream(bitmap(kBiRgb, 8, 240, 256), palette),
         [](const ZVAviStreamCodec& c) { EXPECT_EQ(c.paletteCount, 3u); }},
        {"RLE8", videoStream(bitmap("\x01", 8, 240, 3), palette),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_MSRLE);
             EXPECT_EQ(c.pixelFormat, ZVAVI_PIXEL_NONE);
             // A compressed stream has no pixel format but keeps its palette, which its decoder
             // needs.
             EXPECT_EQ(c.paletteCount, 3u);
         }},
        {"vprp aspect", videoStream(bitmap("MJPG", 24), {}, {vprp(16, 9)}),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_MJPEG);
             // vprp wins over the frame size, which alone would give 320:240.
             EXPECT_EQ(c.aspectNum, 16u);
             EXPECT_EQ(c.aspectDen, 9u);
         }},
        {"square pixels without vprp", videoStream(bitmap("MJPG", 24)),
         [](const ZVAviStreamCodec& c) {
             // Taken from the frame size as it is, not reduced to 4:3.
             EXPECT_EQ(c.aspectNum, 320u);
             EXPECT_EQ(c.aspectDen, 240u);
         }},
        {"lower-case tag", videoStream(bitmap("xvid", 24)),
         [](const ZVAviStreamCodec& c) { EXPECT_EQ(c.codec, ZVAVI_CODEC_MPEG4); }},
        {"generic tag, handler names the codec", videoStream(bitmap("ABCD", 24), {}, {}, "DX50"),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_MPEG4);
             // Finding the codec through the handler leaves the reported tag as the file has it.
             EXPECT_EQ(c.tag, fourccValue("ABCD"));
             EXPECT_EQ(c.handler, fourccValue("DX50"));
         }},
        {"unknown tag", videoStream(bitmap("ABCD", 24)),
         [](const ZVAviStreamCodec& c) {
             EXPECT_EQ(c.codec, ZVAVI_CODEC_UNKNOWN);
             EXPECT_STREQ(c.name, "unknown");
             EXPECT_EQ(c.tag, fourccValue("ABCD"));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AviRecipe r = videoOnly(2, 1);
        // Replaces the recipe's own stream, so the file has just the stream under test, at index
        // 0.
        r.streams = {k.stream};
        Open o(build(r).bytes);
        ASSERT_NE(o.get(), nullptr);
        ASSERT_EQ(ZVAviGetStreamCount(o.get()), 1u);
        k.check(codecOf(o.get(), 0));
    }
}

TEST(StreamCodec, ListsEveryStreamInHeaderOrder) {
    AviRecipe r = videoAudio(4, 2);
    StreamHeader text = videoHeader(0);
    text.fccType = "txts";
    text.fccHandler = "";
    StreamHeader dv = videoHeader(0);
    dv.fccType = "iavs";
    dv.fccHandler = "dvsd";
    // The iavs stream's strf is 32 zero bytes and gives no frame size, so 720x576 from the main
    // header is what the checks at the end expect.
    r.mainHeader.width = 720;
    r.mainHeader.height = 576;
    r.streams.push_back({strh(text), chunk("strf", {}), {}});
    r.streams.push_back(videoStream(bitmap("H264", 24)));
    r.streams.push_back({strh(dv), chunk("strf", Bytes(32, 0)), {vprp(4, 3)}});
    // Audio streams past the eight the push functions keep.
    for (int i = 0; i < 8; ++i) r.streams.push_back(audioStream(AudioFormat{}));
    Open o(build(r).bytes);
    ASSERT_NE(o.get(), nullptr);
    // Two streams from the recipe, three added one by one and eight audio streams: 2 + 3 + 8 = 13.
    ASSERT_EQ(ZVAviGetStreamCount(o.get()), 13u);
    struct Want {
        uint32_t kind;
        uint32_t codec;
        uint8_t pushed;
    };
    std::vector<Want> want = {{ZVAVI_KIND_VIDEO, ZVAVI_CODEC_MJPEG, 1}, {ZVAVI_KIND_AUDIO, ZVAVI_CODEC_PCM, 1},
                              {ZVAVI_KIND_TEXT, ZVAVI_CODEC_UNKNOWN, 0}, {ZVAVI_KIND_VIDEO, ZVAVI_CODEC_H264, 0},
                              {ZVAVI_KIND_DV, ZVAVI_CODEC_DV, 0}};
    // The recipe's own audio stream already takes one of the eight kept places, so seven of these
    // are pushed and the last one, stream 12, is not.
    for (int i = 0; i < 8; ++i) want.push_back({ZVAVI_KIND_AUDIO, ZVAVI_CODEC_PCM, static_cast<uint8_t>(i < 7)});
    for (uint32_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const ZVAviStreamCodec c = codecOf(o.get(), i);
        EXPECT_EQ(c.stream, i);
        EXPECT_EQ(c.kind, want[i].kind);
        EXPECT_EQ(c.codec, want[i].codec);
        EXPECT_EQ(c.pushed, want[i].pushed);
        EXPECT_NE(c.name, nullptr);
    }
    const ZVAviStreamCodec dvCodec = codecOf(o.get(), 4);
    // The handler serves as the tag, as there is no bitmap header to give one.
    EXPECT_EQ(dvCodec.tag, fourccValue("dvsd"));
    EXPECT_EQ(dvCodec.width, 720u);
    EXPECT_EQ(dvCodec.height, 576u);
    // From the vprp chunk, not from 720:576.
    EXPECT_EQ(dvCodec.aspectNum, 4u);
    EXPECT_EQ(dvCodec.aspectDen, 3u);
    EXPECT_EQ(dvCodec.timeBaseNum, 1u);
    EXPECT_EQ(dvCodec.timeBaseDen, 25u);
    // The push functions see what they saw before.
    EXPECT_EQ(ZVaviPushGetAudioStreamCount(o.get()), 8u);
    // The H.264 stream is a second video stream: it is listed, but does not replace the first one.
    EXPECT_EQ(ZVAviPushGetVideoStreamID(o.get()), 0u);
}

TEST(StreamCodec, AStreamLeftOutKeepsItsFirstFormat) {
    AviRecipe r = videoOnly(2, 1);
    VideoFormat second = bitmap("H264", 24);
    // A width of its own shows which of the two formats was kept.
    second.width = 64;
    // The second strf, for MJPG, follows the first one in the same stream list. As the file's
    // second video stream this one is not pushed, and its description must still come from the
    // first strf.
    r.streams.push_back({strh(videoHeader(0)), strfVideo(second), {strfVideo(bitmap("MJPG", 24))}});
    Open o(build(r).bytes);
    ASSERT_NE(o.get(), nullptr);
    ASSERT_EQ(ZVAviGetStreamCount(o.get()), 2u);
    const ZVAviStreamCodec c = codecOf(o.get(), 1);
    EXPECT_EQ(c.codec, ZVAVI_CODEC_H264);
    EXPECT_EQ(c.width, 64u);
}

// The names are one block of text in codec order: a name missing from it
// would shift every later codec's.
TEST(StreamCodec, EveryCodecHasItsOwnName) {
    std::map<std::string, uint32_t> seen;
    // Video codecs are numbered from 1 and audio codecs from 100. Each run covers at most 99
    // numbers, so the first ends before the second begins.
    for (uint32_t first : {1u, 100u}) {
        for (uint32_t c = first; c < first + 99; ++c) {
            const std::string name = zv::codecName(c);
            // The first number without a name ends the run. A gap in the middle would cut it short
            // and show up in the count below.
            if (name == "unknown") break;
            // emplace does not overwrite, so on a duplicate seen[name] still gives the number that
            // had the name first.
            EXPECT_TRUE(seen.emplace(name, c).second) << name << " for " << c << " and " << seen[name];
        }
    }
    // MAGICYUV is the last video codec and numbering starts at 1, so its value is also their
    // count. The audio count includes both ends.
    EXPECT_EQ(seen.size(), ZVAVI_CODEC_MAGICYUV + (ZVAVI_CODEC_FLAC - ZVAVI_CODEC_PCM + 1));
    // The last name of each run would be the wrong one if a name before it were missing.
    EXPECT_EQ(std::string(zv::codecName(ZVAVI_CODEC_MAGICYUV)), "MagicYUV");
    EXPECT_EQ(std::string(zv::codecName(ZVAVI_CODEC_FLAC)), "FLAC");
    EXPECT_STREQ(zv::codecName(ZVAVI_CODEC_UNKNOWN), "unknown");
    EXPECT_STREQ(zv::codecName(ZVAVI_CODEC_FLAC + 1), "unknown");
}

TEST(StreamCodec, RefusesBadArguments) {
    Open o(build(videoAudio(2, 1)).bytes);
    ASSERT_NE(o.get(), nullptr);
    ZVAviStreamCodec c = {};
    c.structSize = sizeof c;
    EXPECT_EQ(ZVAviGetStreamCount(nullptr), 0u);
    EXPECT_EQ(ZVAviGetStreamCodec(nullptr, 0, &c), STATUS_ERROR);
    EXPECT_EQ(ZVAviGetStreamCodec(o.get(), 0, nullptr), STATUS_ERROR);
    // The file has streams 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(ZVAviGetStreamCodec(o.get(), 2, &c), STATUS_ERROR);
    // One byte short is already refused, as the call could not fill the struct without writing
    // past its end.
    c.structSize = sizeof c - 1;
    EXPECT_EQ(ZVAviGetStreamCodec(o.get(), 0, &c), STATUS_ERROR);
    // A larger struct of a later host gets this version's bytes.
    struct Later {
        // Has to be the first member, so that the bytes after it stand for fields this library
        // does not know.
        ZVAviStreamCodec c;
        uint32_t more;
    } later = {};
    later.c.structSize = sizeof later;
    // A marker that shows whether the call writes past its own struct.
    later.more = 77;
    EXPECT_EQ(ZVAviGetStreamCodec(o.get(), 1, &later.c), STATUS_OK);
    // The call puts its own size back, which tells the host how much of the larger struct was
    // filled.
    EXPECT_EQ(later.c.structSize, sizeof(ZVAviStreamCodec));
    EXPECT_EQ(later.more, 77u);
    EXPECT_EQ(later.c.kind, ZVAVI_KIND_AUDIO);
}

}  // namespace
