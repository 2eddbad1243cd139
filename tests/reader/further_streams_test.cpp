// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The streams the push functions leave out and the packet reader reads: a
// second video stream and DV type 1 ("iavs"), with and without an index,
// through seeks and stream selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/packet_reader.h"
#include "support/avi_builder.h"
#include "support/corpus.h"
#include "support/reader_support.h"
#include "zvavi.h"

namespace {

using namespace zvtest;

std::vector<ReadPacket> ofStream(const std::vector<ReadPacket>& ps, uint32_t stream) {
    std::vector<ReadPacket> out;
    for (const ReadPacket& p : ps)
        if (p.stream == stream) out.push_back(p);
    return out;
}

// Video 0 (25 fps, a key frame every 5), PCM audio 1, and a second video
// stream 2 at 10 fps with a key frame every 2 of its frames, one of its
// frames after every second frame of stream 0.
AviRecipe twoVideos(int frames) {
    AviRecipe r = videoAudio(frames, 5);
    StreamHeader h = videoHeader(static_cast<uint32_t>(frames / 2), 10);
    VideoFormat f;
    f.compression = "H264";
    r.streams.push_back({strh(h), strfVideo(f), {}});
    r.mainHeader.streams = 3;
    std::vector<MoviChunk> chunks;
    int second = 0;
    for (size_t i = 0; i < r.chunks.size(); ++i) {
        chunks.push_back(r.chunks[i]);
        if (i % 4 == 3) {
            chunks.push_back({"02dc", pattern(50, static_cast<uint8_t>(0x40 + second)),
                              second % 2 == 0 ? kIdx1KeyFrame : 0u, true});
            ++second;
        }
    }
    r.chunks = chunks;
    return r;
}

// One "iavs" stream of DV frames, chunk ids "00__" as type-1 writers name them.
AviRecipe dvType1(int frames, uint32_t idx1Flags) {
    AviRecipe r;
    r.mainHeader.streams = 1;
    r.mainHeader.width = 720;
    r.mainHeader.height = 576;
    StreamHeader h = videoHeader(static_cast<uint32_t>(frames));
    h.fccType = "iavs";
    h.fccHandler = "dvsd";
    // DVINFO: eight 32-bit words.
    r.streams.push_back({strh(h), chunk("strf", Bytes(32, 0)), {}});
    for (int n = 0; n < frames; ++n) r.chunks.push_back({"00__", pattern(144, static_cast<uint8_t>(n)), idx1Flags, true});
    return r;
}

TEST(FurtherStreams, ASecondVideoStreamIsReadWithItsOwnClockAndKeys) {
    for (Idx1Mode mode : {Idx1Mode::Relative, Idx1Mode::None}) {
        SCOPED_TRACE(static_cast<int>(mode));
        AviRecipe r = twoVideos(12);
        r.idx1 = mode;
        const AviLayout file = build(r);
        OpenedBytes o(file.bytes);
        ASSERT_NE(o.fixture->reader(), nullptr);
        ZVAviStreamCodec c = {};
        c.structSize = sizeof c;
        ASSERT_EQ(ZVAviGetStreamCodec(o.fixture->demux(), 2, &c), STATUS_OK);
        EXPECT_EQ(c.readable, 1);
        EXPECT_EQ(c.pushed, 0);
        const std::vector<ReadPacket> all = o.fixture->readAll();
        EXPECT_EQ(all.size(), r.chunks.size());
        const std::vector<ReadPacket> second = ofStream(all, 2);
        ASSERT_EQ(second.size(), 6u);
        for (uint32_t n = 0; n < second.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(second[n].kind, ZVAVI_PACKET_VIDEO);
            EXPECT_EQ(second[n].number, n);
            EXPECT_EQ(second[n].ptsUs, n * 100000u);
            EXPECT_EQ(second[n].data, pattern(50, static_cast<uint8_t>(0x40 + n)));
            // Without an index the H.264 rule finds no IDR in the pattern.
            if (mode != Idx1Mode::None) {
                EXPECT_EQ(second[n].key(), n % 2 == 0);
            }
        }
        EXPECT_EQ(ofStream(all, 0).size(), 12u);
    }
}

TEST(FurtherStreams, ASeekPlacesASecondVideoStreamOnItsKeyFrame) {
    for (bool openDml : {false, true}) {
        SCOPED_TRACE(openDml ? "OpenDML" : "idx1");
        AviRecipe r = twoVideos(20);
        r.openDml = openDml;
        r.idx1 = openDml ? Idx1Mode::None : Idx1Mode::Relative;
        OpenedBytes o(build(r).bytes);
        ZVAviReader* reader = o.fixture->reader();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reinterpret_cast<zv::PacketReader*>(reader)->mode(),
                  openDml ? zv::PacketReader::kOdml : zv::PacketReader::kIdx1);
        // 0.35 s: stream 2's frame 3 (0.3 s) is no key frame, its frame 2 is.
        ASSERT_EQ(ZVAviReaderSeek(reader, 350000), STATUS_OK);
        const std::vector<ReadPacket> second = ofStream(o.fixture->readAll(), 2);
        ASSERT_EQ(second.size(), 8u);
        EXPECT_EQ(second[0].number, 2u);
        EXPECT_EQ(second[0].ptsUs, 200000u);
        EXPECT_TRUE(second[0].key());
    }
    OpenedBytes o(build(twoVideos(20)).bytes);
    ZVAviReader* reader = o.fixture->reader();
    ASSERT_NE(reader, nullptr);
    // Left out, the stream delivers nothing; the others go on.
    ASSERT_EQ(ZVAviReaderSeek(reader, 0), STATUS_OK);
    ASSERT_EQ(ZVAviReaderSelectStream(reader, 2, 0), STATUS_OK);
    const std::vector<ReadPacket> without = o.fixture->readAll();
    EXPECT_TRUE(ofStream(without, 2).empty());
    EXPECT_EQ(ofStream(without, 0).size(), 20u);
    EXPECT_EQ(ZVAviReaderSelectStream(reader, 3, 1), STATUS_ERROR);
}

