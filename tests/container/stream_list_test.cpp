// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Stream lists: records as read, numbering, which streams are kept, and the
// failure paths of open (allocation switch included).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "container/walk_fixtures.h"
#include "platform/testhooks.h"

using namespace zvtest;
using namespace zvtest::walk;

namespace {

Bytes fileWith(std::vector<Bytes> strls) { return riff("AVI ", {hdrl(std::move(strls)), simpleMovi()}); }

}  // namespace

TEST(StreamList, NumbersFollowEveryStrlAndRetentionKeepsFirstVideoAndEightAudio) {
    struct Case {
        const char* name;
        std::vector<Bytes> strls;
        uint32_t videoId;
        std::vector<uint32_t> audioIds;
        uint32_t streamCount;
    } cases[] = {
        {"video then two audio", {videoStrl(), audioStrl(), audioStrl()}, 0, {1, 2}, 3},
        {"text stream first is destroyed", {textStrl(), videoStrl(), audioStrl()}, 1, {2}, 3},
        {"second video destroyed", {videoStrl(), videoStrl("XVID"), audioStrl()}, 0, {2}, 3},
        {"nine audio keep eight",
         {audioStrl(), audioStrl(), audioStrl(), audioStrl(), audioStrl(), audioStrl(), audioStrl(),
          audioStrl(), audioStrl()},
         0xFFFFFFFFu,
         {0, 1, 2, 3, 4, 5, 6, 7},
         9},
        {"strl without strf uses up its number",
         {list("strl", {strh(videoHeader(10))}), videoStrl(), audioStrl()}, 1, {2}, 3},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(fileWith(c.strls));
        ASSERT_EQ(STATUS_OK, o.status);
        ZVaviCore* core = o.core();
        EXPECT_EQ(c.streamCount, core->streamCount);
        EXPECT_EQ(c.videoId, core->videoStreamId);
        EXPECT_EQ(c.videoId != 0xFFFFFFFFu, core->videoStream != nullptr);
        ASSERT_EQ(c.audioIds.size(), core->audioStreamCount);
        for (size_t i = 0; i < c.audioIds.size(); ++i) {
            EXPECT_EQ(c.audioIds[i], core->audioStreamIds[i]) << i;
            EXPECT_NE(nullptr, core->audioStreams[i]) << i;
        }
        EXPECT_EQ(c.audioIds.empty() ? -1 : 0, core->selectedAudio);
        if (c.videoId != 0xFFFFFFFFu) {
            EXPECT_EQ(fourccValue("vids"), core->getVideoStream()->getType());
        } else {
            EXPECT_EQ(nullptr, core->getVideoStream());
        }
    }
}

