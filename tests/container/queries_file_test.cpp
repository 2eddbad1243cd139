// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Queries on files opened through the exported functions: the walk's
// stream descriptions as the host sees them.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "ZVaviCore.h"
#include "support/avi_builder.h"
#include "zvavi.h"

namespace {

using namespace zvtest;

// Video at 30000/1001, then an ffmpeg-style MP3 stream (one frame per chunk,
// 1152 samples over 44100 Hz reduced to 32/1225, no byte rate, 12 bytes of
// MPEG layer 3 extra data), then PCM.
AviRecipe threeStreams() {
    AviRecipe recipe = videoAudio(30, 10);
    // One frame lasts 1001 / 30000 s, 33366.67 us, rounded to a whole number.
    recipe.mainHeader.microSecPerFrame = 33367;
    recipe.mainHeader.width = 720;
    recipe.mainHeader.height = 480;
    recipe.mainHeader.streams = 3;
    // The duration test relies on this header length of 300, whatever number of chunks the recipe
    // writes.
    recipe.streams[0].strhChunk = strh(videoHeader(300, 30000, 1001));

    StreamHeader mp3 = audioHeader(78, 1225, 32);
    mp3.sampleSize = 0;
    AudioFormat mp3Format;
    mp3Format.formatTag = 0x55;
    mp3Format.samplesPerSec = 44100;
    mp3Format.avgBytesPerSec = 0;
    mp3Format.blockAlign = 1152;
    mp3Format.bitsPerSample = 0;
    mp3Format.extra = pattern(12, 0x40);
    // Replaces the recipe's own audio, so MP3 is file stream 1 and audio stream 0.
    recipe.streams[1] = StreamRecipe{strh(mp3), strfAudio(mp3Format), {}};

    // The length counts 4-byte sample blocks: 441000 at 44100 a second is 10 s.
    StreamRecipe pcm{strh(audioHeader(441000)), strfAudio(AudioFormat()), {}};
    recipe.streams.push_back(pcm);
    return recipe;
}

// Holds the file image, the memory handle and the demuxer for one test. Call open once per test: a
// second call would replace the handle under a demuxer that is still open.
class QueriesOnFile : public ::testing::Test {
protected:
    void open(const AviRecipe& recipe) {
        layout = build(recipe);
        file.reset(new MemoryFile(layout.bytes));
        // A fatal assertion here leaves only this helper, so the test body would still go on.
        ASSERT_EQ(ZVAviPushOpenExternal(file->get(), &demux), STATUS_OK);
        ASSERT_NE(demux, nullptr);
    }
    // Runs before the members are destroyed, so the demuxer closes while its file handle still
    // exists. It also runs after a failed open, when demux may be null, which the close accepts.
    void TearDown() override { ZVAviPushClose(demux); }

