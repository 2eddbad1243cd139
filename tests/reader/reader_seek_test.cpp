// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Reader seeks through the seek rows, on files long enough that every
// stream's rows are thinned: each seek lands where a search of the whole
// stream from its start lands, as the packets read from the start say.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "index/seek_rows.h"
#include "support/avi_builder.h"
#include "support/reader_support.h"
#include "zvavi.h"

namespace {

using namespace zvtest;

struct Opened : OpenedBytes {
    using OpenedBytes::OpenedBytes;
    ZVaviCore* core() const { return ZVaviCoreFromHandle(fixture->demux()); }
};

// Where a seek to t should start a stream, from all of its packets in
// order: video at the last key frame at or before t (else the first after);
// audio at the last chunk starting at or before t (its first when t lies
// before it, none when t lies past its end). Null: the stream gives none.
const ReadPacket* expectedStart(const std::vector<ReadPacket>& ps, uint64_t t, bool video) {
    const ReadPacket* found = nullptr;
    for (const ReadPacket& p : ps) {
        if (video && !p.key()) continue;
        if (p.ptsUs > t) return found != nullptr ? found : &p;
        found = &p;
    }
    if (!video && found != nullptr && found->ptsUs + found->durationUs <= t) return nullptr;
    return found;
}

std::vector<ReadPacket> ofStream(const std::vector<ReadPacket>& ps, uint32_t stream) {
    std::vector<ReadPacket> out;
    for (const ReadPacket& p : ps)
        if (p.stream == stream) out.push_back(p);
    return out;
}

// The first packet of each stream after a seek to t (read until both came
// or the file ended).
std::vector<ReadPacket> firstAfterSeek(ZVAviReader* r, uint64_t t, ZVStatus* status) {
    std::vector<ReadPacket> first(2);
    std::vector<bool> seen(2, false);
    *status = ZVAviReaderSeek(r, t);
    if (*status != STATUS_OK) return first;
    ZVAviPacket p;
    while ((!seen[0] || !seen[1]) && ZVAviReaderRead(r, &p) == STATUS_OK) {
        if (p.stream < 2 && !seen[p.stream]) {
            first[p.stream] = toValue(p, false);
            seen[p.stream] = true;
        }
    }
    for (size_t s = 0; s < 2; ++s)
        if (!seen[s]) first[s].chunkPos = 0;
    return first;
}

std::vector<uint64_t> seekTimes(uint64_t durationUs) {
    std::vector<uint64_t> t = {0, 1, 39999, 40000, 280000, durationUs - 1, durationUs, durationUs + 5000000};
    uint32_t x = 12345;
    for (int i = 0; i < 40; ++i) {
        x = x * 1103515245u + 12345u;
        t.push_back(static_cast<uint64_t>(x >> 8) % durationUs);
    }
    return t;
}

AviRecipe audioBeforeVideo(AviRecipe recipe) {
    std::vector<MoviChunk> audio, video;
    for (const MoviChunk& c : recipe.chunks) (c.id == "01wb" ? audio : video).push_back(c);
    recipe.chunks = audio;
    recipe.chunks.insert(recipe.chunks.end(), video.begin(), video.end());
    return recipe;
}

// MPEG-4 Part 2 video whose VOP types say what the index flags, and an
// "idx1" that flags nothing: key frames by the codec.
AviRecipe flaglessMpeg4(AviRecipe r) {
    VideoFormat f;
    f.compression = "XVID";
    StreamHeader h = videoHeader(static_cast<uint32_t>(r.chunks.size() / 2));
    h.fccHandler = "XVID";
    r.streams[0] = {strh(h), strfVideo(f), {}};
    for (MoviChunk& c : r.chunks) {
        if (c.id != "00dc") continue;
        c.payload = {0, 0, 1, 0xB6, static_cast<uint8_t>((c.idx1Flags & kIdx1KeyFrame) != 0 ? 0x10 : 0x50), 0};
        c.idx1Flags = 0;
    }
    return r;
}

// MP3 as ffmpeg writes it (VBR: dwScale 1152 over the sample rate,
// nBlockAlign 1152), a chunk of two frames now and then.
AviRecipe withVbrAudio(AviRecipe r) {
    StreamHeader a = audioHeader(static_cast<uint32_t>(r.chunks.size() / 2), 44100, 1152);
    a.scale = 1152;
    a.rate = 44100;
    AudioFormat f;
    f.formatTag = 0x55;
    f.avgBytesPerSec = 16000;
    f.blockAlign = 1152;
    r.streams[1] = {strh(a), strfAudio(f), {}};
    size_t n = 0;
    for (MoviChunk& c : r.chunks)
        if (c.id == "01wb") c.payload = pattern(n++ % 5 == 0 ? 2304 : 418);
    return r;
}

// The "idx1" entries of two video frames swapped: the offsets stop rising
// there, and the build's pass counts on by its second loop.
Bytes withFramesSwapped(const AviRecipe& recipe, size_t entry) {
    const AviLayout l = build(recipe);
    Bytes b = l.bytes;
    for (size_t i = 0; i < 16; ++i) std::swap(b[l.idx1DataPos + entry * 16 + i], b[l.idx1DataPos + (entry + 2) * 16 + i]);
    return b;
}

TEST(ReaderSeekRows, EverySeekLandsWhereTheWholeStreamsSearchLands) {
    const int frames = 3000;
    // Video 25 fps, PCM chunks of 40 ms.
    const AviRecipe plain = videoAudio(frames, 7, 20, 7056);
    struct Row {
        const char* name;
        Bytes file;
        bool pushSeekFirst;  // the seek table exists before the reader asks for its rows
    };
    const Row rows[] = {
        {"interleaved", build(plain).bytes, false},
        {"interleaved, push seek first", build(plain).bytes, true},
        {"audio before video", build(audioBeforeVideo(plain)).bytes, false},
        {"OpenDML", build(openDmlFile(1000, 3, 7, 20, 7056)).bytes, false},
        {"idx1 without key flags", build(flaglessMpeg4(plain)).bytes, false},
        {"VBR audio", build(withVbrAudio(plain)).bytes, false},
        {"offsets that stop rising", withFramesSwapped(withVbrAudio(plain), 2400), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes& file = row.file;
        Opened all(file);
        const std::vector<ReadPacket> ps = all.fixture->readAll(SIZE_MAX, nullptr, false);
        ASSERT_EQ(ps.size(), 2u * frames);
        const std::vector<ReadPacket> video = ofStream(ps, 0), audio = ofStream(ps, 1);

        Opened o(file);
        if (row.pushSeekFirst) {
            uint64_t pos = 0, at = 0, af = 0, vf = 0;
            ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(o.fixture->demux(), 1000000, &pos, &at, &af, &vf));
        }
        for (uint64_t t : seekTimes(frames * 40000ull)) {
            SCOPED_TRACE(t);
            ZVStatus st = STATUS_ERROR;
            const std::vector<ReadPacket> got = firstAfterSeek(o.fixture->reader(), t, &st);
            ASSERT_EQ(STATUS_OK, st);
            const ReadPacket* v = expectedStart(video, t, true);
            const ReadPacket* a = expectedStart(audio, t, false);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->chunkPos, got[0].chunkPos);
            EXPECT_EQ(v->ptsUs, got[0].ptsUs);
            EXPECT_EQ(v->number, got[0].number);
            EXPECT_EQ(a != nullptr ? a->chunkPos : 0u, got[1].chunkPos);
            if (a != nullptr) {
                EXPECT_EQ(a->ptsUs, got[1].ptsUs);
                EXPECT_EQ(a->number, got[1].number);
            }
        }
        // The seeks went through thinned rows, not a search from the start.
        const ZVSeekRows* seekRows = o.core()->seekRows;
        ASSERT_NE(seekRows, nullptr);
        EXPECT_TRUE(seekRows->built());
        EXPECT_GT(seekRows->rowCount(1), 100u);
        EXPECT_LT(seekRows->rowCount(1), static_cast<uint32_t>(frames));
    }
}