TEST(StreamList, AudioRateAdjustments) {
    struct Case {
        const char* name;
        uint32_t avg;
        uint16_t tag;
        uint32_t kept;
        uint32_t inRecord;
    } cases[] = {
        {"15999 kept as 16000, record unchanged", 15999, 0x55, 16000, 15999},
        {"AC-3 without rate gets 1000", 0, 0x2000, 1000, 1000},
        {"PCM without rate stays 0", 0, 1, 0, 0},
        {"AC-3 with rate unchanged", 48000, 0x2000, 48000, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(fileWith({audioStrl(c.avg, c.tag)}));
        ASSERT_EQ(STATUS_OK, o.status);
        EXPECT_EQ(c.kept, o.core()->audioAvgBytesPerSec[0]);
        auto* af = static_cast<const ZVAviAudioFormat*>(o.core()->audioStreams[0]->getStreamFormat());
        ASSERT_NE(nullptr, af);
        EXPECT_EQ(c.inRecord, af->nAvgBytesPerSec);
        EXPECT_EQ(nullptr, o.core()->getVideoStream());
    }
}

TEST(StreamList, HeaderRecordAsRead) {
    StreamHeader h = videoHeader(250, 30000, 1001);
    h.fccHandler = "FMP4";
    h.flags = 0x11223344;
    h.priority = 0x0102;
    h.language = 0x0304;
    h.initialFrames = 5;
    h.start = 7;
    h.suggestedBufferSize = 9999;
    h.quality = 10000;
    h.sampleSize = 3;
    h.rcLeft = 1;
    h.rcTop = 2;
    h.rcRight = 3;
    h.rcBottom = 4;
    Opened o(fileWith({strl(strh(h), strfVideo(VideoFormat{}))}));
    ASSERT_EQ(STATUS_OK, o.status);
    const tagStreamHeader* r = o.core()->getVideoStream()->getStreamHeader();
    EXPECT_EQ(fourccValue("vids"), r->fccType);
    EXPECT_EQ(fourccValue("FMP4"), r->fccHandler);
    EXPECT_EQ(0x11223344u, r->dwFlags);
    EXPECT_EQ(0x0102, r->wPriority);
    EXPECT_EQ(0x0304, r->wLanguage);
    EXPECT_EQ(5u, r->dwInitialFrames);
    EXPECT_EQ(1001u, r->dwScale);
    EXPECT_EQ(30000u, r->dwRate);
    EXPECT_EQ(7u, r->dwStart);
    EXPECT_EQ(250u, r->dwLength);
    EXPECT_EQ(9999u, r->dwSuggestedBufferSize);
    EXPECT_EQ(10000u, r->dwQuality);
    EXPECT_EQ(3u, r->dwSampleSize);
    // File order left, top, right, bottom is held as top, left, bottom, right.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(r);
    const int16_t expect[4] = {2, 1, 4, 3};
    for (int i = 0; i < 4; ++i) {
        int16_t v;
        memcpy(&v, raw + 48 + 2 * i, 2);
        EXPECT_EQ(expect[i], v) << i;
    }
    EXPECT_EQ(5u, o.core()->getVideoStream()->getInitialFrame());
}

// A game engine's movie writer ends "strh" after dwSampleSize (48 bytes):
// the stream is kept, the rectangle values the chunk does not hold are 0
// and the host still gets the whole 56-byte record. Shorter headers fail.
TEST(StreamList, StreamHeaderWithoutFrameRectangle) {
    StreamHeader h = videoHeader(250, 30000, 1001);
    h.sampleSize = 3;
    h.rcLeft = 1;
    h.rcTop = 2;
    h.rcRight = 3;
    h.rcBottom = 4;
    struct Case {
        size_t size;
        bool opens;
        int16_t rect[4];  // as held: top, left, bottom, right
    } cases[] = {
        {56, true, {2, 1, 4, 3}}, {54, true, {2, 1, 0, 3}}, {50, true, {0, 1, 0, 0}},
        {48, true, {0, 0, 0, 0}}, {47, false, {}},          {40, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The audio list after the short header shows the walk goes on where
        // the chunk ends, not 56 bytes after its start.
        Opened o(fileWith({strl(strh(h, c.size), strfVideo(VideoFormat{})), audioStrl()}));
        if (!c.opens) {
            EXPECT_EQ(STATUS_ERROR, o.status);
            continue;
        }
        ASSERT_EQ(STATUS_OK, o.status);
        EXPECT_EQ(1u, o.core()->audioStreamCount);
        uint8_t raw[sizeof(tagStreamHeader)];
        memset(raw, 0xAA, sizeof raw);
        ZVAviVideoFormat vf;
        ASSERT_EQ(STATUS_OK, ZVAviPushGetStreamInfo(o.handle, 0, reinterpret_cast<tagStreamHeader*>(raw), &vf));
        tagStreamHeader r;
        memcpy(&r, raw, sizeof r);
        EXPECT_EQ(fourccValue("vids"), r.fccType);
        EXPECT_EQ(1001u, r.dwScale);
        EXPECT_EQ(30000u, r.dwRate);
        EXPECT_EQ(250u, r.dwLength);
        EXPECT_EQ(3u, r.dwSampleSize);
        for (int i = 0; i < 4; ++i) {
            int16_t v;
            memcpy(&v, raw + 48 + 2 * i, 2);
            EXPECT_EQ(c.rect[i], v) << i;
        }
        EXPECT_EQ(fourccValue("MJPG"), vf.biCompression);
    }
}

TEST(StreamList, VideoFormatAndExtraBytes) {
    struct Case {
        const char* name;
        Bytes extra;
        uint32_t extraSize;
    } cases[] = {{"40 bytes, no extra", {}, 0}, {"60 bytes, 20 extra", pattern(20, 9), 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoFormat vf;
        vf.width = 640;
        vf.height = -480;
        vf.compression = "H264";
        vf.extra = c.extra;
        Opened o(fileWith({strl(strh(videoHeader(10)), strfVideo(vf)), audioStrl()}));
        ASSERT_EQ(STATUS_OK, o.status);
        auto* v = static_cast<const ZVAviVideoFormat*>(o.core()->getVideoStream()->getStreamFormat());
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(40u + c.extraSize, v->biSize);
        EXPECT_EQ(640, v->biWidth);
        EXPECT_EQ(-480, v->biHeight);
        EXPECT_EQ(fourccValue("H264"), v->biCompression);
        EXPECT_EQ(c.extraSize, v->extraSize);
        EXPECT_EQ(0u, v->reserved);
        // A copy: with 4-byte packing the pointer field is not 8-byte
        // aligned on 64-bit builds, so no reference may bind to it.
        const uint8_t* extraData = v->extraData;
        if (c.extraSize == 0) {
            EXPECT_EQ(nullptr, extraData);
        } else {
            ASSERT_NE(nullptr, extraData);
            EXPECT_EQ(c.extra, Bytes(extraData, extraData + c.extraSize));
        }
        // The walk stood at the end of the strf: the audio stream after it was read.
        EXPECT_EQ(1u, o.core()->audioStreamCount);
    }
}

// The extra bytes of an audio format are what its own chunk holds after
// the 18-byte header: ffmpeg's 16-byte PCM format has none (the bytes after
// it are the next chunk's id), and a cbSize beyond the chunk is cut.
TEST(StreamList, AudioExtraBytesAreBoundByTheFormatChunk) {
    struct Case {
        const char* name;
        AudioFormat format;
        Bytes after;            // the chunk after the strf, inside the strl
        uint16_t cbSize;        // as the record reports it
        Bytes extra;            // as the stream keeps it
    } cases[] = {
        {"16 bytes before JUNK (\"JU\" = 0x554A)", {}, chunk("JUNK", pattern(8)), 0, {}},
        {"16 bytes before a LIST (\"LI\")", {}, list("strd", {}), 0, {}},
        {"cbSize 0", {}, {}, 0, {}},
        {"cbSize as the chunk holds", {}, {}, 6, pattern(6)},
        {"cbSize beyond the chunk", {}, chunk("JUNK", pattern(8)), 4, pattern(4)},
        {"cbSize in a chunk of 18 bytes", {}, chunk("JUNK", pattern(8)), 0, {}},
    };
    cases[0].format.withCbSize = false;
    cases[1].format.withCbSize = false;
    cases[3].format.extra = pattern(6);
    cases[4].format.extra = pattern(4);
    cases[4].format.cbSize = 22;
    cases[5].format.cbSize = 0x554A;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> children{strh(audioHeader(10)), strfAudio(c.format)};
        if (!c.after.empty()) children.push_back(c.after);
        // A second audio stream after it: the walk went on at the chunk end.
        Opened o(fileWith({videoStrl(), list("strl", children), audioStrl()}));
        ASSERT_EQ(STATUS_OK, o.status);
        ASSERT_EQ(2u, o.core()->audioStreamCount);
        ZVAviAudioFormat a;
        ASSERT_EQ(STATUS_OK, ZVAviPushGetStreamInfo(o.handle, 2, nullptr, &a));
        EXPECT_EQ(c.cbSize, a.cbSize);
        EXPECT_EQ(c.format.samplesPerSec, a.nSamplesPerSec);
        EXPECT_EQ(c.format.bitsPerSample, a.wBitsPerSample);
        const uint8_t* kept = o.core()->audioStreams[0]->getAudioStreamExtraInfo();
        if (c.extra.empty()) {
            EXPECT_EQ(nullptr, kept);
        } else {
            uint8_t extra[32] = {};
            ASSERT_EQ(STATUS_OK, ZVAviPushGetAudioStreamExtraInfo(o.handle, 2, extra, a.cbSize));
            EXPECT_EQ(c.extra, Bytes(extra, extra + a.cbSize));
        }
        EXPECT_EQ(0u, o.core()->badKeyCount);
    }
}

// Without the chunk's size the record announces its own length, as the
// walk once read it.
TEST(StreamList, AudioFormatWithinAChunkSize) {
    AudioFormat af;
    af.withCbSize = false;
    Bytes bytes = strfAudioPayload(af);
    bytes.push_back(3);  // what follows: read as cbSize 3 without a chunk size
    bytes.push_back(0);
    for (uint8_t b : pattern(3)) bytes.push_back(b);
    struct Case {
        uint32_t chunkSize;
        uint32_t consumed;
        uint16_t cbSize;
    } cases[] = {{16, 16, 0}, {18, 18, 0}, {20, 20, 2}, {UINT32_MAX, 21, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunkSize);
        MemoryStream m(bytes);
        ZVAviStream s;
        s.streamHeader.fccType = fourccValue("auds");
        uint32_t consumed = 99;
        const ZVStatus status = c.chunkSize == UINT32_MAX ? s.parseStreamFormat(m.get(), &consumed)
                                                          : s.parseStreamFormat(m.get(), c.chunkSize, &consumed);
        ASSERT_EQ(STATUS_OK, status);
        EXPECT_EQ(c.consumed, consumed);
        EXPECT_EQ(c.consumed, m->GetPosition());
        EXPECT_EQ(c.cbSize, s.audioFormat->cbSize);
        EXPECT_EQ(c.cbSize != 0, s.getAudioStreamExtraInfo() != nullptr);
    }
}

namespace {

// The fixed fields of the stream's format record, in file order.
std::vector<uint32_t> fixedFields(const ZVAviStream& s) {
    if (s.videoFormat != nullptr) {
        const ZVAviVideoFormat& v = *s.videoFormat;
        return {v.biSize,
                static_cast<uint32_t>(v.biWidth),
                static_cast<uint32_t>(v.biHeight),
                v.biPlanes,
                v.biBitCount,
                v.biCompression,
                v.biSizeImage,
                static_cast<uint32_t>(v.biXPelsPerMeter),
                static_cast<uint32_t>(v.biYPelsPerMeter),
                v.biClrUsed,
                v.biClrImportant};
    }
    const ZVAviAudioFormat& a = *s.audioFormat;
    return {a.wFormatTag, a.nChannels, a.nSamplesPerSec, a.nAvgBytesPerSec, a.nBlockAlign, a.wBitsPerSample, a.cbSize};
}

}  // namespace

// A chunk shorter than its record's fixed part, cut at every byte: the
// fields it holds whole are read, every later one is 0 rather than the next
// chunk's bytes (0xFF here), and nothing past the chunk is read.
TEST(StreamList, FixedFieldsPastTheChunkAreZero) {
    VideoFormat vf;
    vf.xPelsPerMeter = 1;
    vf.yPelsPerMeter = 2;
    vf.clrUsed = 3;
    vf.clrImportant = 4;
    const struct {
        const char* type;
        Bytes record;
        std::vector<size_t> widths;
    } kinds[] = {
        {"vids", strfVideoPayload(vf), {4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4}},
        {"auds", strfAudioPayload(AudioFormat{}), {2, 2, 4, 4, 2, 2, 2}},
    };
    for (const auto& k : kinds) {
        for (size_t cut = 0; cut <= k.record.size(); ++cut) {
            SCOPED_TRACE(std::string(k.type) + " in a chunk of " + std::to_string(cut));
            std::vector<uint32_t> want;
            size_t at = 0;
            bool held = true;
            for (size_t w : k.widths) {
                held = held && w <= cut - at;
                want.push_back(!held ? 0 : w == 4 ? getU32(k.record, at) : getU16(k.record, at));
                if (held) at += w;
            }
            Bytes bytes(k.record.begin(), k.record.begin() + static_cast<long>(cut));
            bytes.resize(cut + 64, 0xFF);
            MemoryStream m(bytes);
            ZVAviStream s;
            s.streamHeader.fccType = fourccValue(k.type);
            uint32_t consumed = 99;
            ASSERT_EQ(STATUS_OK, s.parseStreamFormat(m.get(), static_cast<uint32_t>(cut), &consumed));
            EXPECT_EQ(want, fixedFields(s));
            EXPECT_EQ(at, consumed);
            EXPECT_EQ(at, m->GetPosition());
        }
    }
}

// Through the open: a biSize beyond its chunk keeps the extra bytes the
// chunk holds (not the JUNK after it), with biSize - 40 their count, and a
// chunk shorter than 40 bytes keeps its stream. The walk goes on at the
// chunk's end: the audio stream after it is read.
TEST(StreamList, VideoFormatWithinItsChunk) {
    VideoFormat claimsMore;
    claimsMore.size = 60;
    claimsMore.extra = pattern(8, 9);
    VideoFormat claims4GiB;
    claims4GiB.size = 0xFFFFFFFFu;
    Bytes header30 = strfVideoPayload(VideoFormat{});
    truncate(header30, 30);
    struct Case {
        const char* name;
        Bytes strf;
        uint32_t biSize;
        int32_t biWidth;
        Bytes extra;
    } cases[] = {
        {"biSize 60 in a 48-byte chunk", strfVideo(claimsMore), 48, 320, pattern(8, 9)},
        {"biSize 0xFFFFFFFF in a 40-byte chunk", strfVideo(claims4GiB), 40, 320, {}},
        {"30 bytes of a bitmap header", chunk("strf", header30), 40, 320, {}},
        // biSize 0x03020100: once a claim of 50 MB read from the next chunk.
        {"30 bytes of a pattern", chunk("strf", pattern(30)), 40, 0x07060504, {}},
        {"empty chunk", chunk("strf", {}), 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes video = list("strl", {strh(videoHeader(10)), c.strf, chunk("JUNK", Bytes(16, 0xFF))});
        Opened o(fileWith({video, audioStrl()}));
        ASSERT_EQ(STATUS_OK, o.status);
        ZVAviVideoFormat v;
        ASSERT_EQ(STATUS_OK, ZVAviPushGetStreamInfo(o.handle, 0, nullptr, &v));
        EXPECT_EQ(c.biSize, v.biSize);
        EXPECT_EQ(c.biWidth, v.biWidth);
        EXPECT_EQ(0u, v.biClrImportant);
        ASSERT_EQ(c.extra.size(), v.extraSize);
        const uint8_t* extraData = v.extraData;
        EXPECT_EQ(c.extra.empty(), extraData == nullptr);
        if (extraData != nullptr) {
            EXPECT_EQ(c.extra, Bytes(extraData, extraData + v.extraSize));
        }
        EXPECT_EQ(1u, o.core()->audioStreamCount);
    }
}

// ffmpeg's 16-byte PCM format cut to the 14-byte WAVEFORMAT: no
// wBitsPerSample, so 0, not the first bytes of the chunk after it.
TEST(StreamList, FourteenByteWaveFormat) {
    AudioFormat af;
    af.withCbSize = false;
    Bytes payload = strfAudioPayload(af);
    truncate(payload, 14);
    const Bytes audio = list("strl", {strh(audioHeader(10)), chunk("strf", payload), chunk("JUNK", Bytes(8, 0xFF))});
    Opened o(fileWith({videoStrl(), audio, audioStrl()}));
    ASSERT_EQ(STATUS_OK, o.status);
    ASSERT_EQ(2u, o.core()->audioStreamCount);
    ZVAviAudioFormat a;
    ASSERT_EQ(STATUS_OK, ZVAviPushGetStreamInfo(o.handle, 2, nullptr, &a));
    EXPECT_EQ(44100u, a.nSamplesPerSec);
    EXPECT_EQ(4u, a.nBlockAlign);
    EXPECT_EQ(0u, a.wBitsPerSample);
    EXPECT_EQ(0u, a.cbSize);
    EXPECT_EQ(nullptr, o.core()->audioStreams[0]->getAudioStreamExtraInfo());
}

TEST(StreamList, FailuresOfTheStreamRecordsFailTheOpen) {
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"47-byte strh", fileWith({strl(strh(videoHeader(10), 47), strfVideo(VideoFormat{}))})},
        {"strh outside a stream list",
         riff("AVI ", {list("hdrl", {avih(MainHeader{}), strh(videoHeader(10))}), simpleMovi()})},
        {"video format cut by the end of the file", {}},
    };
    // The third: fields the chunk holds and the file does not. (A second
    // "strf" in the list of a stream the push functions leave out no longer
    // fails: that stream is listed, and keeps its first format.)
    cases[2].file = fileWith({videoStrl()});
    truncate(cases[2].file, find(cases[2].file, "strf") + 8 + 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.file);
        EXPECT_EQ(STATUS_ERROR, o.status);
        EXPECT_EQ(nullptr, o.handle);
    }
}