    AviLayout layout;
    std::unique_ptr<MemoryFile> file;
    ZVAviDemux* demux = nullptr;
};

TEST_F(QueriesOnFile, StreamsAsTheHostSeesThem) {
    open(threeStreams());

    tagStreamHeader header;
    ZVAviVideoFormat video;
    // Selector 0 asks for the video stream and 2 for the selected audio stream; the last argument
    // must point to the matching format type.
    ASSERT_EQ(ZVAviPushGetStreamInfo(demux, 0, &header, &video), STATUS_OK);
    EXPECT_EQ(header.fccType, fourccValue("vids"));
    EXPECT_EQ(header.dwLength, 300u);
    EXPECT_EQ(video.biCompression, fourccValue("MJPG"));
    uint32_t rate = 0, scale = 0;
    ASSERT_EQ(ZVAviPushGetVideoTiming(demux, &rate, &scale), STATUS_OK);
    EXPECT_EQ(rate, 30000u);
    EXPECT_EQ(scale, 1001u);
    uint32_t width = 0, height = 0;
    ASSERT_EQ(ZVAviPushGetVideoSize(demux, &width, &height), STATUS_OK);
    EXPECT_EQ(width, 720u);
    EXPECT_EQ(height, 480u);
    uint64_t seconds = 0;
    ASSERT_EQ(ZVAviPushGetDuration(demux, &seconds), STATUS_OK);
    EXPECT_EQ(seconds, 10u);  // 300 * 1001 / 30000 = 10.01

    ASSERT_EQ(ZVaviPushGetAudioStreamCount(demux), 2u);
    EXPECT_EQ(ZVAviPushGetVideoStreamID(demux), 0u);
    // Stream IDs count all the file's streams, while audio selection counts audio streams alone:
    // audio 0 is stream 1 here.
    EXPECT_EQ(ZVAviPushGetAudioStreamID(demux), 1u);
    EXPECT_EQ(ZVAviPushGetSampleRate(demux, 2), 44100u);
    EXPECT_EQ(ZVAviPushGetTimeScale(demux, 2), 1225u);
    EXPECT_EQ(ZVAviPushIsAudioVBR(demux), 1);

    // The host reads cbSize from the format, then asks for exactly that.
    ZVAviAudioFormat audio;
    ASSERT_EQ(ZVAviPushGetStreamInfo(demux, 2, nullptr, &audio), STATUS_OK);
    ASSERT_EQ(audio.cbSize, 12u);
    uint8_t extra[12];
    ASSERT_EQ(ZVAviPushGetAudioStreamExtraInfo(demux, 2, extra, audio.cbSize), STATUS_OK);
    const Bytes expected = pattern(12, 0x40);
    EXPECT_EQ(memcmp(extra, expected.data(), sizeof extra), 0);

    // Selection changes what every later audio query describes, so the same calls now answer for
    // PCM.
    ASSERT_EQ(ZVaviPushSelectAudioStream(demux, 1), STATUS_OK);
    EXPECT_EQ(ZVAviPushGetAudioStreamID(demux), 2u);
    EXPECT_EQ(ZVAviPushIsAudioVBR(demux), 0) << "PCM";
    // For PCM the time scale is the byte rate: 44100 samples of 4 bytes.
    EXPECT_EQ(ZVAviPushGetTimeScale(demux, 2), 176400u);
    EXPECT_EQ(ZVAviPushGetAudioStreamExtraInfo(demux, 2, nullptr, 0), STATUS_OK);
    // Valid audio indexes are 0 and 1. A refused selection must leave the previous one in place,
    // as the next line checks.
    EXPECT_EQ(ZVaviPushSelectAudioStream(demux, 2), STATUS_ERROR);
    EXPECT_EQ(ZVAviPushGetAudioStreamID(demux), 2u);
}

TEST_F(QueriesOnFile, AudioOnlyDurationAndNoVideo) {
    AviRecipe recipe = videoAudio(10, 5);
    // With the video gone, the audio stream moves to index 0 and its header has to supply the
    // duration.
    recipe.streams.erase(recipe.streams.begin());
    recipe.streams[0].strhChunk = strh(audioHeader(176400 * 7 / 4));  // 7 s of 16-bit stereo
    recipe.mainHeader.streams = 1;
    open(recipe);
    uint64_t seconds = 0;
    ASSERT_EQ(ZVAviPushGetDuration(demux, &seconds), STATUS_OK);
    EXPECT_EQ(seconds, 7u);
    // All bits set means no such stream, since 0 is a valid ID.
    EXPECT_EQ(ZVAviPushGetVideoStreamID(demux), 0xFFFFFFFFu);
    tagStreamHeader header;
    EXPECT_EQ(ZVAviPushGetStreamInfo(demux, 0, &header, nullptr), STATUS_ERROR);
    uint32_t rate = 0, scale = 0;
    EXPECT_EQ(ZVAviPushGetVideoTiming(demux, &rate, &scale), STATUS_ERROR);
    EXPECT_EQ(ZVaviCoreFromHandle(demux)->getVideoCompression(), 0u);
}

}  // namespace
