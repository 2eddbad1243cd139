// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Push demultiplexer on real ffmpeg and GStreamer files: every "movi" list
// pushed in random-size pieces yields exactly the chunks riffdump finds there
// and, among them, exactly ffprobe's packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "support/corpus.h"

namespace {

using zvtest::CorpusChunk;
using zvtest::CorpusFile;
using zvtest::CorpusPacket;
using zvtest::corpusFiles;

struct Delivered {
    std::string id;
    uint64_t dataPos = 0;  // file position of the first byte; 0 for an empty chunk
    uint64_t length = 0;
    bool empty = false;    // the single empty call
    bool complete = false; // the last piece arrived
    uint64_t hash = 14695981039346656037ull;
};

uint64_t fnv(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Turns pieces back into chunks, from their positions in the file: a piece
// lies inside the current push, a continuing piece starts where the one before
// ended, and the flags run first, middle.., last.
struct FileRecorder {
    const uint8_t* pushData = nullptr;
    uint32_t pushLength = 0;
    uint64_t pushPos = 0;
    bool hashBytes = true;
    std::vector<Delivered> chunks;

    static void onData(const uint8_t* chunkId, const uint8_t* data, uint32_t length, uint32_t flags,
                       void* context) {
        static_cast<FileRecorder*>(context)->record(chunkId, data, length, flags);
    }

    void record(const uint8_t* chunkId, const uint8_t* data, uint32_t length, uint32_t flags) {
        const std::string id(reinterpret_cast<const char*>(chunkId), 4);
        const bool open = !chunks.empty() && !chunks.back().complete;
        if (data == nullptr) {
            ASSERT_FALSE(open) << "empty call inside " << chunks.back().id;
            ASSERT_EQ(length, 0u);
            ASSERT_EQ(flags, 3u);
            Delivered d;
            d.id = id;
            d.empty = d.complete = true;
            chunks.push_back(d);
            return;
        }
        ASSERT_GE(data, pushData);
        ASSERT_LE(length, pushLength - static_cast<uint32_t>(data - pushData)) << "piece runs past the push";
        const uint64_t pos = pushPos + static_cast<uint64_t>(data - pushData);
        if (flags & 1u) {
            ASSERT_FALSE(open) << id << " began inside " << chunks.back().id;
            Delivered d;
            d.id = id;
            d.dataPos = pos;
            chunks.push_back(d);
        } else {
            ASSERT_TRUE(open) << "a piece of " << id << " without its first piece";
            ASSERT_EQ(chunks.back().id, id);
            ASSERT_EQ(chunks.back().dataPos + chunks.back().length, pos) << "pieces of " << id << " not contiguous";
        }
        Delivered& d = chunks.back();
        d.length += length;
        if (hashBytes) d.hash = fnv(d.hash, data, length);
        d.complete = (flags & 2u) != 0;
    }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isStreamChunk(const std::string& id) {
    return isDigit(id[0]) && isDigit(id[1]) && (id.compare(2, 2, "dc") == 0 || id.compare(2, 2, "db") == 0 ||
                                                id.compare(2, 2, "wb") == 0);
}

// What the demultiplexer takes as a chunk; everything else is slid over.
bool isTaken(const std::string& id) {
    if (id.size() != 4) return false;
    if (isDigit(id[0]) && isDigit(id[1])) {
        const std::string t = id.substr(2);
        return t == "dc" || t == "db" || t == "wb" || t == "dd" || t == "xx";
    }
    return id == "JUNK" || id == "idx1" || (id[0] == 'i' && id[1] == 'x' && isDigit(id[2]) && isDigit(id[3]));
}

// Pushes [pos, pos + size) of the file, read in blocks, cut into pieces of
// random size (a few bytes up to 128 KiB).
void pushRange(ZVAviDemux* demux, const CorpusFile& f, uint64_t pos, uint64_t size, std::mt19937& gen,
               FileRecorder& rec) {
    static const uint64_t kBlock = 4u << 20;
    static const uint32_t kMax[] = {16, 600, 8192, 128 << 10};
    std::uniform_int_distribution<int> pickMax(0, 3);
    while (size != 0) {
        const std::vector<uint8_t> block = zvtest::corpusBytes(f, pos, size < kBlock ? size : kBlock);
        ASSERT_FALSE(block.empty()) << "cannot read at " << pos;
        size_t at = 0;
        while (at < block.size()) {
            std::uniform_int_distribution<uint32_t> piece(1, kMax[pickMax(gen)]);
            uint32_t n = piece(gen);
            if (n > block.size() - at) n = static_cast<uint32_t>(block.size() - at);
            rec.pushData = block.data() + at;
            rec.pushLength = n;
            rec.pushPos = pos + at;
            ASSERT_EQ(STATUS_OK, ZVAviPushDemuxMovi(demux, block.data() + at, n, &rec));
            if (testing::Test::HasFatalFailure()) return;
            at += n;
        }
        pos += block.size();
        size -= block.size();
    }
}

TEST(MoviDemuxCorpus, MoviListsYieldTheChunksAndFfprobesPackets) {
    ZV_REQUIRE_CORPUS();
    std::mt19937 gen(20261223);
    int files = 0;
    for (const CorpusFile& f : corpusFiles()) {
        SCOPED_TRACE(f.name);
        ZVAviDemux* demux = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(f.path.c_str(), &demux));
        ZVaviCore* core = ZVaviCoreFromHandle(demux);
        ASSERT_EQ(core->moviCount, f.movi.size());

        FileRecorder rec;
        // Over a gigabyte of payload: positions prove the bytes, hashing them is left out.
        rec.hashBytes = !f.has("big");
        ASSERT_EQ(STATUS_OK, ZVAviPushInitDemuxMovi(demux, &FileRecorder::onData, nullptr));
        for (uint32_t i = 0; i < core->moviCount; ++i) {
            SCOPED_TRACE("movi list " + std::to_string(i));
            uint64_t pos = 0;
            ASSERT_EQ(STATUS_OK, ZVAviPushGetMoviOffsetByIndex(demux, i, &pos));
            EXPECT_EQ(pos, core->moviLists[i].dataPos);
            EXPECT_EQ(pos, f.movi[i].pos + 12);
            uint64_t size = core->moviLists[i].dataSize;
            if (size > f.fileSize - pos) size = f.fileSize - pos;  // cut files, piped size 0xFFFFFFFF
            pushRange(demux, f, pos, size, gen, rec);
            if (HasFatalFailure()) break;
            // A list ends on a chunk boundary unless the file ends inside its last chunk.
            if (!f.movi[i].truncated) {
                EXPECT_EQ(core->demuxState, 0) << "list ends inside a chunk";
            }
        }
        ZVAviPushClose(demux);
        if (HasFatalFailure()) return;

        // Against riffdump: every chunk in the movi lists, in file order.
        std::vector<const CorpusChunk*> want;
        for (const CorpusChunk& c : f.chunks) {
            if (c.list) continue;  // a "rec " list header is slid over, its children taken
            EXPECT_TRUE(isTaken(c.idText)) << c.idText << " at " << c.pos << " is a chunk the demultiplexer "
                                           << "slides over; its payload bytes would enter the id window";
            want.push_back(&c);
        }
        ASSERT_EQ(rec.chunks.size(), want.size());
        size_t nonPackets = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            const CorpusChunk& c = *want[i];
            const Delivered& d = rec.chunks[i];
            SCOPED_TRACE(c.idText + " at " + std::to_string(c.pos));
            EXPECT_EQ(d.id, c.idText);
            if (c.size == 0) {
                EXPECT_TRUE(d.empty);
                continue;
            }
            EXPECT_EQ(d.dataPos, c.pos + 8);
            const uint64_t there = std::min<uint64_t>(c.size, f.fileSize - (c.pos + 8));
            EXPECT_EQ(d.length, there);
            EXPECT_EQ(d.complete, !c.truncated);
            if (!isStreamChunk(c.idText)) ++nonPackets;
        }

        // Against ffprobe: the non-empty stream chunks are its packets, with
        // their sizes and bytes.
        std::vector<const Delivered*> packets;
        for (const Delivered& d : rec.chunks) {
            if (!d.empty && isStreamChunk(d.id)) packets.push_back(&d);
        }
        // ffprobe reads files whose streams lie apart in timestamp order;
        // pushed bytes come in file order.
        std::vector<CorpusPacket> inFileOrder = f.packets;
        std::stable_sort(inFileOrder.begin(), inFileOrder.end(),
                         [](const CorpusPacket& a, const CorpusPacket& b) { return a.pos < b.pos; });
        ASSERT_EQ(packets.size(), inFileOrder.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            const CorpusPacket& p = inFileOrder[i];
            const Delivered& d = *packets[i];
            SCOPED_TRACE("packet " + std::to_string(i));
            EXPECT_EQ((d.id[0] - '0') * 10 + (d.id[1] - '0'), p.stream);
            EXPECT_EQ(d.dataPos, p.pos);
            EXPECT_EQ(d.length, p.size);
            if (rec.hashBytes) {
                const std::vector<uint8_t> bytes = zvtest::corpusBytes(f, p.pos, p.size);
                EXPECT_EQ(d.hash, fnv(14695981039346656037ull, bytes.data(), bytes.size()));
            }
        }
        if (f.has("avix")) {
            EXPECT_GT(nonPackets, 0u) << "OpenDML lists end in ix## chunks";
        }
        ++files;
    }
    EXPECT_GE(files, 10);
}

}  // namespace