// consumed grows by each field's width after its read, so a record cut
// anywhere reports the bytes of the fields read whole.
TEST(StreamList, HeaderConsumedCountsTheFieldsRead) {
    const uint32_t ends[] = {4, 8, 12, 14, 16, 20, 24, 28, 32, 36, 40, 44, 48, 50, 52, 54, 56};
    for (size_t cut = 0; cut <= 56; ++cut) {
        SCOPED_TRACE(cut);
        uint32_t expected = 0;
        for (uint32_t e : ends) {
            if (e <= cut) expected = e;
        }
        MemoryStream m(strhPayload(videoHeader(10), cut));
        ZVAviStream s;
        uint32_t consumed = 99;
        EXPECT_EQ(cut == 56 ? STATUS_OK : STATUS_ERROR, s.parseStreamHeader(m.get(), &consumed));
        EXPECT_EQ(expected, consumed);
    }
}

// The record blocks and the extra bytes: a video stream needs its extra
// bytes, an audio stream goes on without them.
TEST(StreamList, FormatAllocationFailures) {
    VideoFormat vf;
    vf.extra = pattern(20);
    AudioFormat af;
    af.extra = pattern(12);
    struct Case {
        const char* name;
        const char* type;
        Bytes payload;
        uint32_t failAt;  // allocation of parseStreamFormat to fail; 0 = none
        ZVStatus status;
        uint32_t consumed;
    } cases[] = {
        {"video record", "vids", strfVideoPayload(vf), 1, STATUS_ERROR, 0},
        {"video extra bytes", "vids", strfVideoPayload(vf), 2, STATUS_ERROR, 40},
        {"video whole", "vids", strfVideoPayload(vf), 0, STATUS_OK, 60},
        {"audio record", "auds", strfAudioPayload(af), 1, STATUS_ERROR, 0},
        {"audio extra bytes: not kept", "auds", strfAudioPayload(af), 2, STATUS_OK, 18},
        {"audio whole", "auds", strfAudioPayload(af), 0, STATUS_OK, 30},
        {"other type reads nothing", "txts", pattern(8), 0, STATUS_OK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream m(c.payload);
        ZVAviStream s;
        s.streamHeader.fccType = fourccValue(c.type);
        uint32_t consumed = 99;
        ZVTestFailAllocation(c.failAt, 0);
        const ZVStatus status = s.parseStreamFormat(m.get(), &consumed);
        ZVTestFailAllocation(0, 0);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.consumed, consumed);
        EXPECT_EQ(c.consumed, m->GetPosition());
        if (s.audioFormat != nullptr && c.status == STATUS_OK) {
            EXPECT_EQ(12u, s.audioFormat->cbSize);
            EXPECT_EQ(c.failAt == 0, s.getAudioStreamExtraInfo() != nullptr);
        }
    }
}

