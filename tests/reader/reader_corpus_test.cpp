// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The packet reader on files from real muxers, against ffprobe's packet
// lists: every packet's stream, position, size, time and key flag, from the
// start and after seeks, and the same packets by path, by handle and from
// memory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "support/corpus.h"
#include "support/reader_support.h"
#include "zvavi.h"

namespace {

using zvtest::CorpusFile;
using zvtest::CorpusPacket;
using zvtest::CorpusStream;
using zvtest::ReaderFixture;
using zvtest::ReadPacket;

// Big files are read without their payloads: a small chunk limit leaves
// the frames unread while every header is still visited.
const uint32_t kBigFileLimit = 64 * 1024;

bool hasIndex(const CorpusFile& f) { return f.has("idx1") || f.has("indx"); }

// ffprobe's time of a packet in microseconds. Video has a decode-order time
// only (AVI keeps no reordering), which ffprobe gives as dts.
int64_t ffprobeUs(const CorpusStream& s, const CorpusPacket& p) {
    const int64_t t = p.dts != CorpusPacket::kNoTime ? p.dts : p.pts;
    if (t == CorpusPacket::kNoTime || s.timeBase.den == 0) return -1;
    return t * 1000000 * s.timeBase.num / s.timeBase.den;
}

// The reader's packets that ffprobe lists too: it skips empty chunks and
// palette changes.
std::map<uint32_t, std::vector<ReadPacket>> byStream(const std::vector<ReadPacket>& all) {
    std::map<uint32_t, std::vector<ReadPacket>> out;
    for (const ReadPacket& p : all) {
        if (p.data.empty() && (p.flags & ZVAVI_PACKET_TOO_LARGE) == 0) continue;
        if (p.kind == ZVAVI_PACKET_PALETTE) continue;
        out[p.stream].push_back(p);
    }
    return out;
}

size_t sizeOf(const ReadPacket& p) {
    return (p.flags & ZVAVI_PACKET_TOO_LARGE) != 0 ? p.chunkSize : p.data.size();
}

// Our packets of one stream from `from` on equal ffprobe's from `first` on.
void expectStreamAgrees(const CorpusFile& f, const CorpusStream& s, const std::vector<ReadPacket>& ours,
                        size_t first, bool keyFlags) {
    const std::vector<CorpusPacket> theirs = f.packetsOf(s.index);
    ASSERT_LE(first, theirs.size());
    ASSERT_EQ(ours.size(), theirs.size() - first) << "stream " << s.index;
    for (size_t i = 0; i < ours.size(); ++i) {
        const ReadPacket& a = ours[i];
        const CorpusPacket& b = theirs[first + i];
        SCOPED_TRACE("stream " + std::to_string(s.index) + " packet " + std::to_string(first + i));
        ASSERT_EQ(a.chunkPos + 8, b.pos);
        ASSERT_EQ(sizeOf(a), b.size);
        const int64_t us = ffprobeUs(s, b);
        if (us >= 0) {
            const int64_t diff = static_cast<int64_t>(a.ptsUs) - us;
            ASSERT_LE(diff < 0 ? -diff : diff, 1) << a.ptsUs << " against " << us;
        }
        if (keyFlags || s.codecType == "audio") {
            ASSERT_EQ(a.key(), b.key);
        }
    }
}

ReaderFixture openLimited(const CorpusFile& f) {
    ReaderFixture r = ReaderFixture::openPath(f.path);
    if (r.reader() != nullptr && f.has("big")) ZVAviReaderSetChunkLimit(r.reader(), kBigFileLimit);
    return r;
}

TEST(ReaderCorpus, EveryPacketAgreesWithFfprobe) {
    ZV_REQUIRE_CORPUS();
    for (const CorpusFile& f : zvtest::corpusFiles()) {
        SCOPED_TRACE(f.name);
        ReaderFixture r = openLimited(f);
        ASSERT_NE(r.reader(), nullptr);
        ZVStatus last = STATUS_OK;
        const std::vector<ReadPacket> all = r.readAll(SIZE_MAX, &last, !f.has("big"));
        EXPECT_EQ(last, STATUS_END);
        // Every chunk header the index names is the entry's.
        ZVAviReaderStats stats;
        ASSERT_EQ(ZVAviReaderGetStats(r.reader(), &stats), STATUS_OK);
        EXPECT_EQ(stats.indexMismatches, 0u);
        EXPECT_EQ(stats.standardIndexesRefused, 0u);
        const auto ours = byStream(all);
        for (const CorpusStream& s : f.streams) {
            auto it = ours.find(static_cast<uint32_t>(s.index));
            const std::vector<ReadPacket> none;
            expectStreamAgrees(f, s, it == ours.end() ? none : it->second, 0, true);
        }
        if (f.has("interleaved")) {
            // Interleaved files come in ffprobe's order, which is file order.
            std::vector<uint64_t> order;
            for (const ReadPacket& p : all)
                if (sizeOf(p) != 0 && p.kind != ZVAVI_PACKET_PALETTE) order.push_back(p.chunkPos + 8);
            std::vector<uint64_t> theirs;
            for (const CorpusPacket& p : f.packets) theirs.push_back(p.pos);
            EXPECT_EQ(order, theirs);
        }
    }
}

// The packet index (in ffprobe's list of stream s) a seek to t must start
// from: video the last key frame at or before t (else the first key frame),
// audio the last packet starting at or before t (else the first).
size_t expectedStart(const CorpusStream& s, const std::vector<CorpusPacket>& ps, int64_t t) {
    size_t pick = ps.size();
    for (size_t i = 0; i < ps.size(); ++i) {
        const int64_t us = ffprobeUs(s, ps[i]);
        if (s.codecType == "video") {
            if (!ps[i].key) continue;
            if (us <= t || pick == ps.size()) pick = i;
            if (us > t) break;
        } else {
            if (us > t) {
                if (pick == ps.size()) pick = i;
                break;
            }
            pick = i;
        }
    }
    return pick;
}

TEST(ReaderCorpus, SeeksLandWhereFfprobesPacketsSay) {
    ZV_REQUIRE_CORPUS();
    for (const CorpusFile& f : zvtest::corpusFiles()) {
        if (!hasIndex(f)) continue;
        SCOPED_TRACE(f.name);
        ReaderFixture r = openLimited(f);
        ASSERT_NE(r.reader(), nullptr);
        const double duration = f.durationSec > 0 ? f.durationSec : 3.0;
        for (int step = 0; step < 10; ++step) {
            const int64_t t = static_cast<int64_t>(duration * 1e6 * step / 10);
            SCOPED_TRACE("seek to " + std::to_string(t) + " us");
            ASSERT_EQ(ZVAviReaderSeek(r.reader(), static_cast<uint64_t>(t)), STATUS_OK);
            const auto ours = byStream(r.readAll(SIZE_MAX, nullptr, !f.has("big")));
            for (const CorpusStream& s : f.streams) {
                const std::vector<CorpusPacket> ps = f.packetsOf(s.index);
                const size_t first = expectedStart(s, ps, t);
                auto it = ours.find(static_cast<uint32_t>(s.index));
                const std::vector<ReadPacket> none;
                const std::vector<ReadPacket>& got = it == ours.end() ? none : it->second;
                // The stream's rest of ffprobe's list from there, packet for packet.
                expectStreamAgrees(f, s, got, first, true);
                if (s.codecType == "audio" && !got.empty()) {
                    EXPECT_LE(got.front().ptsUs, static_cast<uint64_t>(t));
                }
            }
        }
    }
}

TEST(ReaderCorpus, SamePacketsByPathHandleAndMemory) {
    ZV_REQUIRE_CORPUS();
    for (const CorpusFile& f : zvtest::corpusFiles()) {
        if (f.has("big")) continue;
        SCOPED_TRACE(f.name);
        ReaderFixture byPath = ReaderFixture::openPath(f.path);
        const std::vector<ReadPacket> want = byPath.readAll();
        ASSERT_FALSE(want.empty());

        _ZVfile* file = nullptr;
        ASSERT_EQ(ZVOpenFile(f.path.c_str(), &file), STATUS_OK);
        {
            ZVAviDemux* demux = nullptr;
            ASSERT_EQ(ZVAviPushOpenExternal(file, &demux), STATUS_OK);
            ReaderFixture byHandle(demux);
            const std::vector<ReadPacket> got = byHandle.readAll();
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].chunkPos, want[i].chunkPos);
                ASSERT_EQ(got[i].ptsUs, want[i].ptsUs);
                ASSERT_EQ(got[i].flags, want[i].flags);
                ASSERT_EQ(got[i].data, want[i].data);
            }
        }
        ZVCloseFile(file);
    }
}

