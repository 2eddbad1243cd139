// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Queries over a demuxer whose streams are filled in directly, as the walk
// leaves them, so each case shows exactly the values it is about.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ZVaviCore.h"
#include "format/avi.h"
#include "zvavi.h"

namespace {

// Reads s[0] to s[3] without checking the length, so a code must have at least four characters.
// Shorter ones need padding with spaces.
uint32_t fcc(const char* s) { return zv::fourcc(s[0], s[1], s[2], s[3]); }

// The defaults describe 16-bit stereo PCM and agree with one another: 2 channels of 2 bytes give a
// block of 4, and 44100 blocks of 4 bytes give 176400 bytes per second. dwRate / dwScale is 176400
// / 4, again 44100 blocks per second. A test that changes one field has to adjust the others
// itself if it wants them to stay consistent.
struct AudioRecipe {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    uint32_t scale = 4;
    uint32_t rate = 176400;
    uint32_t length = 0;
    uint16_t cbSize = 0;
    bool keepExtra = true;  // false: the walk could not allocate the extra bytes
};

// Each test starts with an empty core, and the helpers attach streams to it directly instead of
// parsing a file. They keep the counts, ids and selection in step with the stream pointers,
// because the queries read all of these.
class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        core = new ZVaviCore(1);
        ASSERT_NE(core, nullptr);
        // The handle stands for the same object as core, so a change made through one is seen
        // through the other. Tests mix both freely, and only core is deleted.
        handle = ZVaviCoreToHandle(core);
    }
    void TearDown() override { delete core; }

    // Fills in the header only and does not attach the stream: the caller has to store the pointer
    // in core and add a format if the test needs one.
    ZVAviStream* newStream(const char* type, uint32_t rate, uint32_t scale, uint32_t length) {
        ZVAviStream* s = new ZVAviStream();
        EXPECT_NE(s, nullptr);
        s->streamHeader.fccType = fcc(type);
        s->streamHeader.fccHandler = fcc("none");
        s->streamHeader.dwRate = rate;
        s->streamHeader.dwScale = scale;
        s->streamHeader.dwLength = length;
        return s;
    }

    // Call it at most once per test, since it replaces core->videoStream without freeing an
    // earlier one. With withFormat false the header is valid but there is no format record, the
    // state in which some queries must fail and others still succeed.
    ZVAviStream* addVideo(uint32_t rate, uint32_t scale, uint32_t length = 0, const char* codec = "DIVX",
                          bool withFormat = true) {
        ZVAviStream* s = newStream("vids", rate, scale, length);
        if (withFormat) {
            // Allocated with ZVCalloc so that tests can drop it with ZVFree, and so that the
            // fields not set below are zero.
            s->videoFormat = static_cast<ZVAviVideoFormat*>(ZVCalloc(1, sizeof(ZVAviVideoFormat)));
            s->videoFormat->biSize = 40;
            s->videoFormat->biWidth = 640;
            s->videoFormat->biHeight = 480;
            s->videoFormat->biCompression = fcc(codec);
        }
        core->videoStream = s;
        // Video and audio draw their ids from the same counter, in the order they are added. A
        // video added first gets 0 and the audio after it 1; without video the first audio gets 0.
        core->videoStreamId = core->streamCount++;
        return s;
    }

    // Copies the values out of the recipe, so a test can change the same recipe and add another
    // stream from it.
    ZVAviStream* addAudio(const AudioRecipe& a) {
        ZVAviStream* s = newStream("auds", a.rate, a.scale, a.length);
        s->audioFormat = static_cast<ZVAviAudioFormat*>(ZVCalloc(1, sizeof(ZVAviAudioFormat)));
        ZVAviAudioFormat& f = *s->audioFormat;
        f.wFormatTag = a.formatTag;
        f.nChannels = a.channels;
        f.nSamplesPerSec = a.samplesPerSec;
        f.nAvgBytesPerSec = a.avgBytesPerSec;
        f.nBlockAlign = a.blockAlign;
        f.wBitsPerSample = a.bitsPerSample;
        f.cbSize = a.cbSize;
        // With keepExtra false, cbSize still announces the bytes but no buffer is attached, which
        // lets a test tell the announced size from the data really held.
        if (a.cbSize != 0 && a.keepExtra) {
            s->audioExtra = static_cast<uint8_t*>(ZVMalloc(a.cbSize));
            // The bytes count up from 0xA0, so a copy that is shifted or cut short differs from
            // the expected bytes.
            for (uint16_t i = 0; i < a.cbSize; ++i) s->audioExtra[i] = static_cast<uint8_t>(0xA0 + i);
        }
        // n is the position among the audio streams, which selection uses; the id stored below is
        // the position among all streams. They differ as soon as a video is added first. n is not
        // checked against the size of the arrays.
        const uint32_t n = core->audioStreamCount++;
        core->audioStreams[n] = s;
        core->audioStreamIds[n] = core->streamCount++;
        core->audioAvgBytesPerSec[n] = a.avgBytesPerSec;
        // -1 means that nothing is selected. The first audio stream becomes the selected one and
        // later ones leave the choice alone, so a test that wants the second must select it.
        if (core->selectedAudio == -1) core->selectedAudio = static_cast<int32_t>(n);
        return s;
    }

    ZVaviCore* core = nullptr;
    ZVAviDemux* handle = nullptr;
};