TEST(StreamList, SecondFormatInOneListKeepsTheFirst) {
    VideoFormat first;
    first.compression = "XVID";
    VideoFormat second;
    second.compression = "H264";
    Bytes s = list("strl", {strh(videoHeader(10)), strfVideo(first), strfVideo(second)});
    Bytes a = list("strl", {strh(audioHeader(10)), strfAudio(AudioFormat{}), strfAudio(AudioFormat{})});
    Opened o(fileWith({s, a}));
    ASSERT_EQ(STATUS_OK, o.status);
    auto* v = static_cast<const ZVAviVideoFormat*>(o.core()->getVideoStream()->getStreamFormat());
    EXPECT_EQ(fourccValue("XVID"), v->biCompression);
    // Retained once, not in a second slot.
    EXPECT_EQ(1u, o.core()->audioStreamCount);
    EXPECT_EQ(nullptr, o.core()->audioStreams[1]);
}

TEST(StreamList, ExtraSizeBeyondTheFileIsRefused) {
    // biSize and the chunk announce 1 GiB of extra bytes in a file of a few
    // hundred: no allocation of that size is attempted.
    VideoFormat vf;
    vf.size = 0x40000000u;
    Opened o(fileWith({strl(strh(videoHeader(10)), chunkWithSize("strf", vf.size, strfVideoPayload(vf)))}));
    EXPECT_EQ(STATUS_ERROR, o.status);
}

