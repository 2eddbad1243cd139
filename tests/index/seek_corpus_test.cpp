// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Seek by time on files from real muxers, against ffprobe's packet lists:
// the returned position is the chunk header of the last key frame at or
// before the time, and the audio outputs cover exactly the audio packets
// before it.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "support/corpus.h"
#include "zvavi.h"

namespace {

using zvtest::CorpusFile;
using zvtest::CorpusPacket;
using zvtest::CorpusStream;

struct Opened {
    explicit Opened(const CorpusFile& f) { status = ZVAviPushOpen(f.path.c_str(), &demux); }
    ~Opened() { ZVAviPushClose(demux); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ZVaviCore* core() const { return ZVaviCoreFromHandle(demux); }
    ZVStatus status = STATUS_ERROR;
    ZVAviDemux* demux = nullptr;
};

// The video frame number of a packet: its dts when the time base is one
// frame (both muxers write it so); -1 when it is not.
int64_t frameOf(const CorpusStream& v, const CorpusPacket& p) {
    if (p.dts == CorpusPacket::kNoTime) return -1;
    if (v.timeBase.num * v.rFrameRate.num != v.timeBase.den * v.rFrameRate.den) return -1;
    return p.dts;
}

// The audio packets of stream `index` whose data lies before `position`.
void audioBefore(const CorpusFile& f, int index, uint64_t position, uint64_t* bytes,
                 uint64_t* packets) {
    *bytes = 0;
    *packets = 0;
    for (const CorpusPacket& p : f.packetsOf(index)) {
        if (p.pos >= position) continue;
        *bytes += p.size;
        ++*packets;
    }
}

// Zero-size data chunks of stream `index` before `position`, which ffprobe
// lists no packet for.
uint64_t emptyChunksBefore(const CorpusFile& f, int index, uint64_t position) {
    char id[5] = {static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10), 'w', 'b', 0};
    const uint32_t want = zvtest::corpusFourcc(id);
    uint64_t n = 0;
    for (const zvtest::CorpusChunk& c : f.chunks)
        if (!c.list && c.id == want && c.size == 0 && c.pos < position) ++n;
    return n;
}

// Audio: the first stream, selected; bytes and frames ffprobe lists before
// the position. Frames: ffprobe skips zero-size chunks, which the library
// counts as none for a VBR stream and as one for a CBR stream.
void expectAudioBefore(const CorpusFile& f, ZVaviCore* core, uint64_t position,
                       uint64_t audioTime, uint64_t audioFrames) {
    const std::vector<const CorpusStream*> audio = f.audio();
    if (audio.empty()) {
        EXPECT_EQ(0u, audioTime);
        EXPECT_EQ(0u, audioFrames);
        return;
    }
    uint64_t bytes = 0, packets = 0;
    audioBefore(f, audio[0]->index, position, &bytes, &packets);
    const uint32_t rate = core->getAudioAvgBytesPerSec();
    if (core->isAudioVBR() == 0) {
        ASSERT_NE(0u, rate);
        EXPECT_EQ(bytes * 1000000 / rate, audioTime) << bytes << " bytes";
    } else {
        // VBR: the time is that of the packets, one frame each, in
        // ffprobe's time base.
        const zvtest::CorpusRational tb = audio[0]->timeBase;
        ASSERT_NE(0, tb.den);
        EXPECT_EQ(packets * 1000000 * static_cast<uint64_t>(tb.num) / static_cast<uint64_t>(tb.den),
                  audioTime)
            << packets << " packets";
    }
    const uint64_t empty = core->isAudioVBR() != 0 ? 0 : emptyChunksBefore(f, audio[0]->index, position);
    EXPECT_EQ(packets + empty, audioFrames);
}

TEST(SeekCorpus, Idx1SeeksLandOnFfprobesKeyFrames) {
    ZV_REQUIRE_CORPUS();
    int files = 0;
    for (const CorpusFile* f : zvtest::corpusFilesWith("idx1")) {
        const CorpusStream* v = f->video();
        if (v == nullptr || f->has("indx") || f->has("damaged") || f->has("truncated")) continue;
        SCOPED_TRACE(f->name);
        Opened o(*f);
        ASSERT_EQ(STATUS_OK, o.status);
        ZVaviCore* core = o.core();
        const uint32_t usPerFrame = core->aviHeader.microSecPerFrame;
        ASSERT_NE(0u, usPerFrame);

        std::vector<CorpusPacket> keys;
        for (const CorpusPacket& p : f->packetsOf(v->index))
            if (p.key) keys.push_back(p);
        ASSERT_FALSE(keys.empty());
        ASSERT_GE(frameOf(*v, keys[0]), 0);
        // Muxers that write audio ahead of the first key frame make row 0
        // the start of the file.
        bool audioFirst = false;
        for (const CorpusStream* a : f->audio())
            for (const CorpusPacket& p : f->packetsOf(a->index)) audioFirst |= p.pos < keys[0].pos;

        const uint64_t lengthUs = static_cast<uint64_t>(f->durationSec * 1e6);
        std::vector<uint64_t> times;
        for (int k = 0; k <= 10; ++k) times.push_back(lengthUs * k / 10);
        times.push_back(1000000000000ull);
        for (uint64_t t : times) {
            SCOPED_TRACE(t);
            const int64_t target = static_cast<int64_t>(t / usPerFrame);
            size_t chosen = 0;
            for (size_t i = 0; i < keys.size(); ++i)
                if (frameOf(*v, keys[i]) <= target) chosen = i;
            uint64_t pos = 0, audioTime = 0, audioFrames = 0, frame = 0;
            ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(o.demux, t, &pos, &audioTime, &audioFrames, &frame));
            if (chosen == 0 && audioFirst) {
                EXPECT_EQ(0u, pos);
                EXPECT_EQ(0u, frame);
                EXPECT_EQ(0u, audioTime);
                EXPECT_EQ(0u, audioFrames);
                continue;
            }
            EXPECT_EQ(keys[chosen].pos - 8, pos);
            EXPECT_EQ(static_cast<uint64_t>(frameOf(*v, keys[chosen])), frame);
            expectAudioBefore(*f, core, pos, audioTime, audioFrames);
        }
        ++files;
    }
    EXPECT_GE(files, 5);
}