// ---- video timing ----

// The timing algorithm written out step by step with the plain divisor
// search (every candidate up to the scale), to check the library's bounded
// search against.
bool referenceTiming(uint32_t r, uint32_t s, uint32_t* rate, uint32_t* scale) {
    // Refused before the division below; the outputs are left as they were.
    if (s == 0) return false;
    // Frames per second in thousandths. The product is formed in 64 bits, but the quotient is cut
    // to 32, and the cut has to stay because the library's result shows the same wrap. For
    // 2997/100 this gives 29970.
    const uint32_t q = static_cast<uint32_t>(static_cast<uint64_t>(r) * 1000u / s);
    // Rounds thousandths to hundredths, halves up: 23954 gives 2395, while 23955 gives 2396 and so
    // reaches the first row.
    const uint32_t f = (q + 5u) / 10u;
    // Each range is a nominal rate in hundredths plus or minus one. The ranges do not overlap, so
    // their order does not matter, and values in a gap, such as 5996 to 5998, are not normalised.
    const struct { uint32_t from, to, rate, scale; } rows[] = {
        {2396, 2398, 24000, 1001}, {2399, 2401, 24000, 1000}, {2499, 2501, 25000, 1000},
        {2996, 2998, 30000, 1001}, {2999, 3001, 30000, 1000}, {5993, 5995, 60000, 1001},
        {5999, 6001, 60000, 1000}};
    for (const auto& row : rows) {
        if (f >= row.from && f <= row.to) {
            *rate = row.rate;
            *scale = row.scale;
            return true;
        }
    }
    // Brings a small scale close to 1000 by a whole factor: 50/1 becomes 50000/1000, while a scale
    // of 3 is multiplied by 333 and becomes 999. The rate is multiplied in 32 bits and may wrap,
    // which the "scaled rate wraps" row expects.
    if (s <= 999) {
        const uint32_t k = 1000u / s;
        s *= k;
        r *= k;
    }
    // Divides only until the rate fits in 16 bits, not to lowest terms: 120/1 arrives as
    // 120000/1000 and stops at 60000/500. A rate that already fits is not reduced at all.
    for (uint32_t d = 2; r > 65535 && s >= d;) {
        if (r % d == 0 && s % d == 0) {
            r /= d;
            s /= d;
        } else {
            // d moves on only after it fails to divide both, so a repeated factor is taken out as
            // often as it occurs.
            ++d;
        }
    }
    // No common divisor brought the rate down to 16 bits, so the result is given in thousandths
    // over 1000. For 200000/3 the pair is scaled to 66600000/999, reduced back to 200000/3, and
    // ends as 66666666/1000 with the fraction dropped.
    if (r > 65535) {
        const double v = static_cast<double>(r) / static_cast<double>(s) * 1000.0;
        // Converting a double that does not fit in uint32_t is undefined in C++, so the value is
        // capped first. 4000000000/501 would be about 7.98 thousand million thousandths and takes
        // this path.
        r = v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        s = 1000;
    }
    *rate = r;
    *scale = s;
    return true;
}