TEST(FurtherStreams, DvType1FramesAreKeyFramesWhateverTheIndexSays) {
    struct Case {
        const char* name;
        Idx1Mode idx1;
        uint32_t flags;
    } cases[] = {
        {"idx1 with key flags", Idx1Mode::Relative, kIdx1KeyFrame},
        {"idx1 without key flags", Idx1Mode::Relative, 0},
        {"no index", Idx1Mode::None, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AviRecipe r = dvType1(10, k.flags);
        r.idx1 = k.idx1;
        OpenedBytes o(build(r).bytes);
        ZVAviDemux* d = o.fixture->demux();
        ASSERT_NE(d, nullptr);
        // The push functions see no video stream.
        EXPECT_EQ(ZVAviPushGetVideoStreamID(d), 0xFFFFFFFFu);
        ASSERT_EQ(ZVAviGetStreamCount(d), 1u);
        ZVAviStreamCodec c = {};
        c.structSize = sizeof c;
        ASSERT_EQ(ZVAviGetStreamCodec(d, 0, &c), STATUS_OK);
        EXPECT_EQ(c.kind, ZVAVI_KIND_DV);
        EXPECT_EQ(c.readable, 1);
        EXPECT_EQ(c.pushed, 0);
        const std::vector<ReadPacket> all = o.fixture->readAll();
        ASSERT_EQ(all.size(), 10u);
        for (uint32_t n = 0; n < all.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(all[n].kind, ZVAVI_PACKET_DV);
            EXPECT_EQ(all[n].stream, 0u);
            EXPECT_EQ(all[n].number, n);
            EXPECT_EQ(all[n].ptsUs, n * 40000u);
            EXPECT_TRUE(all[n].key());
        }
        if (k.idx1 == Idx1Mode::None) {
            // Without an index only time 0: a seek needs the index, or the
            // key frames a recovery finds, which are the video stream's.
            EXPECT_EQ(ZVAviReaderSeek(o.fixture->reader(), 130000), STATUS_ERROR);
            EXPECT_EQ(ZVAviReaderSeek(o.fixture->reader(), 0), STATUS_OK);
            continue;
        }
        // The push functions have no video stream: no key frame from idx1,
        // no seek by time.
        uint64_t pos = 0, audioUs = 0, audioFrames = 0, frame = 0;
        uint32_t size = 0, number = 0;
        EXPECT_EQ(ZVAviPushSeekMovi(d, 0, &pos, &audioUs, &audioFrames, &frame), STATUS_ERROR);
        if (ZVAviPushInitIFrame(d, 0) == STATUS_OK) {
            EXPECT_NE(ZVAviPushNextIFrame(d, &pos, &size, &number), STATUS_OK);
        }
        // A seek lands on the frame at the time: every frame is a key frame.
        ASSERT_EQ(ZVAviReaderSeek(o.fixture->reader(), 130000), STATUS_OK);
        const std::vector<ReadPacket> after = o.fixture->readAll();
        ASSERT_EQ(after.size(), 7u);
        EXPECT_EQ(after[0].number, 3u);
    }
}

TEST(FurtherStreams, ffmpegsSecondVideoStreamIsEveryPacketFfprobeReads) {
    ZV_REQUIRE_CORPUS();
    const CorpusFile* f = corpusFile("ff_two_video.avi");
    ASSERT_NE(f, nullptr);
    ReaderFixture r = ReaderFixture::openPath(f->path);
    ASSERT_NE(r.reader(), nullptr);
    const std::vector<ReadPacket> all = r.readAll(SIZE_MAX, nullptr, false);
    for (int stream : {0, 1}) {
        SCOPED_TRACE(stream);
        const std::vector<CorpusPacket> want = f->packetsOf(stream);
        const std::vector<ReadPacket> got = ofStream(all, static_cast<uint32_t>(stream));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, ZVAVI_PACKET_VIDEO);
            EXPECT_EQ(got[i].chunkPos + 8, want[i].pos);
            EXPECT_EQ(got[i].chunkSize, want[i].size);
            EXPECT_EQ(got[i].key(), want[i].key);
            EXPECT_EQ(got[i].ptsUs, static_cast<uint64_t>(want[i].dts) * 40000u);
        }
    }
    // A seek to 1.1 s: stream 1 is Motion JPEG, every frame a key frame.
    ASSERT_EQ(ZVAviReaderSeek(r.reader(), 1100000), STATUS_OK);
    const std::vector<ReadPacket> after = ofStream(r.readAll(SIZE_MAX, nullptr, false), 1);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].number, 27u);
}