TEST(SeekCorpus, OpenDmlSeeksLandOnFfprobesKeyFrames) {
    ZV_REQUIRE_CORPUS_TAG("avix");
    int files = 0;
    for (const CorpusFile* f : zvtest::corpusFilesWith("avix")) {
        const CorpusStream* v = f->video();
        if (v == nullptr) continue;
        SCOPED_TRACE(f->name);
        Opened o(*f);
        ASSERT_EQ(STATUS_OK, o.status);
        ASSERT_EQ(0, o.core()->useIdx1);
        const std::vector<CorpusPacket> video = f->packetsOf(v->index);
        ASSERT_FALSE(video.empty());
        const double fps = static_cast<double>(v->rFrameRate.num) / v->rFrameRate.den;
        const uint64_t lengthUs = static_cast<uint64_t>(static_cast<double>(video.size()) / fps * 1e6);
        for (int k = 0; k < 10; ++k) {
            const uint64_t t = lengthUs * k / 10 + 12345;
            SCOPED_TRACE(t);
            uint64_t pos = 0, audioTime = 0, audioFrames = 0, frame = 0;
            ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(o.demux, t, &pos, &audioTime, &audioFrames, &frame));
            // A key frame that ffprobe lists with that frame number, at or
            // before the time (every frame of raw video is one; the time
            // within a standard index is spread evenly over its entries, so
            // allow one frame of rounding).
            const CorpusPacket* hit = nullptr;
            for (const CorpusPacket& p : video)
                if (p.pos - 8 == pos) hit = &p;
            ASSERT_NE(nullptr, hit) << pos;
            EXPECT_TRUE(hit->key);
            EXPECT_EQ(static_cast<uint64_t>(frameOf(*v, *hit)), frame);
            const double at = static_cast<double>(t) * 1e-6 * fps;
            EXPECT_LE(static_cast<double>(frame), at + 1e-9);
            EXPECT_GE(static_cast<double>(frame), at - 2);
            expectAudioBefore(*f, o.core(), pos, audioTime, audioFrames);
        }
        uint64_t pos = 0, audioTime = 0, audioFrames = 0, frame = 0;
        EXPECT_EQ(STATUS_ERROR, ZVAviPushSeekMovi(o.demux, lengthUs + 1000000, &pos, &audioTime,
                                                  &audioFrames, &frame));
        ++files;
    }
    EXPECT_EQ(2, files);
}