TEST(StreamList, DurationInWholeSeconds) {
    struct Case {
        uint32_t length, scale, rate;
        uint64_t seconds;
    } cases[] = {
        {250, 1, 25, 10}, {1u << 20, 1u << 20, 1u << 10, 1ull << 30}, {250, 1, 0, 0}, {0, 1, 25, 0}, {250, 0, 25, 0},
        {1500, 1001, 30000, 50},
    };
    for (const Case& c : cases) {
        ZVAviStream s;
        s.streamHeader.dwLength = c.length;
        s.streamHeader.dwScale = c.scale;
        s.streamHeader.dwRate = c.rate;
        EXPECT_EQ(c.seconds, s.getDuration()) << c.length << "*" << c.scale << "/" << c.rate;
    }
}

TEST(StreamList, AccessorsByType) {
    Opened o(fileWith({videoStrl(), audioStrl()}));
    ASSERT_EQ(STATUS_OK, o.status);
    ZVAviStream* v = o.core()->getVideoStream();
    ZVAviStream* a = o.core()->getAudioStream();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0u, v->getSampleRate());
    EXPECT_EQ(0u, v->getChannelCount());
    EXPECT_EQ(0u, v->getTimeScale());
    EXPECT_EQ(nullptr, v->getAudioStreamExtraInfo());
    EXPECT_EQ(44100u, a->getSampleRate());
    EXPECT_EQ(2u, a->getChannelCount());
    EXPECT_EQ(16u, a->getNbBitsPerSample());
    EXPECT_EQ(176400u, a->getAvgBytesPerSec());
    EXPECT_EQ(a->getStreamHeader()->dwRate, a->getTimeScale());
    uint32_t count = 5;
    EXPECT_EQ(STATUS_OK, a->read(nullptr, 0, &count));
    EXPECT_EQ(STATUS_OK, a->seek(1.5));
    o.core()->selectedAudio = -1;
    EXPECT_EQ(nullptr, o.core()->getAudioStream());
}

