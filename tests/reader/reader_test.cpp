// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The packet reader on builder files: timestamps by each stream's rule,
// empty chunks, palette changes, dwStart, cut and oversized chunks, files
// whose streams lie apart, seeks, stream selection and failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "platform/testhooks.h"
#include "reader/packet_reader.h"
#include "support/avi_builder.h"
#include "support/reader_support.h"
#include "zvavi.h"

namespace {

using namespace zvtest;

// A demuxer over a private copy of the bytes and a reader over it.
struct Opened : OpenedBytes {
    using OpenedBytes::OpenedBytes;
    ZVAviReader* reader() const { return fixture->reader(); }
    zv::PacketReader* inside() const { return reinterpret_cast<zv::PacketReader*>(reader()); }
    std::vector<ReadPacket> all() { return fixture->readAll(); }
};

// Video 25 fps and PCM audio (44.1 kHz stereo, 7056 bytes = 40 ms a chunk)
// in step: frame n, then its audio.
AviRecipe interleaved(int frames, int keyEvery) { return videoAudio(frames, keyEvery, 100, 7056); }

std::vector<ReadPacket> ofStream(const std::vector<ReadPacket>& ps, uint32_t stream) {
    std::vector<ReadPacket> out;
    for (const ReadPacket& p : ps)
        if (p.stream == stream) out.push_back(p);
    return out;
}

TEST(Reader, InterleavedFileInFileOrderWithEachStreamsClock) {
    for (Idx1Mode mode : {Idx1Mode::Relative, Idx1Mode::Absolute, Idx1Mode::None}) {
        SCOPED_TRACE(static_cast<int>(mode));
        AviRecipe recipe = interleaved(10, 5);
        recipe.idx1 = mode;
        const AviLayout file = build(recipe);
        Opened o(file.bytes);
        ASSERT_NE(o.reader(), nullptr);
        const std::vector<ReadPacket> ps = o.all();
        ASSERT_EQ(ps.size(), 20u);
        for (size_t i = 0; i < ps.size(); ++i) {
            const ReadPacket& p = ps[i];
            const uint32_t n = static_cast<uint32_t>(i / 2);
            SCOPED_TRACE(i);
            EXPECT_EQ(p.chunkPos, file.chunkHeaderPos[i]);
            EXPECT_EQ(p.data, recipe.chunks[i].payload);
            EXPECT_EQ(p.number, n);
            EXPECT_EQ(p.ptsUs, n * 40000u);
            EXPECT_EQ(p.durationUs, 40000u);
            if (i % 2 == 0) {
                EXPECT_EQ(p.kind, ZVAVI_PACKET_VIDEO);
                EXPECT_EQ(p.chunkId, fourccValue("00dc"));
                // Without an index the codec decides: Motion JPEG frames are
                // all key frames.
                EXPECT_EQ(p.key(), mode == Idx1Mode::None || n % 5 == 0);
                EXPECT_EQ((p.flags & ZVAVI_PACKET_KEY_GUESSED) != 0, false);
            } else {
                EXPECT_EQ(p.kind, ZVAVI_PACKET_AUDIO);
                EXPECT_TRUE(p.key());
            }
        }
    }
}

TEST(Reader, WithoutAnIndexAnUnknownCodecsFramesAreGuessedKeyFrames) {
    AviRecipe recipe = videoOnly(3, 0);
    recipe.idx1 = Idx1Mode::None;
    VideoFormat f;
    f.compression = "ZZZZ";
    StreamHeader h = videoHeader(3);
    h.fccHandler = "ZZZZ";
    recipe.streams[0] = {strh(h), strfVideo(f), {}};
    recipe.chunks[1].payload.clear();
    Opened o(build(recipe).bytes);
    const std::vector<ReadPacket> ps = o.all();
    ASSERT_EQ(ps.size(), 3u);
    const uint32_t guessed = ZVAVI_PACKET_KEY | ZVAVI_PACKET_KEY_GUESSED;
    EXPECT_EQ(ps[0].flags, guessed);
    EXPECT_EQ(ps[1].flags, 0u);  // an empty chunk is no key frame
    EXPECT_EQ(ps[2].flags, guessed);
}

TEST(Reader, OpenDmlFileGivesTheSamePacketsAsItsIdx1) {
    AviRecipe recipe = openDmlFile(6, 3, 3, 100, 7056);
    const AviLayout file = build(recipe);
    Opened o(file.bytes);
    ASSERT_EQ(o.inside()->mode(), zv::PacketReader::kOdml);
    const std::vector<ReadPacket> ps = o.all();
    ASSERT_EQ(ps.size(), 36u);
    for (size_t i = 0; i < ps.size(); ++i) {
        EXPECT_EQ(ps[i].chunkPos, file.chunkHeaderPos[i]);
        EXPECT_EQ(ps[i].ptsUs, (i / 2) * 40000u);
        if (i % 2 == 0) {
            EXPECT_EQ(ps[i].key(), (i / 2) % 3 == 0);
        }
    }
}

TEST(Reader, OpenDmlWithoutAReadableSuperIndexFallsBackToIdx1) {
    AviRecipe recipe = openDmlFile(6, 3, 3, 100, 7056);
    AviLayout file = build(recipe);
    // bIndexType 1 (byte 11 of each "indx" chunk) makes it a field index:
    // no stream has a super index left.
    for (uint64_t pos : file.indxHeaderPos) file.bytes[pos + 11] = 1;
    Opened o(file.bytes);
    ASSERT_EQ(o.inside()->mode(), zv::PacketReader::kIdx1);
    const std::vector<ReadPacket> ps = o.all();
    ASSERT_EQ(ps.size(), 12u);  // the idx1 covers the first RIFF form
    for (size_t i = 0; i < ps.size(); ++i) EXPECT_EQ(ps[i].chunkPos, file.chunkHeaderPos[i]);
}

TEST(Reader, EmptyChunksPaletteChangesAndStartDelays) {
    AviRecipe recipe = interleaved(4, 1);
    StreamHeader v = videoHeader(5);
    v.start = 2;  // two frames
    recipe.streams[0].strhChunk = strh(v);
    AudioFormat af;
    StreamHeader a = audioHeader(4 * 7056 / 4, af.avgBytesPerSec, af.blockAlign);
    a.start = 441;  // in samples (dwScale 4 over dwRate 176400): 10 ms
    recipe.streams[1].strhChunk = strh(a);
    // An empty video chunk is a dropped frame; an empty audio chunk takes no
    // time; a palette change takes no frame.
    recipe.chunks.insert(recipe.chunks.begin() + 2, MoviChunk{"00dc", {}, 0, true});
    recipe.chunks.insert(recipe.chunks.begin() + 3, MoviChunk{"01wb", {}, 0, true});
    recipe.chunks.insert(recipe.chunks.begin() + 4, MoviChunk{"00pc", pattern(8), 0, true});
    Opened o(build(recipe).bytes);
    const std::vector<ReadPacket> ps = o.all();
    struct Row {
        uint32_t kind;
        uint64_t number, ptsUs, durationUs;
        size_t size;
    };
    const Row want[] = {
        {ZVAVI_PACKET_VIDEO, 0, 80000, 40000, 100},   {ZVAVI_PACKET_AUDIO, 0, 10000, 40000, 7056},
        {ZVAVI_PACKET_VIDEO, 1, 120000, 40000, 0},    {ZVAVI_PACKET_AUDIO, 1, 50000, 0, 0},
        {ZVAVI_PACKET_PALETTE, 2, 160000, 0, 8},      {ZVAVI_PACKET_VIDEO, 2, 160000, 40000, 100},
        {ZVAVI_PACKET_AUDIO, 2, 50000, 40000, 7056},  {ZVAVI_PACKET_VIDEO, 3, 200000, 40000, 100},
        {ZVAVI_PACKET_AUDIO, 3, 90000, 40000, 7056},  {ZVAVI_PACKET_VIDEO, 4, 240000, 40000, 100},
        {ZVAVI_PACKET_AUDIO, 4, 130000, 40000, 7056},
    };
    ASSERT_EQ(ps.size(), sizeof(want) / sizeof(want[0]));
    for (size_t i = 0; i < ps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ps[i].kind, want[i].kind);
        EXPECT_EQ(ps[i].number, want[i].number);
        EXPECT_EQ(ps[i].ptsUs, want[i].ptsUs);
        EXPECT_EQ(ps[i].durationUs, want[i].durationUs);
        EXPECT_EQ(ps[i].data.size(), want[i].size);
    }
    EXPECT_FALSE(ps[4].key());  // a palette change is no key frame
}