// The audio time a seek reports is the time of the first audio packet at
// or after the returned position, within one audio frame: a VBR stream's
// frames (dwScale / dwRate each) give it, a CBR stream's bytes.
TEST(SeekCorpus, AudioTimeIsThatOfTheFirstAudioPacketAfterThePosition) {
    ZV_REQUIRE_CORPUS();
    int streams = 0;
    for (const CorpusFile& f : zvtest::corpusFiles()) {
        if (f.video() == nullptr || f.audio().empty() || f.has("truncated")) continue;
        if (!f.has("idx1") && !f.has("avix")) continue;
        SCOPED_TRACE(f.name);
        Opened o(f);
        ASSERT_EQ(STATUS_OK, o.status);
        const std::vector<const CorpusStream*> audio = f.audio();
        for (size_t a = 0; a < audio.size(); ++a) {
            SCOPED_TRACE("audio " + std::to_string(a));
            ASSERT_EQ(STATUS_OK, ZVaviPushSelectAudioStream(o.demux, static_cast<uint32_t>(a)));
            const zvtest::CorpusRecord* strh = f.record("strh", audio[a]->index);
            const zvtest::CorpusRecord* strf = f.record("strf", audio[a]->index);
            ASSERT_NE(nullptr, strh);
            ASSERT_NE(nullptr, strf);
            const bool vbr = o.core()->isAudioVBR() != 0;
            const double frameUs = vbr ? 1e6 * static_cast<double>(strh->num("scale")) /
                                             static_cast<double>(strh->num("rate"))
                                       : 1e6 * static_cast<double>(strf->num("block_align")) /
                                             static_cast<double>(strf->num("avg_bytes_per_sec"));
            const zvtest::CorpusRational tb = audio[a]->timeBase;
            ASSERT_NE(0, tb.den);
            const std::vector<CorpusPacket> packets = f.packetsOf(audio[a]->index);
            const uint64_t lengthUs = static_cast<uint64_t>(f.durationSec * 1e6);
            for (int k = 0; k < 20; ++k) {
                const uint64_t t = lengthUs * k / 20;
                SCOPED_TRACE(t);
                uint64_t pos = 0, audioTime = 0, audioFrames = 0, frame = 0;
                ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(o.demux, t, &pos, &audioTime, &audioFrames, &frame));
                const CorpusPacket* next = nullptr;
                for (const CorpusPacket& p : packets) {
                    if (p.pos - 8 >= pos && p.pts != CorpusPacket::kNoTime) {
                        next = &p;
                        break;
                    }
                }
                if (next == nullptr) continue;
                const double ptsUs = static_cast<double>(next->pts) * 1e6 * static_cast<double>(tb.num) /
                                     static_cast<double>(tb.den);
                EXPECT_LE(fabs(static_cast<double>(audioTime) - ptsUs), frameUs + 1)
                    << audioTime << " us, pts " << ptsUs << " us";
            }
            ++streams;
        }
    }
    EXPECT_GE(streams, 8);
}

}  // namespace