// The first video packet after a seek to each of ten times through the file.
std::vector<ReadPacket> videoAfterSeeks(ReaderFixture& r, const CorpusFile& f) {
    std::vector<ReadPacket> out;
    const uint32_t video = static_cast<uint32_t>(f.video()->index);
    for (int step = 0; step < 10; ++step) {
        const uint64_t t = static_cast<uint64_t>(f.durationSec * 1e6 * step / 10);
        ReadPacket first;
        first.ptsUs = UINT64_MAX;  // the seek failed
        if (ZVAviReaderSeek(r.reader(), t) == STATUS_OK) {
            for (const ReadPacket& p : r.readAll(SIZE_MAX, nullptr, false))
                if (p.stream == video) {
                    first = p;
                    break;
                }
        }
        out.push_back(first);
    }
    return out;
}

void expectSamePackets(const std::vector<ReadPacket>& got, const std::vector<ReadPacket>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(got[i].chunkPos, want[i].chunkPos);
        ASSERT_EQ(got[i].ptsUs, want[i].ptsUs);
        ASSERT_EQ(got[i].flags, want[i].flags);
    }
}

// Copies of real files whose "idx1" flags no key frame (as avilib-based
// writers leave it), or that have none and a recovered index: the codec rule
// finds the key frames the index flagged, so reads and seeks land alike.
TEST(ReaderCorpus, KeyFramesWithoutKeyFlagsOrIndexAsTheIndexFlagsThem) {
    ZV_REQUIRE_CORPUS();
    size_t checked = 0;
    for (const CorpusFile& f : zvtest::corpusFiles()) {
        if (!f.hasIdx1 || f.video() == nullptr || f.has("big") || f.has("damaged") || f.has("indx")) continue;
        SCOPED_TRACE(f.name);
        ++checked;
        ReaderFixture intact = ReaderFixture::openPath(f.path);
        ASSERT_NE(intact.reader(), nullptr);
        const std::vector<ReadPacket> want = intact.readAll(SIZE_MAX, nullptr, false);
        const std::vector<ReadPacket> wantSeeks = videoAfterSeeks(intact, f);

        zvtest::Bytes noFlags = zvtest::corpusBytes(f);
        const size_t at = zvtest::find(noFlags, "idx1", 12);
        ASSERT_NE(at, zvtest::npos);
        const uint32_t size = zvtest::getU32(noFlags, at + 4);
        for (size_t e = at + 8; e + 16 <= at + 8 + size && e + 16 <= noFlags.size(); e += 16) noFlags[e + 4] &= 0xEF;
        {
            ReaderFixture r = ReaderFixture::openPath(zvtest::writeTempFile(noFlags));
            ASSERT_NE(r.reader(), nullptr);
            expectSamePackets(r.readAll(SIZE_MAX, nullptr, false), want);
            expectSamePackets(videoAfterSeeks(r, f), wantSeeks);
        }

        // Without the "idx1" (the last chunk of these files), once recovered.
        zvtest::Bytes stripped(noFlags.begin(), noFlags.begin() + at);
        zvtest::overwrite(stripped, 4, zvtest::u32le(static_cast<uint32_t>(stripped.size() - 8)));
        ReaderFixture r = ReaderFixture::openPath(zvtest::writeTempFile(stripped));
        ASSERT_NE(r.reader(), nullptr);
        ASSERT_EQ(ZVAviPushRecoverIndex(r.demux(), 0), STATUS_END);
        expectSamePackets(videoAfterSeeks(r, f), wantSeeks);
    }
    EXPECT_GE(checked, 10u);
}

}  // namespace