TEST(StreamList, AudioExtraBytesKept) {
    AudioFormat af;
    af.formatTag = 0x55;
    af.extra = pattern(12, 3);
    Opened o(fileWith({videoStrl(), strl(strh(audioHeader(10)), strfAudio(af))}));
    ASSERT_EQ(STATUS_OK, o.status);
    const uint8_t* extra = o.core()->audioStreams[0]->getAudioStreamExtraInfo();
    ASSERT_NE(nullptr, extra);
    EXPECT_EQ(af.extra, Bytes(extra, extra + 12));
}

TEST(OpenLifecycle, EveryAllocationFailureIsACleanError) {
    AviLayout l = build(videoAudio(4, 2));
    MemoryFile file(l.bytes);
    const int64_t before = ZVTestLiveAllocations();
    bool opened = false;
    for (uint32_t n = 1; !opened && n < 200; ++n) {
        SCOPED_TRACE(n);
        ZVTestResetAllocationCount();
        ZVTestFailAllocation(n, 0);
        ZVAviDemux* h = reinterpret_cast<ZVAviDemux*>(1);
        ZVStatus st = ZVAviPushOpenExternal(file.get(), &h);
        ZVTestFailAllocation(0, 0);
        if (st == STATUS_OK) {
            opened = true;
            ASSERT_NE(nullptr, h);
            ZVAviPushClose(h);
        } else {
            EXPECT_EQ(STATUS_ERROR, st);
            // The demuxer itself not allocated: the out handle is not written.
            if (n == 1) {
                EXPECT_EQ(reinterpret_cast<ZVAviDemux*>(1), h);
            } else {
                EXPECT_EQ(nullptr, h);
            }
        }
        EXPECT_EQ(before, ZVTestLiveAllocations());
    }
    EXPECT_TRUE(opened);
}