// Some rows are there for the divisor search. 196611/131074 is 3 * 65537 over 2 * 65537, so 3/2 is
// found only if the search reaches 65537. 120000 and 1001 share no factor, so that pair has to
// come back as thousandths, 119880/1000.
TEST_F(Queries, VideoTimingNormalisesAndReduces) {
    struct Row {
        const char* name;
        uint32_t dwRate, dwScale;
        uint32_t rate, scale;
    };
    // With dwScale 1000 the rate in hundredths is (dwRate + 5) / 10, so
    // 10F - 5 and 10F + 4 are the first and last dwRate rounding to F, and a
    // rate that falls outside every row comes back as (dwRate, 1000).
    const Row rows[] = {
        {"29.97 as 2997/100", 2997, 100, 30000, 1001},
        {"59.94 as 5994/100", 5994, 100, 60000, 1001},
        {"24 as 48/2", 48, 2, 24000, 1000},
        {"50 is not normalised", 50, 1, 50000, 1000},
        {"120 reduced by 2", 120, 1, 60000, 500},
        {"200000/3 falls back to thousandths", 200000, 3, 66666666, 1000},
        {"rate 0", 0, 1, 0, 1000},
        {"NTSC film exact", 24000, 1001, 24000, 1001},
        {"23.976 below", 23954, 1000, 23954, 1000},
        {"23.976 from", 23955, 1000, 24000, 1001},
        {"23.976 to", 23984, 1000, 24000, 1001},
        {"24 from", 23985, 1000, 24000, 1000},
        {"24 to", 24014, 1000, 24000, 1000},
        {"24 beyond", 24015, 1000, 24015, 1000},
        {"25 below", 24984, 1000, 24984, 1000},
        {"25 from", 24985, 1000, 25000, 1000},
        {"25 to", 25014, 1000, 25000, 1000},
        {"25 beyond", 25015, 1000, 25015, 1000},
        {"29.97 below", 29954, 1000, 29954, 1000},
        {"29.97 from", 29955, 1000, 30000, 1001},
        {"29.97 to", 29984, 1000, 30000, 1001},
        {"30 from", 29985, 1000, 30000, 1000},
        {"30 to", 30014, 1000, 30000, 1000},
        {"30 beyond", 30015, 1000, 30015, 1000},
        {"59.94 below", 59924, 1000, 59924, 1000},
        {"59.94 from", 59925, 1000, 60000, 1001},
        {"59.94 to", 59954, 1000, 60000, 1001},
        {"59.94 beyond", 59955, 1000, 59955, 1000},
        {"60 below", 59984, 1000, 59984, 1000},
        {"60 from", 59985, 1000, 60000, 1000},
        {"60 to", 60014, 1000, 60000, 1000},
        {"60 beyond", 60015, 1000, 60015, 1000},
        // The rate in thousandths keeps only its low 32 bits: 4.29 million
        // frames per second wraps to 29.976.
        {"wrapped rate hits a row", 47244970, 11, 30000, 1001},
        {"coprime pair falls back", 120000, 1001, 119880, 1000},
        {"common prime factor above 2^16", 196611, 131074, 3, 2},
        // A prime scale near 2^32 from a damaged header: the divisor search
        // must not walk up to it.
        {"scale near 2^32", 100000, 4294967291u, 0, 1000},
        {"thousandths beyond 32 bits saturate", 4000000000u, 501, 0xFFFFFFFFu, 1000},
        {"scaled rate wraps", 0xFFFFFFFFu, 1, 0xFFFFFC18u, 1000},
    };
    // One stream serves all rows. Its header is rewritten before each call, so the timing has to
    // be worked out from the current header and must not be remembered from an earlier call.
    ZVAviStream* video = addVideo(0, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        video->streamHeader.dwRate = row.dwRate;
        video->streamHeader.dwScale = row.dwScale;
        uint32_t rate = 0, scale = 0;
        ASSERT_EQ(ZVAviPushGetVideoTiming(handle, &rate, &scale), STATUS_OK);
        EXPECT_EQ(rate, row.rate);
        EXPECT_EQ(scale, row.scale);
    }
}

TEST_F(Queries, VideoTimingMatchesPlainDivisorSearch) {
    ZVAviStream* video = addVideo(0, 1);
    // The seed is fixed and the sequence of mt19937 is set by the standard, so a failing pair
    // comes up again on the next run.
    std::mt19937 rng(20261223);
    for (int i = 0; i < 3000; ++i) {
        // Scales stay small enough for the plain search; rates cover the
        // whole range and products of small factors.
        const uint32_t s = 1 + rng() % 4000;
        // Even rounds take the full 32-bit range. Odd rounds make the rate a multiple of the
        // scale, so that common divisors are plentiful; the product is at most 4000 * 100000 and
        // does not wrap.
        const uint32_t r = i % 2 == 0 ? static_cast<uint32_t>(rng()) : s * (1 + rng() % 100000);
        video->streamHeader.dwRate = r;
        video->streamHeader.dwScale = s;
        uint32_t rate = 0, scale = 0, refRate = 0, refScale = 0;
        ASSERT_EQ(core->getVideoTiming(&rate, &scale), STATUS_OK);
        ASSERT_TRUE(referenceTiming(r, s, &refRate, &refScale));
        ASSERT_EQ(rate, refRate) << r << "/" << s;
        ASSERT_EQ(scale, refScale) << r << "/" << s;
    }
}

