// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The OpenDML readers on files from ffmpeg and GStreamer: the super indexes
// the walk keeps and the standard indexes they point to agree with the
// muxers' chunks as riffdump and ffprobe list them.
#include <gtest/gtest.h>

#include <vector>

#include "ZVaviCore.h"
#include "ZVaviINDX.h"
#include "support/corpus.h"
#include "zvavi.h"

using zvtest::CorpusFile;
using zvtest::CorpusPacket;
using zvtest::CorpusRecord;

namespace {

// One converted entry of an ix## chunk: the file position of the chunk header, the size with the
// key-frame bit taken out, and 1 or 0 for key frame.
struct StdEntry {
    uint64_t header;
    uint32_t size;
    uint8_t keyFrame;
};

// Flattens the two index levels into one list. Each super entry's offset is the position of an
// ix## chunk header, so it goes straight into Init, and the standard entries follow in file order.
std::vector<StdEntry> standardEntries(ZVaviCore* core, ZVaviINDX* super) {
    std::vector<StdEntry> out;
    // One reader serves all the ix## chunks, since Init retargets it. Load 0 makes it read entries
    // from the file without building a table.
    ZVaviINDX* ix = new ZVaviINDX();
    uint32_t total = 0;
    super->TotalEntries(&total);
    for (uint32_t i = 0; i < total; ++i) {
        uint64_t offset, offset2;
        uint32_t size, duration;
        uint8_t key;
        EXPECT_EQ(STATUS_OK, super->GetEntry(i, &offset, &offset2, &size, &key, &duration));
        EXPECT_EQ(STATUS_OK, ix->Init(core->parseStream, offset, 0));
        uint32_t kind = 0, n = 0;
        ix->IndexType(&kind);
        EXPECT_EQ(ZVaviINDX::kStandardIndex, kind);
        ix->TotalEntries(&n);
        for (uint32_t j = 0; j < n; ++j) {
            StdEntry e{};
            EXPECT_EQ(STATUS_OK, ix->GetEntry(j, &e.header, &offset2, &e.size, &e.keyFrame, &duration));
            out.push_back(e);
        }
    }
    ix->Release();
    return out;
}

}  // namespace

TEST(OdmlIndexCorpus, ReadersPointAtTheMuxersChunks) {
    ZV_REQUIRE_CORPUS_TAG("indx");
    for (const CorpusFile* f : zvtest::corpusFilesWith("indx")) {
        SCOPED_TRACE(f->name);
        ZVAviDemux* handle = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(f->path.c_str(), &handle));
        ZVaviCore* core = ZVaviCoreFromHandle(handle);
        EXPECT_EQ(0u, core->useIdx1);
        const std::vector<const CorpusRecord*> indx = f->recordsOf("indx");
        const std::vector<const CorpusRecord*> superEntries = f->recordsOf("indx_entry");
        // An assertion, since the loop below indexes odmlIndex by the corpus row.
        ASSERT_EQ(indx.size(), core->odmlIndexCount);
        // Runs on across the streams, because the corpus lists the super entries of the whole file
        // in one sequence. If the first index has 3 entries, the second one's begin at row 3.
        size_t superRow = 0;
        for (size_t i = 0; i < indx.size(); ++i) {
            const int stream = static_cast<int>(indx[i]->num("stream"));
            SCOPED_TRACE("stream " + std::to_string(stream));
            ZVaviINDX* super = core->odmlIndex[i];
            EXPECT_EQ(indx[i]->num("pos"), super->chunkPos);
            uint32_t kind = 0, type = 0, total = 0;
            super->IndexType(&kind);
            super->IndexedDataType(&type);
            super->TotalEntries(&total);
            EXPECT_EQ(ZVaviINDX::kSuperIndex, kind);
            // The stream's two digits come first, so "01wb" leaves "wb", the mark of audio.
            const bool audio = indx[i]->str("chunk_id").substr(2) == "wb";
            EXPECT_EQ(audio ? ZVaviINDX::kDataAudio : ZVaviINDX::kDataOther, type);
            ASSERT_EQ(indx[i]->num("entries"), total);
            for (uint32_t k = 0; k < total; ++k, ++superRow) {
                ASSERT_LT(superRow, superEntries.size());
                const CorpusRecord& row = *superEntries[superRow];
                uint64_t offset, offset2;
                uint32_t size, duration;
                uint8_t key;
                ASSERT_EQ(STATUS_OK, super->GetEntry(k, &offset, &offset2, &size, &key, &duration));
                EXPECT_EQ(row.num("offset"), offset);
                EXPECT_EQ(row.num("size"), size);
                EXPECT_EQ(row.num("duration"), duration);
            }

            // ffprobe lists the non-empty chunks only.
            std::vector<StdEntry> entries;
            // Empty chunks are dropped before the lists are paired by position; a single one left
            // in would shift every later comparison.
            for (const StdEntry& e : standardEntries(core, super))
                if (e.size != 0) entries.push_back(e);
            const std::vector<CorpusPacket> packets = f->packetsOf(stream);
            ASSERT_EQ(packets.size(), entries.size());
            for (size_t j = 0; j < entries.size(); ++j) {
                // The reader gives the position of the chunk header, ffprobe that of the data. The
                // id and the size field lie between them, 4 bytes each, so a header at 0x200
                // matches a packet at 0x208.
                EXPECT_EQ(packets[j].pos, entries[j].header + 8) << "packet " << j;
                EXPECT_EQ(packets[j].size, entries[j].size) << "packet " << j;
                // avimux sets bit 31 on its audio entries, as its idx1 leaves
                // audio without the key-frame flag; ffprobe keys every audio
                // packet.
                if (!audio || f->muxer != "gstreamer") {
                    EXPECT_EQ(packets[j].key ? 1u : 0u, entries[j].keyFrame) << "packet " << j;
                }
            }
        }
        EXPECT_EQ(STATUS_OK, ZVAviPushClose(handle));
    }
}