TEST(OpenLifecycle, PathOpenAndRoutes) {
    AviLayout l = build(videoAudio(4, 2));
    std::string path = writeTempFile(l.bytes);
    ZVAviDemux* h = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpen(path.c_str(), &h));
    ZVaviCore* c = ZVaviCoreFromHandle(h);
    EXPECT_EQ(l.bytes.size(), c->fileSize);
    EXPECT_NE(c->parseStream, c->fileStream);
    EXPECT_EQ(-1, ZVAviPushGetFrameType(h));
    // After close the parse results and the parse stream stay.
    EXPECT_EQ(STATUS_OK, c->close());
    EXPECT_EQ(0u, c->fileSize);
    EXPECT_EQ(nullptr, c->fileStream);
    EXPECT_EQ(nullptr, c->auxStream);
    ASSERT_NE(nullptr, c->parseStream);
    uint32_t key = 0;
    c->parseStream->Seek(0);
    EXPECT_EQ(4u, c->parseStream->ReadUInt32LE(&key));
    EXPECT_EQ(fourccValue("RIFF"), key);
    EXPECT_EQ(STATUS_OK, ZVAviPushClose(h));

    struct Case {
        const char* path;
        ZVStatus status;
    } cases[] = {
        {nullptr, STATUS_ERROR},
        {"/nonexistent/file.avi", STATUS_ERROR},
        // Without a reachable server (or without http) a URL fails cleanly.
        {"HTTP://127.0.0.1:1/x.avi", STATUS_ERROR},
        {"Http://127.0.0.1:1/x.avi", STATUS_ERROR},
        // Not the http route: opened as plain paths, which do not exist.
        {"http:/x.avi", STATUS_ERROR},
        {"https://127.0.0.1:1/x.avi", STATUS_ERROR},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path ? k.path : "null");
        ZVAviDemux* out = reinterpret_cast<ZVAviDemux*>(1);
        EXPECT_EQ(k.status, ZVAviPushOpen(k.path, &out));
        EXPECT_EQ(nullptr, out);
    }
    ZVAviDemux* out = reinterpret_cast<ZVAviDemux*>(1);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenExternal(nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(STATUS_OK, ZVAviPushClose(nullptr));
}