TEST_F(Queries, VideoTimingFailures) {
    // 7 is a marker: the checks further down show that a failed call writes to neither output.
    uint32_t rate = 7, scale = 7;
    EXPECT_EQ(core->getVideoTiming(&rate, &scale), STATUS_ERROR) << "no video stream";
    ZVAviStream* video = addVideo(25, 0);
    EXPECT_EQ(core->getVideoTiming(&rate, &scale), STATUS_ERROR) << "dwScale 0";
    // Makes the stream valid again, so that the next two failures can come only from the null
    // pointers.
    video->streamHeader.dwScale = 1;
    EXPECT_EQ(core->getVideoTiming(nullptr, &scale), STATUS_ERROR);
    EXPECT_EQ(core->getVideoTiming(&rate, nullptr), STATUS_ERROR);
    EXPECT_EQ(rate, 7u);
    EXPECT_EQ(scale, 7u);
    ZVFree(video->videoFormat);
    // The freed format must not stay reachable from the stream, and null is what the query takes
    // as no format.
    video->videoFormat = nullptr;
    EXPECT_EQ(core->getVideoTiming(&rate, &scale), STATUS_ERROR) << "no video format";
    EXPECT_EQ(rate, 7u);
    EXPECT_EQ(scale, 7u);
}

TEST_F(Queries, VideoFramePerSec) {
    core->aviHeader.microSecPerFrame = 40000;
    // Compared exactly, not within a tolerance, because the order of the floating-point steps is
    // part of what is checked here.
    EXPECT_EQ(core->getVideoFramePerSec(), 25.0);
    core->aviHeader.microSecPerFrame = 0;
    // A frame time of 0 is not reported as an error: the caller gets positive infinity and has to
    // expect it.
    const double inf = core->getVideoFramePerSec();
    EXPECT_TRUE(std::isinf(inf) && inf > 0);
    // Divided in this order the result for 33333 us is 30.000300003000028;
    // 1000000.0 / 33333 would give 30.00030000300003.
    core->aviHeader.microSecPerFrame = 33333;
    EXPECT_EQ(core->getVideoFramePerSec(), 30.000300003000028);
    // Taken as unsigned: a top bit set is a long frame, not a negative one.
    core->aviHeader.microSecPerFrame = 0x80000000u;
    EXPECT_GT(core->getVideoFramePerSec(), 0.0);
}

// ---- stream information ----