// Without an index, once recovered: every stream from the recovered key
// frame at or before the time, its counts from the recovery's rows.
TEST(ReaderSeekRows, AfterARecoveryFromTheKeyFrameWithEveryStreamsCounts) {
    const int frames = 3000;
    const AviRecipe indexed = flaglessMpeg4(videoAudio(frames, 7, 20, 7056));
    AviRecipe bare = indexed;
    bare.idx1 = Idx1Mode::None;
    const Bytes file = build(bare).bytes;
    Opened all(file);
    const std::vector<ReadPacket> ps = all.fixture->readAll(SIZE_MAX, nullptr, false);
    ASSERT_EQ(ps.size(), 2u * frames);
    const std::vector<ReadPacket> video = ofStream(ps, 0);

    Opened o(file);
    for (uint64_t budget : {uint64_t{200000}, uint64_t{0}}) {
        SCOPED_TRACE(budget);
        // Part of the file, then all of it.
        const ZVStatus rs = ZVAviPushRecoverIndex(o.fixture->demux(), budget);
        ASSERT_TRUE(rs == STATUS_OK || rs == STATUS_END);
        const ZVaviCore& c = *o.core();
        ASSERT_GT(c.iframeCount, 0);
        const uint64_t lastFound = c.iframeTable[c.iframeCount - 1].position;
        for (uint64_t t : seekTimes(frames * 40000ull)) {
            SCOPED_TRACE(t);
            ZVStatus st = STATUS_ERROR;
            const std::vector<ReadPacket> got = firstAfterSeek(o.fixture->reader(), t, &st);
            ASSERT_EQ(STATUS_OK, st);
            // The key frame a full search would take, among those found so far.
            const ReadPacket* v = nullptr;
            for (const ReadPacket& p : video) {
                if (!p.key() || p.chunkPos > lastFound) continue;
                if (p.ptsUs > t && v != nullptr) break;
                v = &p;
                if (p.ptsUs > t) break;
            }
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->chunkPos, got[0].chunkPos);
            EXPECT_EQ(v->ptsUs, got[0].ptsUs);
            EXPECT_EQ(v->number, got[0].number);
            // Audio from the first chunk after the key frame, with its count.
            const ReadPacket* a = nullptr;
            for (const ReadPacket& p : ps)
                if (p.stream == 1 && p.chunkPos > v->chunkPos) {
                    a = &p;
                    break;
                }
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->chunkPos, got[1].chunkPos);
            EXPECT_EQ(a->ptsUs, got[1].ptsUs);
            EXPECT_EQ(a->number, got[1].number);
        }
    }
    ASSERT_NE(o.core()->seekRows, nullptr);
    EXPECT_GT(o.core()->seekRows->rowCount(0), 100u);
    EXPECT_LT(o.core()->seekRows->rowCount(0), static_cast<uint32_t>(frames));
}

