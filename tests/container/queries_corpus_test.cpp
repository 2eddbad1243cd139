// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Queries on files from real muxers, against what ffprobe reports of them.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "ZVaviCore.h"
#include "support/corpus.h"
#include "zvavi.h"

namespace {

using zvtest::CorpusFile;
using zvtest::CorpusStream;

// Damaged copies may legitimately fail to open; every other file must.
bool mayFailToOpen(const CorpusFile& f) { return f.has("truncated") || f.has("damaged"); }

class Opened {
public:
    explicit Opened(const CorpusFile& f) { status = ZVAviPushOpen(f.path.c_str(), &demux); }
    ~Opened() { ZVAviPushClose(demux); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ZVStatus status = STATUS_ERROR;
    ZVAviDemux* demux = nullptr;
};

// The whole seconds of a stream: ffprobe's stream duration, else the
// file's.
double durationOf(const CorpusFile& f, const CorpusStream& s) {
    return s.durationSec >= 0 ? s.durationSec : f.durationSec;
}

TEST(QueriesCorpus, AgreeWithFfprobe) {
    ZV_REQUIRE_CORPUS();
    int opened = 0;
    for (const CorpusFile& f : zvtest::corpusFiles()) {
        SCOPED_TRACE(f.name);
        Opened o(f);
        if (o.status != STATUS_OK && mayFailToOpen(f)) continue;
        ASSERT_EQ(o.status, STATUS_OK);
        ++opened;
        ZVAviDemux* d = o.demux;
        ZVaviCore* core = ZVaviCoreFromHandle(d);

        const CorpusStream* video = f.video();
        if (video != nullptr) {
            EXPECT_EQ(ZVAviPushGetVideoStreamID(d), static_cast<uint32_t>(video->index));
            uint32_t rate = 0, scale = 0;
            ASSERT_EQ(ZVAviPushGetVideoTiming(d, &rate, &scale), STATUS_OK);
            // Every corpus rate is one of the normalised ones, so the pair
            // equals ffprobe's exactly.
            EXPECT_EQ(static_cast<int64_t>(rate) * video->rFrameRate.den,
                      video->rFrameRate.num * static_cast<int64_t>(scale))
                << rate << "/" << scale << " vs " << video->rFrameRate.num << "/" << video->rFrameRate.den;
            // The main header's microseconds per frame are rounded to an integer.
            const double fps = static_cast<double>(video->rFrameRate.num) / video->rFrameRate.den;
            EXPECT_NEAR(core->getVideoFramePerSec(), fps, fps * 1e-4);
            uint32_t width = 0, height = 0;
            ASSERT_EQ(ZVAviPushGetVideoSize(d, &width, &height), STATUS_OK);
            EXPECT_EQ(width, static_cast<uint32_t>(video->width));
            EXPECT_EQ(height, static_cast<uint32_t>(video->height));
        } else {
            EXPECT_EQ(ZVAviPushGetVideoStreamID(d), 0xFFFFFFFFu);
        }
        // No format chunk of these muxers is shorter than its record or its
        // claimed extra bytes, so none of their formats is cut or zeroed.
        ZVAviWalkReport report = {};
        report.structSize = sizeof(report);
        ASSERT_EQ(ZVAviPushGetWalkReport(d, &report), STATUS_OK);
        EXPECT_EQ(report.shortFormats, 0u);

        const std::vector<const CorpusStream*> audio = f.audio();
        ASSERT_EQ(ZVaviPushGetAudioStreamCount(d), audio.size());
        for (size_t i = 0; i < audio.size(); ++i) {
            SCOPED_TRACE("audio " + std::to_string(i));
            ASSERT_EQ(ZVaviPushSelectAudioStream(d, static_cast<uint32_t>(i)), STATUS_OK);
            EXPECT_EQ(ZVAviPushGetAudioStreamID(d), static_cast<uint32_t>(audio[i]->index));
            EXPECT_EQ(ZVAviPushGetSampleRate(d, 2), static_cast<uint32_t>(audio[i]->sampleRate));
            EXPECT_EQ(core->getChannelCount(2), static_cast<uint32_t>(audio[i]->channels));
            ZVAviAudioFormat format;
            ASSERT_EQ(ZVAviPushGetStreamInfo(d, 2, nullptr, &format), STATUS_OK);
            EXPECT_EQ(format.wFormatTag, audio[i]->codecTagValue);
            // The extra bytes are what the strf chunk holds after its 18
            // bytes: none for ffmpeg's 16-byte PCM format; ffmpeg pads its
            // 5 bytes of AAC configuration to an even chunk size.
            const zvtest::CorpusRecord* strf = f.record("strf", audio[i]->index);
            ASSERT_NE(nullptr, strf);
            const uint64_t chunk = strf->num("size");
            const uint64_t room = chunk > 18 ? chunk - 18 : 0;
            EXPECT_LE(format.cbSize, room) << chunk << "-byte strf";
            EXPECT_GE(format.cbSize + 1u, room) << chunk << "-byte strf";
            std::vector<uint8_t> extra(format.cbSize + 1u);
            EXPECT_EQ(ZVAviPushGetAudioStreamExtraInfo(d, 2, extra.data(), format.cbSize), STATUS_OK);
            // MPEGLAYER3WAVEFORMAT: wID 1 (MPEG) first.
            if (format.wFormatTag == 0x55 && format.cbSize == 12) {
                EXPECT_EQ(1, extra[0] | extra[1] << 8);
            }
        }

        // The duration is the video stream's (else the first audio
        // stream's) header length, in whole seconds.
        const CorpusStream* timed = video != nullptr ? video : (audio.empty() ? nullptr : audio[0]);
        // A cut file's header still promises the whole length.
        if (timed != nullptr && !f.has("streamed") && !f.has("truncated")) {
            if (!audio.empty()) {
                ASSERT_EQ(ZVaviPushSelectAudioStream(d, 0), STATUS_OK);
            }
            uint64_t seconds = 0;
            ASSERT_EQ(ZVAviPushGetDuration(d, &seconds), STATUS_OK);
            const double expected = durationOf(f, *timed);
            EXPECT_EQ(static_cast<double>(seconds), floor(expected + 1e-3)) << expected;
        }
    }
    EXPECT_GT(opened, 0);
}

TEST(QueriesCorpus, VariableBitRateOfRealMp3) {
    ZV_REQUIRE_CORPUS();
    struct Row {
        const char* file;
        uint8_t vbr;
        uint32_t frameUs;
    };
    // ffmpeg writes every MP3 stream one frame per chunk, with nBlockAlign
    // 1152 and dwScale / dwRate 1152 / 44100 (reduced to 32 / 1225), CBR as
    // well as VBR: both are variable by the header test, with 26122 us
    // frames; so is its MP2 (nBlockAlign 418) and AAC. GStreamer's avimux
    // writes MP3, VBR too, with byte timing (block align 1, dwRate the byte
    // rate), which is constant.
    const Row rows[] = {
        {"ff_mpeg4_mp3vbr.avi", 1, 26122},
        {"ff_mpeg4_mp3cbr.avi", 1, 26122},
        {"ff_mpeg4_mp2.avi", 1, 9478},
        {"ff_mpeg4_aacvbr.avi", 1, 34829},
        {"gst_mjpeg_mp3.avi", 0, 0},
        {"gst_mjpeg_mp3vbr.avi", 0, 0},
        {"ff_mjpeg_pcm.avi", 0, 0},
        {"gst_mjpeg_pcm.avi", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const CorpusFile* f = zvtest::corpusFile(row.file);
        ASSERT_NE(f, nullptr);
        Opened o(*f);
        ASSERT_EQ(o.status, STATUS_OK);
        EXPECT_EQ(ZVAviPushIsAudioVBR(o.demux), row.vbr);
        EXPECT_EQ(ZVaviCoreFromHandle(o.demux)->getAudioVBRFrameLengthTimeUs(), row.frameUs);
    }
}

}  // namespace