TEST_F(Queries, StreamInfoByTypeStream) {
    addVideo(25, 1, 250, "H264");
    AudioRecipe a;
    a.length = 1000;
    addAudio(a);
    struct Row {
        const char* name;
        int32_t typeStream;
        ZVStatus status;
        uint32_t fccType;  // 0: the header stays zeroed
    };
    // 0 and 1 both lead to the video stream and 2 to the selected audio stream. Values outside
    // that range are refused, negative ones included.
    const Row rows[] = {
        {"0 is video", 0, STATUS_OK, zv::kVids},  {"1 is video too", 1, STATUS_OK, zv::kVids},
        {"2 is audio", 2, STATUS_OK, zv::kAuds},  {"3 is refused", 3, STATUS_ERROR, 0},
        {"-1 is refused", -1, STATUS_ERROR, 0},   {"INT32_MIN is refused", INT32_MIN, STATUS_ERROR, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tagStreamHeader header;
        // Filled with a non-zero pattern, so the refused rows prove that the call clears the
        // header and does not merely leave it alone.
        memset(&header, 0x5A, sizeof header);
        EXPECT_EQ(ZVAviPushGetStreamInfo(handle, row.typeStream, &header, nullptr), row.status);
        EXPECT_EQ(header.fccType, row.fccType);
        if (row.fccType == 0) {
            const tagStreamHeader zero = {};
            EXPECT_EQ(memcmp(&header, &zero, sizeof header), 0);
        }
    }

    ZVAviVideoFormat video;
    ASSERT_EQ(core->getStreamInfo(0, nullptr, &video), STATUS_OK);
    EXPECT_EQ(video.biCompression, fcc("H264"));
    EXPECT_EQ(video.biWidth, 640);
    // The audio record is 20 bytes: nothing beyond it is written.
    uint8_t audio[sizeof(ZVAviAudioFormat) + 4];
    // The four bytes past the record act as a guard: the first of them must still hold 0x5A after
    // the call.
    memset(audio, 0x5A, sizeof audio);
    ASSERT_EQ(core->getStreamInfo(2, nullptr, audio), STATUS_OK);
    ZVAviAudioFormat copy;
    memcpy(&copy, audio, sizeof copy);
    EXPECT_EQ(copy.nSamplesPerSec, 44100u);
    EXPECT_EQ(audio[sizeof(ZVAviAudioFormat)], 0x5A);
    // Both outputs may be null; the call then only tells whether the stream and its format can be
    // found.
    EXPECT_EQ(core->getStreamInfo(2, nullptr, nullptr), STATUS_OK);
}

TEST_F(Queries, StreamInfoMissingStreamsAndFormats) {
    tagStreamHeader header;
    memset(&header, 0x5A, sizeof header);
    EXPECT_EQ(core->getStreamInfo(0, &header, nullptr), STATUS_ERROR) << "no video";
    // The header is cleared even when there is no stream to copy from, so no stale 0x5A bytes are
    // left.
    EXPECT_EQ(header.dwRate, 0u);
    EXPECT_EQ(core->getStreamInfo(2, &header, nullptr), STATUS_ERROR) << "no audio";

    addVideo(25, 1, 0, "DIVX", false);
    ZVAviVideoFormat format;
    memset(&format, 0x5A, sizeof format);
    // The header is copied before the missing format fails the call.
    EXPECT_EQ(core->getStreamInfo(0, &header, &format), STATUS_ERROR);
    EXPECT_EQ(header.fccType, zv::kVids);
    // Unlike the header, the format output is not cleared on failure and still holds the fill
    // pattern.
    EXPECT_EQ(format.biSize, 0x5A5A5A5Au);
    // The missing format matters only when the caller asks for it; with a null format pointer the
    // same stream succeeds.
    EXPECT_EQ(core->getStreamInfo(0, &header, nullptr), STATUS_OK);

    addAudio(AudioRecipe());
    core->selectAudioStream(-1);
    EXPECT_EQ(core->getStreamInfo(2, &header, nullptr), STATUS_ERROR) << "selection cleared";
    EXPECT_EQ(header.fccType, 0u);
}

// ---- audio selection ----

TEST_F(Queries, AudioSelectionThroughExportedFunction) {
    AudioRecipe a;
    addAudio(a);
    a.avgBytesPerSec = 16000;
    addAudio(a);
    ASSERT_EQ(ZVaviPushGetAudioStreamCount(handle), 2u);
    EXPECT_EQ(core->selectedAudioStream(), 0);

    EXPECT_EQ(ZVaviPushSelectAudioStream(handle, 1), STATUS_OK);
    EXPECT_EQ(core->selectedAudioStream(), 1);
    EXPECT_EQ(ZVAviPushGetAudioStreamID(handle), 1u);
    EXPECT_EQ(core->getAudioAvgBytesPerSec(), 16000u);

    // The exported function takes an unsigned index while the core takes a signed one. 0xFFFFFFFF
    // would turn into -1 and clear the selection if it were passed straight on, so it must be
    // refused here and stream 1 must stay selected.
    for (uint32_t n : {2u, 8u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ZVaviPushSelectAudioStream(handle, n), STATUS_ERROR);
        EXPECT_EQ(core->selectedAudioStream(), 1);
    }

    // Below -1 is ignored, like any other index out of range.
    for (int32_t n : {2, 8, -2, INT32_MIN}) {
        SCOPED_TRACE(n);
        core->selectAudioStream(n);
        EXPECT_EQ(core->selectedAudioStream(), 1);
    }

    // -1 is the one negative value that is accepted, and it clears the selection. The audio
    // queries then fall back to their empty values: all ones for the stream id and 0 for the byte
    // rate and time scale.
    core->selectAudioStream(-1);
    EXPECT_EQ(core->selectedAudioStream(), -1);
    EXPECT_EQ(ZVAviPushGetAudioStreamID(handle), 0xFFFFFFFFu);
    EXPECT_EQ(core->getAudioAvgBytesPerSec(), 0u);
    EXPECT_EQ(core->getTimeScale(2), 0u);

    EXPECT_EQ(ZVaviPushSelectAudioStream(handle, 0), STATUS_OK);
    EXPECT_EQ(ZVAviPushGetAudioStreamID(handle), 0u);
}

TEST_F(Queries, AudioValuesByTypeStream) {
    addVideo(25, 1);
    AudioRecipe a;
    a.rate = 48000;
    a.scale = 1;
    a.samplesPerSec = 48000;
    a.channels = 6;
    a.bitsPerSample = 24;
    addAudio(a);
    struct Row {
        const char* name;
        int32_t typeStream;
        uint32_t timeScale, sampleRate, bits, channels;
    };
    // These getters have no status to return, so 0 stands for both video and a type that does not
    // exist.
    const Row rows[] = {
        {"video gives 0", 0, 0, 0, 0, 0},
        {"1 gives 0", 1, 0, 0, 0, 0},
        {"audio", 2, 48000, 48000, 24, 6},
        {"3 gives 0", 3, 0, 0, 0, 0},
        {"-1 gives 0", -1, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZVAviPushGetTimeScale(handle, row.typeStream), row.timeScale);
        EXPECT_EQ(ZVAviPushGetSampleRate(handle, row.typeStream), row.sampleRate);
        EXPECT_EQ(core->getBitsPerSample(row.typeStream), row.bits);
        EXPECT_EQ(core->getChannelCount(row.typeStream), row.channels);
    }
    uint32_t rate = 0, scale = 0;
    EXPECT_EQ(core->getAudioTiming(&rate, &scale), STATUS_OK);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(scale, 1u);

    core->selectAudioStream(-1);
    EXPECT_EQ(core->getSampleRate(2), 0u);
    EXPECT_EQ(core->getChannelCount(2), 0u);
    // Without a selected stream this still reports STATUS_OK and gives 0/1, so the status does not
    // tell a caller that audio is absent, and the scale can still be divided by.
    EXPECT_EQ(core->getAudioTiming(&rate, &scale), STATUS_OK);
    EXPECT_EQ(rate, 0u);
    EXPECT_EQ(scale, 1u);
}

TEST_F(Queries, AudioExtraInfoSize) {
    AudioRecipe a;
    a.formatTag = 0xFF;  // AAC carries its AudioSpecificConfig here
    a.cbSize = 4;
    addAudio(a);
    uint8_t buffer[8];
    memset(buffer, 0x11, sizeof buffer);
    // The size has to equal cbSize exactly. With 4 bytes held, both 3 and 5 are refused, so a
    // larger buffer must still be passed with the exact size.
    EXPECT_EQ(ZVAviPushGetAudioStreamExtraInfo(handle, 2, buffer, 3), STATUS_ERROR);
    EXPECT_EQ(ZVAviPushGetAudioStreamExtraInfo(handle, 2, buffer, 5), STATUS_ERROR);
    EXPECT_EQ(ZVAviPushGetAudioStreamExtraInfo(handle, 0, buffer, 4), STATUS_ERROR);
    EXPECT_EQ(buffer[0], 0x11);
    ASSERT_EQ(ZVAviPushGetAudioStreamExtraInfo(handle, 2, buffer, 4), STATUS_OK);
    // The trailing 0x11 bytes are the earlier fill and show that no more than four bytes were
    // written.
    const uint8_t expected[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(memcmp(buffer, expected, sizeof buffer), 0);

    core->selectAudioStream(-1);
    EXPECT_EQ(core->getAudioStreamExtraInfo(2, buffer, 4), STATUS_ERROR) << "no selected audio";
}

TEST_F(Queries, AudioExtraInfoWithoutExtraBytes) {
    AudioRecipe a;
    addAudio(a);  // cbSize 0
    // With no extra bytes a size of 0 matches, and the null buffer is accepted because nothing is
    // copied.
    EXPECT_EQ(core->getAudioStreamExtraInfo(2, nullptr, 0), STATUS_OK);
    EXPECT_EQ(core->getAudioStreamExtraInfo(2, nullptr, 1), STATUS_ERROR);

    // cbSize announces bytes the walk could not keep: refused, not copied
    // from nowhere.
    a.cbSize = 12;
    a.keepExtra = false;
    addAudio(a);
    // The first stream was selected when it was added, so the one with the missing bytes has to be
    // chosen explicitly.
    core->selectAudioStream(1);
    uint8_t buffer[12];
    memset(buffer, 0x11, sizeof buffer);
    EXPECT_EQ(core->getAudioStreamExtraInfo(2, buffer, 12), STATUS_ERROR);
    EXPECT_EQ(buffer[0], 0x11);
}

// ---- variable bit rate ----

TEST_F(Queries, AudioVBR) {
    struct Row {
        const char* name;
        uint16_t blockAlign;
        uint32_t avgBytesPerSec, scale, rate, samplesPerSec;
        uint8_t vbr;
        uint32_t frameUs;
    };
    // The comparison is between a = nBlockAlign * dwRate and b = nAvgBytesPerSec * dwScale. For
    // PCM both are 176400. At b = 100000 a difference of 199 still counts as constant and 200 does
    // not. The frame length is nBlockAlign * 1000000 / nSamplesPerSec, rounded down: 1152 at 44100
    // Hz gives 26122 us. It is 0 for constant streams and when the sample rate is 0.
    const Row rows[] = {
        {"PCM", 4, 176400, 1, 44100, 44100, 0, 0},
        {"PCM, scale as block align", 4, 176400, 4, 176400, 44100, 0, 0},
        {"MP3 CBR as ffmpeg writes it", 1, 16000, 1, 16000, 44100, 0, 0},
        {"MP3 VBR, samples per frame", 1152, 16000, 1152, 44100, 44100, 1, 26122},
        {"AAC, samples per frame", 1024, 16000, 1024, 48000, 48000, 1, 21333},
        {"byte rate below the header's", 1, 2000, 1, 1000, 8000, 1, 125},
        {"within 0.2 %", 1, 100000, 1, 100199, 8000, 0, 0},
        {"at 0.2 %", 1, 100000, 1, 100200, 8000, 1, 125},
        // nAvgBytesPerSec 0 makes even an exact stream variable.
        {"no byte rate", 4, 0, 1, 0, 44100, 1, 90},
        // a = 2 * (2^31 + 5) wraps to 10, equal to b.
        {"products wrap", 2, 10, 1, 0x80000005u, 8000, 0, 0},
        // a - b = 2147484645 is negative as a signed value, so d = b - a.
        {"difference past 2^31", 1, 1000000, 1, 2148484645u, 8000, 1, 125},
        // 5000 * 10^6 wraps to 705032704.
        {"frame length wraps", 5000, 1000, 1, 1, 48000, 1, 14688},
        {"no sample rate", 1152, 16000, 1152, 44100, 0, 1, 0},
    };
    AudioRecipe a;
    ZVAviStream* s = addAudio(a);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s->audioFormat->nBlockAlign = row.blockAlign;
        s->audioFormat->nAvgBytesPerSec = row.avgBytesPerSec;
        s->audioFormat->nSamplesPerSec = row.samplesPerSec;
        s->streamHeader.dwScale = row.scale;
        s->streamHeader.dwRate = row.rate;
        EXPECT_EQ(ZVAviPushIsAudioVBR(handle), row.vbr);
        EXPECT_EQ(core->getAudioVBRFrameLengthTimeUs(), row.frameUs);
    }
}

TEST_F(Queries, AudioVBRWithoutSelectedAudio) {
    EXPECT_EQ(core->isAudioVBR(), 0);
    EXPECT_EQ(core->getAudioVBRFrameLengthTimeUs(), 0u);
    AudioRecipe a;
    a.blockAlign = 1152;
    a.scale = 1152;
    a.rate = 44100;
    a.avgBytesPerSec = 16000;
    addAudio(a);
    // Shows that the stream is variable while it is selected, so the 0 below comes from clearing
    // the selection and not from its values.
    ASSERT_EQ(core->isAudioVBR(), 1);
    core->selectAudioStream(-1);
    EXPECT_EQ(core->isAudioVBR(), 0);
}

// ---- duration, end of file and flags ----

TEST_F(Queries, DurationPrefersVideo) {
    // 77 is a marker for an output that a failed call must not touch.
    uint64_t seconds = 77;
    EXPECT_EQ(ZVAviPushGetDuration(handle, &seconds), STATUS_ERROR);
    EXPECT_EQ(seconds, 77u);

    AudioRecipe a;
    a.scale = 1;
    a.rate = 44100;
    // 441000 units at 44100 per second make 10 seconds. The video added later has 1500 frames at
    // 25 per second, 60 seconds, so the two sources cannot be confused.
    a.length = 441000;
    addAudio(a);
    ASSERT_EQ(ZVAviPushGetDuration(handle, &seconds), STATUS_OK);
    EXPECT_EQ(seconds, 10u) << "audio only";

    addVideo(25, 1, 1500);
    ASSERT_EQ(ZVAviPushGetDuration(handle, &seconds), STATUS_OK);
    EXPECT_EQ(seconds, 60u) << "video wins";

    delete core->videoStream;
    // The pointer has to be cleared along with the delete, or the next query and the teardown
    // would work on a freed stream.
    core->videoStream = nullptr;
    core->selectAudioStream(-1);
    seconds = 77;
    EXPECT_EQ(core->getDuration(&seconds), STATUS_ERROR);
    EXPECT_EQ(seconds, 77u);
    EXPECT_EQ(core->getDuration(nullptr), STATUS_ERROR);
}

TEST_F(Queries, IsEof) {
    struct Row {
        const char* name;
        int32_t typeStream;
        uint64_t fileSize;
        uint8_t eof;
    };
    // For types 0 to 2 the answer turns on the file size alone: 1 below 2^32, including the 0 of
    // an unknown size, and 0 from 2^32 on. Other types give 1 even at 8 GiB.
    const Row rows[] = {
        {"unknown type", 5, 1ull << 33, 1},
        {"negative type", -1, 1ull << 33, 1},
        {"1 MiB", 0, 1u << 20, 1},
        {"size not learned", 0, 0, 1},
        {"just below 4 GiB", 1, 0xFFFFFFFFu, 1},
        {"4 GiB video", 0, 1ull << 32, 0},
        {"4 GiB audio", 2, 1ull << 32, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        core->fileSize = row.fileSize;
        EXPECT_EQ(core->IsEof(row.typeStream), row.eof);
    }
}

TEST_F(Queries, VideoCompression) {
    struct Row {
        const char* name;
        uint32_t biCompression;
        uint32_t compression;
        uint8_t bFrameFriendly;
    };
    // Only the bytes 'a' to 'z' are raised to upper case. The backquote lies just below 'a' and
    // 0x7B just above 'z', so both must stay. In 0xE1FA7B7A only the lowest byte, 'z', changes to
    // 0x5A.
    const Row rows[] = {
        {"maker tag", fcc("ZVP4"), fcc("ZVP4"), 1},
        {"maker tag lowercase", fcc("zvp4"), fcc("ZVP4"), 1},
        {"maker tag mixed", fcc("zVp4"), fcc("ZVP4"), 1},
        {"other codec", fcc("xvid"), fcc("XVID"), 0},
        {"digits and punctuation kept", fcc("h26`"), fcc("H26`"), 0},
        {"high bytes kept", 0xE1FA7B7Au, 0xE1FA7B5Au, 0},
    };
    EXPECT_EQ(core->getVideoCompression(), 0u) << "no video";
    ZVAviStream* v = addVideo(25, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        v->videoFormat->biCompression = row.biCompression;
        EXPECT_EQ(core->getVideoCompression(), row.compression);
        EXPECT_EQ(core->isBFrameFriendly(), row.bFrameFriendly);
    }
    ZVFree(v->videoFormat);
    v->videoFormat = nullptr;
    EXPECT_EQ(core->getVideoCompression(), 0u) << "no video format";
}

TEST_F(Queries, HeaderFlagsAndSizes) {
    core->aviHeader.width = 720;
    core->aviHeader.height = 576;
    core->aviHeader.microSecPerFrame = 40000;
    // The stream's own width differs from the main header's 720 on purpose, so the check below can
    // tell which of the two is reported.
    addVideo(25, 1)->videoFormat->biWidth = 704;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(ZVAviPushGetVideoSize(handle, &w, &h), STATUS_OK);
    EXPECT_EQ(w, 720u) << "from the main header";
    EXPECT_EQ(h, 576u);
    EXPECT_EQ(core->getMicroSecPerFrame(), 40000u);
    // The getter hands out the address of the core's own header, not a copy, so the pointer must
    // not be used after the core is deleted.
    EXPECT_EQ(core->getAviHeader(), &core->aviHeader);
    EXPECT_EQ(ZVAviPushGetVideoStreamID(handle), 0u);

    struct Row {
        uint8_t hasIndex, seekTableBuilt, present;
    };
    // Covers the four combinations: the flag from the header and a finished seek table are both
    // needed before an index counts as present.
    for (const Row& row : {Row{0, 0, 0}, Row{1, 0, 0}, Row{0, 1, 0}, Row{1, 1, 1}}) {
        core->hasIndex = row.hasIndex;
        core->seekTableBuilt = row.seekTableBuilt;
        EXPECT_EQ(core->isIndexPresent(), row.present);
    }
    core->interleaved = 1;
    EXPECT_EQ(ZVAviPushIsInterleaved(handle), 1);
    core->interleaved = 0;
    EXPECT_EQ(ZVAviPushIsInterleaved(handle), 0);
}

TEST_F(Queries, DurationInf) {
    core->durationInf1 = 11;
    core->durationInf2 = 22;
    core->durationInf3 = 33;
    uint32_t a = 9, b = 9, c = 9;
    // The first two values are given only when there is an audio stream and are otherwise written
    // as 0, not left at 9. The third is given either way.
    core->getDurationInf(&a, &b, &c);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(c, 33u);
    addAudio(AudioRecipe());
    core->getDurationInf(&a, &b, &c);
    EXPECT_EQ(a, 11u);
    EXPECT_EQ(b, 22u);
    EXPECT_EQ(c, 33u);
}

}  // namespace