// Key frames further apart than the rows' first spacing, in a file long
// enough to thin every column several times, with and without an index:
// the rows stay even over the whole file (a seek anywhere reads a similar
// stretch), instead of thinning the early ones again at every halving.
TEST(ReaderSeekRows, ThinnedRowsStayEven) {
    const int frames = 120000;
    const AviRecipe indexed = videoAudio(frames, 25, 4, 1);
    AviRecipe bare = indexed;
    bare.idx1 = Idx1Mode::None;
    const AviRecipe* const cases[] = {&indexed, &bare};
    for (const AviRecipe* r : cases) {
        SCOPED_TRACE(r == &indexed ? "idx1" : "recovered");
        Opened o(build(*r).bytes);
        if (r == &bare) {
            ASSERT_EQ(STATUS_END, ZVAviPushRecoverIndex(o.fixture->demux(), 0));
        }
        ASSERT_EQ(STATUS_OK, ZVAviReaderSeek(o.fixture->reader(), 1000000));
        const ZVSeekRows* rows = o.core()->seekRows;
        ASSERT_NE(rows, nullptr);
        for (uint32_t slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE(slot);
            const uint32_t n = rows->rowCount(slot);
            ASSERT_GT(n, 500u);
            uint64_t least = UINT64_MAX, most = 0;
            for (uint32_t k = 1; k < n; ++k) {
                const uint64_t gap = rows->row(slot, static_cast<int32_t>(k)).before.chunks -
                                     rows->row(slot, static_cast<int32_t>(k - 1)).before.chunks;
                least = gap < least ? gap : least;
                most = gap > most ? gap : most;
            }
            EXPECT_LE(most, 2 * least);
        }
    }
}

}  // namespace