TEST(Reader, VbrAudioCountsFramesByBlocks) {
    // MP3 as ffmpeg writes it: dwScale 1152 over the sample rate, nBlockAlign
    // 1152, one frame a chunk; a chunk of whole blocks counts its blocks.
    AviRecipe recipe = videoOnly(1, 1);
    StreamHeader a = audioHeader(10, 44100, 1152);
    a.scale = 1152;
    a.rate = 44100;
    AudioFormat f;
    f.formatTag = 0x55;
    f.avgBytesPerSec = 16000;
    f.blockAlign = 1152;
    recipe.streams.push_back({strh(a), strfAudio(f), {}});
    recipe.mainHeader.streams = 2;
    recipe.chunks.push_back({"01wb", pattern(418), kIdx1KeyFrame, true});
    recipe.chunks.push_back({"01wb", pattern(2304), kIdx1KeyFrame, true});
    recipe.chunks.push_back({"01wb", pattern(417), kIdx1KeyFrame, true});
    Opened o(build(recipe).bytes);
    const std::vector<ReadPacket> audio = ofStream(o.all(), 1);
    ASSERT_EQ(audio.size(), 3u);
    const uint64_t frameUs = 1152ull * 1000000 / 44100;  // 26122
    EXPECT_EQ(audio[0].ptsUs, 0u);
    EXPECT_EQ(audio[1].ptsUs, frameUs);
    EXPECT_EQ(audio[2].ptsUs, 3 * 1152ull * 1000000 / 44100);
    EXPECT_EQ(audio[1].durationUs, 3 * 1152ull * 1000000 / 44100 - frameUs);
}