// DV type 1 from real DV frames: ffmpeg's dvsd frames of the corpus wrapped
// in an "iavs" stream, with an idx1 and without an index.
TEST(FurtherStreams, RealDvFramesInAnIavsStream) {
    ZV_REQUIRE_CORPUS();
    const CorpusFile* f = corpusFile("ff_codec_dv.avi");
    ASSERT_NE(f, nullptr);
    const std::vector<CorpusPacket> frames = f->packetsOf(0);
    ASSERT_FALSE(frames.empty());
    for (Idx1Mode mode : {Idx1Mode::Relative, Idx1Mode::None}) {
        SCOPED_TRACE(static_cast<int>(mode));
        AviRecipe r = dvType1(0, 0);
        r.idx1 = mode;
        for (const CorpusPacket& p : frames) r.chunks.push_back({"00__", corpusBytes(*f, p.pos, p.size), kIdx1KeyFrame, true});
        OpenedBytes o(build(r).bytes);
        ASSERT_NE(o.fixture->reader(), nullptr);
        const std::vector<ReadPacket> got = o.fixture->readAll();
        ASSERT_EQ(got.size(), frames.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, ZVAVI_PACKET_DV);
            EXPECT_TRUE(got[i].key());
            EXPECT_EQ(got[i].data, r.chunks[i].payload);
        }
        ZVAviStreamCodec c = {};
        c.structSize = sizeof c;
        ASSERT_EQ(ZVAviGetStreamCodec(o.fixture->demux(), 0, &c), STATUS_OK);
        EXPECT_EQ(c.codec, ZVAVI_CODEC_DV);
        EXPECT_STREQ(c.name, "DV");
    }
}

}  // namespace