// Only a path whose first seven characters are "http://" in any case goes
// to the network. Each path below also names a real file relative to the
// working directory, so the plain route opens it and the network route,
// with nothing listening on port 1, fails.
TEST(OpenLifecycle, HttpRouteTakenOnlyForHttpSchemeInAnyCase) {
    const Bytes bytes = build(videoAudio(4, 2)).bytes;
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zvroute.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&dir[0]));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir.c_str()));
    struct Case {
        const char* path;
        std::vector<const char*> dirs;  // to create first
        ZVStatus status;
    } cases[] = {
        {"http:/x.avi", {"http:"}, STATUS_OK},
        {"https://x.avi", {"https:"}, STATUS_OK},
        {"ftp://x.avi", {"ftp:"}, STATUS_OK},
        {"HTTP://127.0.0.1:1/x.avi", {"HTTP:", "HTTP:/127.0.0.1:1"}, STATUS_ERROR},
        {"hTtP://127.0.0.1:1/x.avi", {"hTtP:", "hTtP:/127.0.0.1:1"}, STATUS_ERROR},
        {"http://127.0.0.1:1/x.avi", {"http:/127.0.0.1:1"}, STATUS_ERROR},
    };
    std::vector<std::string> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (const char* d : c.dirs) {
            ASSERT_EQ(0, mkdir(d, 0700));
            made.push_back(d);
        }
        FILE* f = fopen(c.path, "wb");
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), f));
        fclose(f);
        ZVAviDemux* h = reinterpret_cast<ZVAviDemux*>(1);
        EXPECT_EQ(c.status, ZVAviPushOpen(c.path, &h));
        EXPECT_EQ(c.status == STATUS_OK, h != nullptr);
        ZVAviPushClose(h);
        unlink(c.path);
    }
    for (auto d = made.rbegin(); d != made.rend(); ++d) rmdir(d->c_str());
    EXPECT_EQ(0, chdir(cwd));
    rmdir(dir.c_str());
}

TEST(OpenLifecycle, UnknownFileSizeStillOpens) {
    AviLayout l = build(videoAudio(4, 2));
    MemoryFile file(l.bytes);
    ZVTestHideFileSize(file.get(), 1);
    ZVAviDemux* h = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(file.get(), &h));
    EXPECT_EQ(0u, ZVaviCoreFromHandle(h)->fileSize);
    EXPECT_EQ(1u, ZVaviCoreFromHandle(h)->moviCount);
    ZVAviPushClose(h);
}

TEST(OpenLifecycle, HostHandlePositionUntouchedAndNotClosed) {
    AviLayout l = build(videoAudio(4, 2));
    MemoryFile file(l.bytes);
    ASSERT_EQ(STATUS_OK, ZVSeekFile(file.get(), 17, 0));
    ZVAviDemux* h = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(file.get(), &h));
    uint64_t pos = 0;
    ASSERT_EQ(STATUS_OK, ZVGetCurrentPositionOfFile(file.get(), &pos));
    EXPECT_EQ(17u, pos);
    ZVAviPushClose(h);
    // Still usable after the demuxer is gone.
    uint8_t b[4];
    uint32_t got = 0;
    EXPECT_EQ(STATUS_OK, ZVReadFile(file.get(), b, 4, &got));
    EXPECT_EQ(4u, got);
}