TEST(Reader, CutLastChunkIsDeliveredAsCut) {
    for (bool hideSize : {false, true}) {
        SCOPED_TRACE(hideSize);
        AviRecipe recipe = interleaved(3, 1);
        recipe.idx1 = Idx1Mode::None;
        const AviLayout file = build(recipe);
        Bytes bytes = file.bytes;
        // Into the payload of the last chunk (audio 2, 7056 bytes): 1000 are left.
        truncate(bytes, file.chunkHeaderPos[5] + 8 + 1000);
        Opened o(bytes, hideSize);
        ZVStatus last = STATUS_OK;
        const std::vector<ReadPacket> ps = o.fixture->readAll(SIZE_MAX, &last);
        EXPECT_EQ(last, STATUS_END);
        ASSERT_EQ(ps.size(), 6u);
        EXPECT_EQ(ps[4].flags & ZVAVI_PACKET_CUT, 0u);
        EXPECT_EQ(ps[5].flags & ZVAVI_PACKET_CUT, ZVAVI_PACKET_CUT);
        EXPECT_EQ(ps[5].chunkSize, 7056u);
        EXPECT_EQ(ps[5].data, Bytes(recipe.chunks[5].payload.begin(), recipe.chunks[5].payload.begin() + 1000));
    }
}

TEST(Reader, ChunkOverTheLimitIsNotRead) {
    AviRecipe recipe = videoOnly(3, 1, 100);
    recipe.chunks[1].payload = pattern(5000);
    const Bytes bytes = build(recipe).bytes;
    Opened o(bytes);
    ASSERT_EQ(ZVAviReaderSetChunkLimit(o.reader(), 0), STATUS_ERROR);
    ASSERT_EQ(ZVAviReaderSetChunkLimit(o.reader(), 4999), STATUS_OK);
    const std::vector<ReadPacket> ps = o.all();
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[1].flags & ZVAVI_PACKET_TOO_LARGE, ZVAVI_PACKET_TOO_LARGE);
    EXPECT_TRUE(ps[1].data.empty());
    EXPECT_EQ(ps[1].chunkSize, 5000u);
    EXPECT_EQ(ps[1].ptsUs, 40000u);
    EXPECT_EQ(ps[2].data, recipe.chunks[2].payload);
    // Reading ahead never takes more than the file holds.
    EXPECT_LE(o.inside()->bufferBytes(), (bytes.size() + 4095) / 4096 * 4096);
}

