// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The corpus facts against the files themselves, read through ZVfileStream
// (so on the cross targets too), and against what each file was made for.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ZVfileStream.h"
#include "support/corpus.h"

namespace {

using zvtest::CorpusChunk;
using zvtest::CorpusFile;
using zvtest::CorpusPacket;
using zvtest::corpusFourcc;

// The deleter is part of the Stream type, so each stream a test opens is deleted when its pointer
// leaves scope, including when an ASSERT returns early.
struct StreamDeleter {
    void operator()(ZVfileStream* s) const { delete s; }
};
using Stream = std::unique_ptr<ZVfileStream, StreamDeleter>;

// ADD_FAILURE records the failure without ending the test, and the empty pointer tells the caller
// to go on to the next file. Callers must test the result before they use it.
Stream openStream(const CorpusFile& f) {
    Stream s(new ZVfileStream());
    if (!s || s->Open(f.path.c_str(), 4096, 2) != STATUS_OK) {
        ADD_FAILURE() << "cannot open " << f.path;
        return Stream();
    }
    return s;
}

struct Header {
    uint32_t id = 0;
    uint32_t size = 0;
};

// On success the stream is left at pos + 8, just behind the header, and callers rely on that to
// read a list type or index fields without another Seek. A short read of either word gives false,
// and then the header must not be used.
bool readHeader(ZVfileStream& s, uint64_t pos, Header* h) {
    s.Seek(pos);
    return s.ReadUInt32LE(&h->id) == 4 && s.ReadUInt32LE(&h->size) == 4;
}

// Takes the lowest byte first, which undoes the little-endian read: 0x63643030 gives 0x30, 0x30,
// 0x64, 0x63, the text "00dc".
std::string fourccText(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The two digits that start a stream chunk id, or -1.
int streamOf(uint32_t id) {
    // The first character sits in the lowest byte. "01wb" gives a = 0 and b = 1, so stream 1,
    // while "LIST" gives a = 28 and is turned down by the range check below.
    const int a = static_cast<int>(id & 0xFF) - '0';
    const int b = static_cast<int>((id >> 8) & 0xFF) - '0';
    if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
    return a * 10 + b;
}

// The first character goes into the lowest byte, the same value ReadUInt32LE yields for those four
// bytes in a file, so the tests below can compare the two directly. A code may also be a small
// number padded with zero bytes, as in the third and fourth cases.
TEST(CorpusFacts, FourccWordsPackLikeTheLibrary) {
    EXPECT_EQ(corpusFourcc("RIFF"), 0x46464952u);
    EXPECT_EQ(corpusFourcc("AVI[32]"), 0x20495641u);
    EXPECT_EQ(corpusFourcc("U[0][0][0]"), 0x55u);
    EXPECT_EQ(corpusFourcc("[1][0][0][0]"), 1u);
    EXPECT_EQ(corpusFourcc("00dc"), 0x63643030u);
}

// ffprobe's packet pos is the chunk data: the 8 bytes before it are a chunk
// header of the packet's stream whose size is the packet's (a cut last chunk
// promises more than ffprobe could read).
TEST(CorpusFacts, PacketsPointAtChunkData) {
    ZV_REQUIRE_CORPUS();
    for (const CorpusFile& f : zvtest::corpusFiles()) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(f.packets.empty());
        Stream s = openStream(f);
        if (!s) continue;
        for (const CorpusPacket& p : f.packets) {
            SCOPED_TRACE("packet at " + std::to_string(p.pos));
            Header h;
            // The header is read at p.pos - 8 as an unsigned position, so a smaller value would
            // wrap round to a huge one.
            ASSERT_GE(p.pos, 8u);
            ASSERT_TRUE(readHeader(*s, p.pos - 8, &h));
            EXPECT_EQ(streamOf(h.id), p.stream) << fourccText(h.id);
            // Only a packet that ends exactly at the end of a file tagged "truncated" may differ
            // from its header. If the header promises 1000 bytes and 400 are left, the packet has
            // 400 and the check is 1000 > 400. Earlier packets of the same file must still match
            // exactly.
            const bool cut = f.has("truncated") && p.pos + p.size == f.fileSize;
            if (cut) {
                EXPECT_GT(h.size, p.size);
            } else {
                EXPECT_EQ(h.size, p.size);
            }
            const std::string type = fourccText(h.id).substr(2);
            // at() throws for a stream number outside the list, and a negative number becomes a
            // huge index that throws as well.
            const std::string& codecType = f.streams.at(static_cast<size_t>(p.stream)).codecType;
            if (codecType == "video") {
                EXPECT_TRUE(type == "dc" || type == "db") << type;
            } else {
                EXPECT_EQ(type, "wb");
            }
        }
    }
}

// The movi chunk list is what is in the file; ffprobe gives a packet for
// every non-empty stream chunk and for nothing else (it skips zero-size ones).
TEST(CorpusFacts, ChunksAreInTheFileAndPacketsAreTheNonEmptyOnes) {
    ZV_REQUIRE_CORPUS();
    for (const CorpusFile& f : zvtest::corpusFiles()) {
        SCOPED_TRACE(f.name);
        Stream s = openStream(f);
        if (!s) continue;
        std::set<uint64_t> packetData;
        // These are positions of chunk data, so they are 8 higher than the chunk positions they
        // are compared with below.
        for (const CorpusPacket& p : f.packets) packetData.insert(p.pos);
        ASSERT_FALSE(f.movi.empty());
        for (const CorpusChunk& c : f.chunks) {
            SCOPED_TRACE(c.idText + " at " + std::to_string(c.pos));
            Header h;
            ASSERT_TRUE(readHeader(*s, c.pos, &h));
            // For a list, c.id holds the list type and not "LIST", so it is compared with the word
            // behind the header, where readHeader left the stream.
            if (c.list) {
                EXPECT_EQ(h.id, corpusFourcc("LIST"));
                uint32_t type = 0;
                ASSERT_EQ(s->ReadUInt32LE(&type), 4u);
                EXPECT_EQ(type, c.id);
                continue;
            }
            EXPECT_EQ(h.id, c.id);
            EXPECT_EQ(h.size, c.size);
            const bool streamChunk = streamOf(c.id) >= 0;
            // The equality works both ways: a stream chunk with data must have a packet, and an
            // empty "00dc" or a chunk without a stream number must have none.
            EXPECT_EQ(packetData.count(c.pos + 8) == 1, streamChunk && c.size > 0);
        }
        for (const zvtest::CorpusMovi& m : f.movi) {
            Header h;
            ASSERT_TRUE(readHeader(*s, m.pos, &h));
            uint32_t type = 0;
            ASSERT_EQ(s->ReadUInt32LE(&type), 4u);
            EXPECT_EQ(h.id, corpusFourcc("LIST"));
            EXPECT_EQ(type, corpusFourcc("movi"));
            EXPECT_EQ(h.size, m.size);
        }
    }
}

// Every idx1 entry names a chunk of the list, counted from the file start
// (GStreamer) or from the first "movi" FourCC (ffmpeg).
TEST(CorpusFacts, Idx1EntriesPointAtChunkHeaders) {
    ZV_REQUIRE_CORPUS();
    // Counts the files that got through the loop, so the test cannot pass when no file has an
    // index.
    int checked = 0;
    for (const CorpusFile& f : zvtest::corpusFiles()) {
        if (!f.hasIdx1) continue;
        SCOPED_TRACE(f.name);
        Stream s = openStream(f);
        if (!s) continue;
        Header h;
        ASSERT_TRUE(readHeader(*s, f.idx1Pos, &h));
        EXPECT_EQ(h.id, corpusFourcc("idx1"));
        EXPECT_EQ(h.size, f.idx1Size);
        EXPECT_EQ(f.idx1Entries, f.idx1Size / 16);
        // Position and id are kept as a pair, so an entry that lands on a real chunk but names
        // another id still fails.
        std::set<std::pair<uint64_t, uint32_t>> chunks;
        for (const CorpusChunk& c : f.chunks) chunks.insert({c.pos, c.id});
        // movi pos is that of the LIST header, and the "movi" FourCC lies 8 bytes on. With the
        // list at 2000 the base is 2008 and the first chunk is at 2012, so its relative offset is
        // 4.
        const uint64_t base = f.idx1Absolute ? 0 : f.movi.at(0).pos + 8;
        for (uint32_t i = 0; i < f.idx1Entries; ++i) {
            uint32_t id = 0, flags = 0, offset = 0, size = 0;
            // Skips the 8-byte chunk header, then 16 bytes per entry: entry 2 starts at idx1Pos +
            // 40. The ull suffix keeps the product in 64 bits.
            s->Seek(f.idx1Pos + 8 + 16ull * i);
            ASSERT_EQ(s->ReadUInt32LE(&id), 4u);
            ASSERT_EQ(s->ReadUInt32LE(&flags), 4u);
            ASSERT_EQ(s->ReadUInt32LE(&offset), 4u);
            ASSERT_EQ(s->ReadUInt32LE(&size), 4u);
            EXPECT_EQ(chunks.count({base + offset, id}), 1u) << "entry " << i << " " << fourccText(id);
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// "ix##" chunks: their header is where the facts say, with the base offset
// the facts give, and their first entry (base + offset) is chunk data.
TEST(CorpusFacts, OpenDmlStandardIndexesAreWhereTheFactsSay) {
    ZV_REQUIRE_CORPUS_TAG("avix");
    for (const CorpusFile* f : zvtest::corpusFilesWith("odml")) {
        SCOPED_TRACE(f->name);
        Stream s = openStream(*f);
        if (!s) continue;
        std::set<uint64_t> chunkData;
        // The offsets in these indexes lead to the chunk data, not to the chunk header as in idx1,
        // hence the 8 added here.
        for (const CorpusChunk& c : f->chunks) chunkData.insert(c.pos + 8);
        // Starts at 1 because the first movi list belongs to the opening RIFF form. The 12 bytes
        // before each later list are "RIFF", a size and the form type.
        for (size_t i = 1; i < f->movi.size(); ++i) {
            // Each further movi list opens its RIFF AVIX form.
            const std::vector<uint8_t> form = zvtest::corpusBytes(*f, f->movi[i].pos - 12, 12);
            // Must stop the test on a short read, since the iterators below reach to begin + 8.
            ASSERT_EQ(form.size(), 12u);
            EXPECT_EQ(std::string(form.begin(), form.begin() + 4), "RIFF");
            EXPECT_EQ(std::string(form.begin() + 8, form.end()), "AVIX");
        }
        const std::vector<const zvtest::CorpusRecord*> ix = f->recordsOf("ix");
        // Two movi lists call for at least 3 index chunks, three lists for at least 5.
        EXPECT_GE(ix.size(), 2u * f->movi.size() - 1);
        EXPECT_GE(f->movi.size(), 2u);
        for (const zvtest::CorpusRecord* r : ix) {
            Header h;
            ASSERT_TRUE(readHeader(*s, r->num("pos"), &h));
            EXPECT_EQ(fourccText(h.id).substr(0, 2), "ix");
            // The fields are read in file order straight after the chunk header, so their order
            // and widths must stay as they are.
            uint16_t longsPerEntry = 0;
            uint8_t subType = 0, indexType = 0;
            uint32_t inUse = 0, chunkId = 0, offset = 0;
            uint64_t base = 0;
            ASSERT_EQ(s->ReadUInt16LE(&longsPerEntry), 2u);
            ASSERT_EQ(s->ReadUInt8(&subType), 1u);
            ASSERT_EQ(s->ReadUInt8(&indexType), 1u);
            ASSERT_EQ(s->ReadUInt32LE(&inUse), 4u);
            ASSERT_EQ(s->ReadUInt32LE(&chunkId), 4u);
            ASSERT_EQ(s->ReadUInt64LE(&base), 8u);
            EXPECT_EQ(longsPerEntry, 2u);
            EXPECT_EQ(indexType, 1u);
            EXPECT_EQ(inUse, r->num("entries"));
            EXPECT_EQ(chunkId, corpusFourcc(r->str("chunk_id")));
            EXPECT_EQ(base, r->num("base"));
            // The fields read so far take 2 + 1 + 1 + 4 + 4 + 8 = 20 bytes. The first entry starts
            // 24 bytes into the chunk data, so the 4 bytes between are skipped with a Seek.
            s->Seek(r->num("pos") + 8 + 24);
            ASSERT_EQ(s->ReadUInt32LE(&offset), 4u);
            EXPECT_EQ(chunkData.count(base + offset), 1u);
        }
    }
}

// The frame rate is a fraction whose two parts are compared separately, so 24000/1001 must be
// written just as the facts give it. A row without video uses 0, 0, which is not compared.
struct Expected {
    const char* name;
    const char* video;                  // codec_name, "" for none
    std::vector<std::string> audio;     // codec_name of each audio stream
    int64_t fpsNum, fpsDen;
    bool idx1;
};

// What each file was made for. Every file of the corpus has a row and every
// row a file, so a purpose cannot drop out of the corpus unnoticed.
TEST(CorpusFacts, EveryFileIsWhatItWasMadeFor) {
    ZV_REQUIRE_CORPUS();
    const std::vector<Expected> rows = {
        {"ff_mpeg4_bframes_mp3cbr.avi", "mpeg4", {"mp3"}, 25, 1, true},
        {"ff_mpeg4_mp3cbr.avi", "mpeg4", {"mp3"}, 24000, 1001, true},
        {"ff_mpeg4_mp3vbr.avi", "mpeg4", {"mp3"}, 30000, 1001, true},
        {"ff_mjpeg_pcm.avi", "mjpeg", {"pcm_s16le"}, 60000, 1001, true},
        {"ff_h264_aac.avi", "h264", {"aac"}, 25, 1, true},
        {"ff_mpeg4_aacvbr.avi", "mpeg4", {"aac"}, 25, 1, true},
        {"ff_mpeg4_mp2.avi", "mpeg4", {"mp2"}, 25, 1, true},
        {"ff_three_audio.avi", "mpeg4", {"mp3", "pcm_s16le", "aac"}, 25, 1, true},
        {"ff_audio_only.avi", "", {"mp3"}, 0, 0, true},
        {"ff_video_only.avi", "mpeg4", {}, 25, 1, true},
        {"ff_piped_noidx1.avi", "mpeg4", {"mp3"}, 25, 1, false},
        {"gst_mjpeg_mp3.avi", "mjpeg", {"mp3"}, 25, 1, true},
        {"gst_mjpeg_mp3vbr.avi", "mjpeg", {"mp3"}, 25, 1, true},
        {"gst_mjpeg_pcm.avi", "mjpeg", {"pcm_s16le"}, 30000, 1001, true},
        {"ff_cut_noidx1.avi", "mpeg4", {"mp3"}, 24000, 1001, false},
        {"ff_truncated.avi", "mpeg4", {"mp3"}, 25, 1, false},
        {"ff_garbage.avi", "mpeg4", {"mp3"}, 25, 1, true},
        {"ff_codec_hevc.avi", "hevc", {}, 25, 1, true},
        {"ff_codec_msmpeg4v2.avi", "msmpeg4v2", {}, 25, 1, true},
        {"ff_codec_msmpeg4v3.avi", "msmpeg4v3", {}, 25, 1, true},
        {"ff_codec_wmv2.avi", "wmv2", {}, 25, 1, true},
        {"ff_codec_mpeg1.avi", "mpeg1video", {}, 25, 1, true},
        {"ff_codec_mpeg2.avi", "mpeg2video", {}, 25, 1, true},
        {"ff_codec_ffv1.avi", "ffv1", {}, 25, 1, true},
        {"ff_codec_huffyuv.avi", "huffyuv", {}, 25, 1, true},
        {"ff_codec_dv.avi", "dvvideo", {}, 25, 1, true},
        {"ff_codec_raw.avi", "rawvideo", {}, 25, 1, true},
        {"ff_two_video.avi", "mpeg4", {}, 25, 1, true},
        {"ff_mpeg4_pcm_preload.avi", "mpeg4", {"pcm_s16le"}, 25, 1, true},
        {"ff_audio_first.avi", "mpeg4", {"mp3"}, 24000, 1001, true},
        {"ff_odml_avix.avi", "rawvideo", {"pcm_s16le"}, 25, 1, true},
        {"gst_odml_avix.avi", "rawvideo", {"pcm_s16le"}, 25, 1, true},
    };
    // Collects the row names, also those whose file is absent, for the reverse check after the
    // loop.
    std::set<std::string> named;
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.name);
        named.insert(row.name);
        const CorpusFile* f = zvtest::corpusFile(row.name);
        if (f == nullptr) {
            // The big files are there only while the ctest fixture keeps them.
            const bool big = std::string(row.name).find("odml") != std::string::npos;
            const zvtest::CorpusStatus& st = zvtest::corpusStatus();
            // A missing file without "odml" in its name always fails. A missing big one fails only
            // when the corpus is required and the big files are configured.
            if (!big || (st.required && st.bigConfigured)) ADD_FAILURE() << "not in the corpus";
            continue;
        }
        const zvtest::CorpusStream* v = f->video();
        // A file without a video stream yields an empty string, which matches the "" in its row.
        EXPECT_EQ(v ? v->codecName : std::string(), row.video);
        if (v) {
            EXPECT_EQ(v->rFrameRate.num, row.fpsNum);
            EXPECT_EQ(v->rFrameRate.den, row.fpsDen);
            EXPECT_GT(v->width, 0);
            EXPECT_GT(v->height, 0);
        }
        std::vector<std::string> audio;
        for (const zvtest::CorpusStream* a : f->audio()) {
            audio.push_back(a->codecName);
            EXPECT_GT(a->sampleRate, 0);
            EXPECT_GT(a->channels, 0);
        }
        // Compares whole vectors, so the number of audio streams and their order count too: mp3,
        // pcm_s16le, aac for the file with three.
        EXPECT_EQ(audio, row.audio);
        EXPECT_EQ(f->hasIdx1, row.idx1);
        EXPECT_EQ(f->has("idx1"), row.idx1);
        if (f->hasIdx1) {
            // Checked only with an index present, as the offset base says nothing without one.
            EXPECT_EQ(f->idx1Absolute, f->has("idx1abs"));
        }
        // From here each tag is compared with the fact it stands for in both directions, so a tag
        // without the feature fails just like a feature without the tag.
        EXPECT_EQ(f->movi.size() > 1, f->has("avix"));
        EXPECT_EQ(!f->recordsOf("indx").empty(), f->has("indx"));
        EXPECT_EQ(!f->gaps.empty(), f->has("damaged"));
        EXPECT_FALSE(f->purpose.empty());
        EXPECT_TRUE(f->muxer == "ffmpeg" || f->muxer == "gstreamer") << f->muxer;
    }
    // The other direction: a corpus file that no row names fails here, so a new file needs a row
    // above.
    for (const CorpusFile& f : zvtest::corpusFiles()) EXPECT_EQ(named.count(f.name), 1u) << f.name;
}

}  // namespace