TEST(Reader, BufferGrowsToTheLargestChunk) {
    AviRecipe recipe = videoOnly(6, 1, 100);
    const uint32_t sizes[] = {100, 200000, 3000, 700000, 100, 690000};
    for (size_t i = 0; i < 6; ++i) recipe.chunks[i].payload = pattern(sizes[i]);
    Opened o(build(recipe).bytes);
    const std::vector<ReadPacket> ps = o.all();
    ASSERT_EQ(ps.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(ps[i].data, recipe.chunks[i].payload);
    EXPECT_GE(o.inside()->bufferBytes(), 700008u);
    EXPECT_LE(o.inside()->bufferBytes(), 700008u + 2 * 4096u);  // a page of lead, a page of rounding
}

// All the audio first, then all the video (GStreamer's avimux writes such
// files when told the streams one after the other).
AviRecipe audioBeforeVideo(int frames) {
    AviRecipe recipe = interleaved(frames, 10);
    std::vector<MoviChunk> audio, video;
    for (const MoviChunk& c : recipe.chunks) (c.id == "01wb" ? audio : video).push_back(c);
    recipe.chunks = audio;
    recipe.chunks.insert(recipe.chunks.end(), video.begin(), video.end());
    return recipe;
}

TEST(Reader, StreamsLyingApartComeInTimestampOrder) {
    Opened o(build(audioBeforeVideo(100)).bytes);  // 4 s of each
    const std::vector<ReadPacket> ps = o.all();
    ASSERT_EQ(ps.size(), 200u);
    uint64_t latest = 0;
    for (const ReadPacket& p : ps) {
        // No packet trails one already delivered by more than the interleave window.
        EXPECT_LE(latest, p.ptsUs + ZVAVI_READER_INTERLEAVE_US);
        if (p.ptsUs > latest) latest = p.ptsUs;
    }
    EXPECT_EQ(ofStream(ps, 0).size(), 100u);
    EXPECT_EQ(ofStream(ps, 1).size(), 100u);
}

TEST(Reader, SeekPlacesEachStreamOnItsOwnChunk) {
    for (bool apart : {false, true}) {
        SCOPED_TRACE(apart);
        const AviRecipe recipe = apart ? audioBeforeVideo(100) : interleaved(100, 10);
        Opened o(build(recipe).bytes);
        struct Row {
            uint64_t timeUs, videoUs, audioUs;
        };
        // Key frames every 10 frames (400 ms); audio chunks of 40 ms.
        const Row rows[] = {{0, 0, 0},
                            {1230000, 1200000, 1200000},
                            {1239999, 1200000, 1200000},
                            {1240000, 1200000, 1240000},
                            {3999999, 3600000, 3960000}};
        for (const Row& r : rows) {
            SCOPED_TRACE(r.timeUs);
            ASSERT_EQ(ZVAviReaderSeek(o.reader(), r.timeUs), STATUS_OK);
            const std::vector<ReadPacket> ps = o.all();
            const std::vector<ReadPacket> v = ofStream(ps, 0), a = ofStream(ps, 1);
            ASSERT_FALSE(v.empty());
            ASSERT_FALSE(a.empty());
            EXPECT_EQ(v.front().ptsUs, r.videoUs);
            EXPECT_TRUE(v.front().key());
            EXPECT_EQ(a.front().ptsUs, r.audioUs);
            EXPECT_EQ(v.size(), 100 - r.videoUs / 40000);
            EXPECT_EQ(a.size(), 100 - r.audioUs / 40000);
            // The video from the key frame comes before the audio at the time;
            // where the audio lies first in the file, within the interleave window.
            if (!apart) {
                EXPECT_EQ(ps.front().stream, 0u);
            }
            EXPECT_LE(ps.front().ptsUs, r.videoUs + ZVAVI_READER_INTERLEAVE_US);
        }
        // Past the end: the audio is over, the video starts from its last key frame.
        ASSERT_EQ(ZVAviReaderSeek(o.reader(), 10000000), STATUS_OK);
        const std::vector<ReadPacket> ps = o.all();
        EXPECT_EQ(ofStream(ps, 1).size(), 0u);
        EXPECT_EQ(ofStream(ps, 0).size(), 10u);
    }
}

// An "idx1" that flags no video chunk (avilib-style): key frames by the
// codec rule, as the seek and key-frame tables take them.
TEST(Reader, Idx1WithoutKeyFlagsTakesKeyFramesFromTheCodec) {
    struct Case {
        const char* codec;
        uint32_t flags;  // of a frame the rule calls a key frame
    };
    const Case cases[] = {{"XVID", ZVAVI_PACKET_KEY}, {"ZZZZ", ZVAVI_PACKET_KEY | ZVAVI_PACKET_KEY_GUESSED}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.codec);
        AviRecipe recipe = interleaved(20, 0);
        VideoFormat f;
        f.compression = k.codec;
        StreamHeader h = videoHeader(20);
        h.fccHandler = k.codec;
        recipe.streams[0] = {strh(h), strfVideo(f), {}};
        // An I-VOP every 5 frames, P-VOPs between.
        for (size_t i = 0; i < recipe.chunks.size(); i += 2)
            recipe.chunks[i].payload = {0, 0, 1, 0xB6, static_cast<uint8_t>((i / 2) % 5 == 0 ? 0x10 : 0x50), 0};
        const bool mpeg4 = k.flags == ZVAVI_PACKET_KEY;
        Opened o(build(recipe).bytes);
        ASSERT_EQ(o.inside()->mode(), zv::PacketReader::kIdx1);
        const std::vector<ReadPacket> v = ofStream(o.all(), 0);
        ASSERT_EQ(v.size(), 20u);
        for (size_t n = 0; n < v.size(); ++n)
            EXPECT_EQ(v[n].flags, !mpeg4 || n % 5 == 0 ? k.flags : 0u) << n;
        // 0.5 s is frame 12: the key frame at or before it.
        ASSERT_EQ(ZVAviReaderSeek(o.reader(), 500000), STATUS_OK);
        const std::vector<ReadPacket> ps = o.all();
        const std::vector<ReadPacket> after = ofStream(ps, 0);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front().ptsUs, mpeg4 ? 400000u : 480000u);
        EXPECT_EQ(after.front().flags, k.flags);
        EXPECT_EQ(ofStream(ps, 1).front().ptsUs, 480000u);
    }
}

TEST(Reader, SeekWithoutAnIndexOnlyToTheStart) {
    AviRecipe recipe = interleaved(5, 1);
    recipe.idx1 = Idx1Mode::None;
    Opened o(build(recipe).bytes);
    const std::vector<ReadPacket> first = o.all();
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(ZVAviReaderSeek(o.reader(), 40000), STATUS_ERROR);
    ASSERT_EQ(ZVAviReaderSeek(o.reader(), 0), STATUS_OK);
    const std::vector<ReadPacket> again = o.all();
    ASSERT_EQ(again.size(), 10u);
    EXPECT_EQ(again.back().ptsUs, first.back().ptsUs);
}

// Without an index, once the host has recovered one: from the recovered key
// frame at or before the time, every stream read on from there.
TEST(Reader, SeekWithoutAnIndexAfterARecovery) {
    AviRecipe recipe = interleaved(20, 0);
    recipe.idx1 = Idx1Mode::None;
    VideoFormat f;
    f.compression = "XVID";
    StreamHeader h = videoHeader(20);
    h.fccHandler = "XVID";
    recipe.streams[0] = {strh(h), strfVideo(f), {}};
    for (size_t i = 0; i < recipe.chunks.size(); i += 2)
        recipe.chunks[i].payload = {0, 0, 1, 0xB6, static_cast<uint8_t>((i / 2) % 5 == 0 ? 0x10 : 0x50), 0};
    Opened o(build(recipe).bytes);
    ASSERT_EQ(o.inside()->mode(), zv::PacketReader::kWalk);
    EXPECT_EQ(ZVAviReaderSeek(o.reader(), 500000), STATUS_ERROR);
    ASSERT_EQ(ZVAviPushRecoverIndex(o.fixture->demux(), 0), STATUS_END);
    struct Row {
        uint64_t timeUs, firstUs;
    };
    // Key frames at 0, 200, 400 and 600 ms; after the last, from it.
    const Row rows[] = {{500000, 400000}, {399999, 200000}, {400000, 400000}, {9000000, 600000}, {1, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.timeUs);
        ASSERT_EQ(ZVAviReaderSeek(o.reader(), r.timeUs), STATUS_OK);
        const std::vector<ReadPacket> ps = o.all();
        const std::vector<ReadPacket> v = ofStream(ps, 0), a = ofStream(ps, 1);
        ASSERT_EQ(v.size(), 20 - r.firstUs / 40000);
        ASSERT_EQ(a.size(), v.size());
        EXPECT_EQ(ps.front().stream, 0u);
        EXPECT_EQ(v.front().ptsUs, r.firstUs);
        EXPECT_EQ(v.front().number, r.firstUs / 40000);
        EXPECT_EQ(v.front().flags, ZVAVI_PACKET_KEY);
        EXPECT_EQ(a.front().ptsUs, r.firstUs);
        EXPECT_EQ(a.front().number, r.firstUs / 40000);
    }
}

TEST(Reader, SeekFailsWithoutKeyFramesAndMovesNothing) {
    // No key flags, and empty frames: the codec rule finds no key frame either.
    AviRecipe recipe = interleaved(5, 0);
    for (MoviChunk& c : recipe.chunks)
        if (c.id == "00dc") c.payload.clear();
    Opened o(build(recipe).bytes);
    ZVAviPacket p;
    ASSERT_EQ(ZVAviReaderRead(o.reader(), &p), STATUS_OK);
    EXPECT_EQ(ZVAviReaderSeek(o.reader(), 80000), STATUS_ERROR);
    const std::vector<ReadPacket> rest = o.all();
    ASSERT_EQ(rest.size(), 9u);
    EXPECT_EQ(rest.front().stream, 1u);
    EXPECT_EQ(rest.front().ptsUs, 0u);
}

TEST(Reader, SelectedStreamsOnly) {
    Opened o(build(interleaved(10, 5)).bytes);
    EXPECT_EQ(ZVAviReaderSelectStream(o.reader(), 7, 1), STATUS_ERROR);
    ASSERT_EQ(ZVAviReaderSelectStream(o.reader(), 1, 0), STATUS_OK);
    ZVAviPacket p;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(ZVAviReaderRead(o.reader(), &p), STATUS_OK);
        EXPECT_EQ(p.stream, 0u);
    }
    // Audio joins where the video stands: at the last time delivered.
    ASSERT_EQ(ZVAviReaderSelectStream(o.reader(), 1, 1), STATUS_OK);
    const std::vector<ReadPacket> rest = o.all();
    const std::vector<ReadPacket> a = ofStream(rest, 1);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.front().ptsUs, 120000u);
    EXPECT_EQ(ofStream(rest, 0).size(), 6u);
}

TEST(Reader, WithoutAnIndexUnselectedStreamsKeepTheirClock) {
    AviRecipe recipe = interleaved(6, 1);
    recipe.idx1 = Idx1Mode::None;
    recipe.recEvery = 2;  // "rec " lists around each frame and its audio
    Opened o(build(recipe).bytes);
    ASSERT_EQ(o.inside()->mode(), zv::PacketReader::kWalk);
    ASSERT_EQ(ZVAviReaderSelectStream(o.reader(), 1, 0), STATUS_OK);
    ZVAviPacket p;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ZVAviReaderRead(o.reader(), &p), STATUS_OK);
    ASSERT_EQ(ZVAviReaderSelectStream(o.reader(), 1, 1), STATUS_OK);
    const std::vector<ReadPacket> rest = o.all();
    ASSERT_EQ(rest.size(), 7u);  // from audio 2 on
    EXPECT_EQ(rest[0].stream, 1u);
    EXPECT_EQ(rest[0].ptsUs, 80000u);
}

TEST(Reader, ArgumentsAndAllocationFailures) {
    ZVAviReader* r = nullptr;
    EXPECT_EQ(ZVAviReaderCreate(nullptr, &r), STATUS_ERROR);
    EXPECT_EQ(ZVAviReaderRead(nullptr, nullptr), STATUS_ERROR);
    EXPECT_EQ(ZVAviReaderSeek(nullptr, 0), STATUS_ERROR);
    EXPECT_EQ(ZVAviReaderDestroy(nullptr), STATUS_OK);
    const AviLayout file = build(interleaved(4, 1));
    MemoryFile mem(file.bytes);
    ZVAviDemux* demux = nullptr;
    ASSERT_EQ(ZVAviPushOpenExternal(mem.get(), &demux), STATUS_OK);
    // Every allocation of a create and of the first read can fail cleanly.
    for (uint32_t nth = 1; nth < 20; ++nth) {
        SCOPED_TRACE(nth);
        const int64_t live = ZVTestLiveAllocations();
        ZVTestFailAllocation(nth, 0);
        r = nullptr;
        const ZVStatus created = ZVAviReaderCreate(demux, &r);
        ZVAviPacket p;
        ZVStatus st = created == STATUS_OK ? ZVAviReaderRead(r, &p) : STATUS_ERROR;
        ZVTestFailAllocation(0, 0);
        if (created == STATUS_OK) {
            if (st != STATUS_OK) st = ZVAviReaderRead(r, &p);  // a failed read may be made again
            EXPECT_EQ(st, STATUS_OK);
            EXPECT_EQ(p.chunkPos, file.chunkHeaderPos[0]);
        } else {
            EXPECT_EQ(r, nullptr);
        }
        ZVAviReaderDestroy(r);
        EXPECT_EQ(ZVTestLiveAllocations(), live);
    }
    ZVAviPushClose(demux);
}

}  // namespace
