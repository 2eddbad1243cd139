// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Every path that reads "movi" chunk headers without an index, held against
// ffprobe's packets on index-less copies of real files, intact and damaged:
// the packet reader, the index recovery, the exported chunk walk and, on
// intact copies, the push demultiplexer. On each copy they agree with each
// other, and none keeps fewer of the chunks than ffprobe keeps.
//
// To add a walker, add a row to walkers(); to add a damage, a row to
// damages(). A walker lists the header positions of the non-empty stream
// chunks it found (ffprobe lists no empty chunk and no palette change).
// The inspector's check and repair (tools/zvavi, named by ZV_INSPECTOR) are
// held against the walk and ffprobe on the same copies.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "support/corpus.h"
#include "support/reader_support.h"
#include "zvavi.h"

namespace {

using zvtest::Bytes;
using Positions = std::vector<uint64_t>;

// The chunk headers of ffprobe's packets, or an empty list when ffprobe
// cannot be run (*ran false).
Positions ffprobePackets(const std::string& path, bool* ran) {
    const std::string cmd = "ffprobe -v quiet -show_entries packet=pos,size -of csv=p=0 '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    Positions out;
    *ran = false;
    if (p == nullptr) return out;
    unsigned long long pos = 0, size = 0;
    char line[256];
    while (fgets(line, sizeof line, p) != nullptr) {
        if (sscanf(line, "%llu,%llu", &size, &pos) == 2 && size != 0) out.push_back(pos - 8);
    }
    *ran = pclose(p) == 0;
    std::sort(out.begin(), out.end());
    return out;
}

struct Demux {
    ZVAviDemux* handle = nullptr;
    explicit Demux(const std::string& path) { ZVAviPushOpen(path.c_str(), &handle); }
    ~Demux() {
        if (handle != nullptr) ZVAviPushClose(handle);
    }
};

// The exported chunk walk: its non-empty stream chunks, palette changes left out.
Positions walkChunks(const std::string& path, uint32_t* whole, uint32_t* stepped) {
    Positions out;
    Demux d(path);
    ZVAviChunkWalk* w = nullptr;
    if (d.handle == nullptr || ZVAviPushChunkWalkOpen(d.handle, &w) != STATUS_OK) return out;
    ZVAviChunkInfo c;
    while (ZVAviPushChunkWalkNext(w, &c) == STATUS_OK) {
        if (c.kind == ZVAVI_CHUNK_SKIPPED) ++*stepped;
        if (c.kind != ZVAVI_CHUNK_STREAM) continue;
        if ((c.flags & ZVAVI_CHUNK_CUT) == 0) ++*whole;
        if (c.size != 0 && (c.id >> 16) != ('p' | 'c' << 8)) out.push_back(c.position);
    }
    ZVAviPushChunkWalkClose(w);
    return out;
}

Positions readerChunks(const std::string& path) {
    Positions out;
    zvtest::ReaderFixture r = zvtest::ReaderFixture::openPath(path);
    if (r.reader() == nullptr) return out;
    for (const zvtest::ReadPacket& p : r.readAll(SIZE_MAX, nullptr, false))
        if (p.chunkSize != 0 && p.kind != ZVAVI_PACKET_PALETTE) out.push_back(p.chunkPos);
    return out;
}

// The recovery gives counts, not positions: its whole stream chunks.
uint32_t recoveredChunks(const std::string& path) {
    Demux d(path);
    if (d.handle == nullptr) return UINT32_MAX;
    ZVStatus st;
    int guard = 0;
    while ((st = ZVAviPushRecoverIndex(d.handle, 64 * 1024)) == STATUS_OK && ++guard < 1000000) {
    }
    if (st != STATUS_END) return UINT32_MAX;
    ZVAviRecoveryStats stats;
    ZVAviPushGetRecoveryStats(d.handle, &stats);
    return stats.chunks;
}

// The push demultiplexer over the whole file from the first "movi" data:
// the headers of the non-empty chunks of two-digit ids it delivers.
struct PushState {
    const uint8_t* base;
    uint64_t start;
    Positions found;
};

void onPiece(const uint8_t* id, const uint8_t* data, uint32_t length, uint32_t flags, void* context) {
    PushState& s = *static_cast<PushState*>(context);
    if ((flags & ZVAVI_PIECE_FIRST) == 0 || length == 0 || data == nullptr) return;
    if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return;
    s.found.push_back(s.start + static_cast<uint64_t>(data - s.base) - 8);
}

Positions pushChunks(const std::string& path, const Bytes& bytes) {
    Demux d(path);
    uint32_t movi = 0;
    if (d.handle == nullptr || ZVAviPushGetMoviOffset(d.handle, &movi) != STATUS_OK) return {};
    PushState s{bytes.data() + movi, movi, {}};
    ZVAviPushInitDemuxMovi(d.handle, onPiece, nullptr);
    ZVAviPushDemuxMovi(d.handle, s.base, static_cast<uint32_t>(bytes.size() - movi), &s);
    return s.found;
}

// An index-less copy: the "idx1" (the last chunk of these files) cut off.
Bytes withoutIndex(const Bytes& whole) {
    const size_t at = zvtest::find(whole, "idx1", 12);
    if (at == zvtest::npos) return whole;
    Bytes b(whole.begin(), whole.begin() + at);
    zvtest::overwrite(b, 4, zvtest::u32le(static_cast<uint32_t>(b.size() - 8)));
    return b;
}

// The first header of `id` at or after the middle of the movi data; "00d"
// for the first video chunk ("00dc" or "00db"). Every file has one.
size_t middleChunk(const Bytes& b, const char* id) {
    const size_t movi = zvtest::find(b, "movi", 12);
    const std::string want(id);
    for (size_t at = movi + (b.size() - movi) / 2; at + 8 <= b.size(); ++at) {
        if (want == "00d" ? b[at] == '0' && b[at + 1] == '0' && b[at + 2] == 'd' && (b[at + 3] == 'c' || b[at + 3] == 'b')
                          : zvtest::fourccAt(b, at) == want)
            return at;
    }
    ADD_FAILURE() << "no " << id << " after the middle";
    return movi;
}

struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    bool intact;  // the push demultiplexer is held against the walk on these
};

void fillAt(Bytes& b, size_t at, size_t n, const std::function<uint8_t(size_t)>& byte) {
    for (size_t i = 0; i < n && at + i < b.size(); ++i) b[at + i] = byte(i);
}

void resize(Bytes& b, int delta) {
    const size_t at = middleChunk(b, "00d");
    const uint32_t size = zvtest::getU32(b, at + 4);
    const int64_t changed = static_cast<int64_t>(size) + delta;
    zvtest::overwrite(b, at + 4, zvtest::u32le(static_cast<uint32_t>(changed < 0 ? 0 : changed)));
}

const std::vector<Damage>& damages() {
    static const std::vector<Damage> rows = {
        {"intact", [](Bytes&) {}, true},
        // 1024 bytes from shortly before an audio chunk's header: the header
        // and the data around it gone.
        {"zeros", [](Bytes& b) { fillAt(b, middleChunk(b, "01wb") - 300, 1024, [](size_t) { return 0; }); }, false},
        {"0x23", [](Bytes& b) { fillAt(b, middleChunk(b, "01wb") - 300, 1024, [](size_t) { return 0x23; }); }, false},
        {"random", [](Bytes& b) {
             std::mt19937 r(7);
             fillAt(b, middleChunk(b, "01wb") - 300, 1024, [&](size_t) { return static_cast<uint8_t>(r()); });
         }, false},
        {"size grown by 777", [](Bytes& b) { resize(b, 777); }, false},
        {"size shrunk by 777", [](Bytes& b) { resize(b, -777); }, false},
        // A header of a declared stream inside a video chunk's data, its size
        // within the file.
        {"bogus header in data", [](Bytes& b) {
             const size_t at = middleChunk(b, "00d");
             const size_t in = at + 8 + zvtest::getU32(b, at + 4) / 2;
             zvtest::overwrite(b, in, zvtest::cat({zvtest::fourccBytes("01wb"), zvtest::u32le(5000)}));
         }, false},
        // One chunk header's id turned into bytes no writer puts there.
        {"corrupt chunk header", [](Bytes& b) { zvtest::overwrite(b, middleChunk(b, "00d") + 2, {'U', 'U'}); }, false},
        // An unknown id with a size far past the end of the file, where a header is due.
        {"huge size past the end", [](Bytes& b) {
             zvtest::overwrite(b, middleChunk(b, "01wb"), zvtest::cat({zvtest::fourccBytes("p5wr"), zvtest::u32le(0xA0000000u)}));
         }, false},
        {"cut", [](Bytes& b) { b.resize(middleChunk(b, "00d") + 100); }, false},
    };
    return rows;
}

const char* const kFiles[] = {"ff_mpeg4_mp3cbr.avi", "gst_mjpeg_mp3.avi", "ff_mjpeg_pcm.avi", "ff_h264_aac.avi"};

// What the inspector should find: the walk's stream chunks, of them the
// whole non-empty ones (palette changes aside), and the cut ones.
struct WalkCounts {
    uint32_t chunks = 0;
    uint32_t wholeData = 0;
    std::set<uint64_t> cut;
};

WalkCounts walkCounts(const std::string& path) {
    WalkCounts n;
    Demux d(path);
    ZVAviChunkWalk* w = nullptr;
    if (d.handle == nullptr || ZVAviPushChunkWalkOpen(d.handle, &w) != STATUS_OK) return n;
    ZVAviChunkInfo c;
    while (ZVAviPushChunkWalkNext(w, &c) == STATUS_OK) {
        if (c.kind != ZVAVI_CHUNK_STREAM) continue;
        ++n.chunks;
        if ((c.flags & ZVAVI_CHUNK_CUT) != 0) {
            n.cut.insert(c.position);
        } else if (c.size != 0 && (c.id >> 16) != ('p' | 'c' << 8)) {
            ++n.wholeData;
        }
    }
    ZVAviPushChunkWalkClose(w);
    return n;
}

// The chunks `zvavi check` counts per stream ("movi chunks: stream 0: 75 stream 1: 117"), summed.
int inspectorCheckChunks(const std::string& zvavi, const std::string& path) {
    FILE* p = popen(("'" + zvavi + "' check '" + path + "'").c_str(), "r");
    if (p == nullptr) return -1;
    int total = -1;
    char line[4096];
    while (fgets(line, sizeof line, p) != nullptr) {
        if (std::string(line).rfind("movi chunks:", 0) != 0) continue;
        total = 0;
        for (const char* at = strstr(line, "stream "); at != nullptr; at = strstr(at + 1, "stream ")) {
            unsigned stream = 0, count = 0;
            if (sscanf(at, "stream %u: %u", &stream, &count) == 2) total += static_cast<int>(count);
        }
    }
    pclose(p);
    return total;
}

// check counts every stream chunk the walk finds; repair writes every whole
// one and what the file holds of a cut one, and ffprobe reads them all back: at least every packet ffprobe read
// from the damaged copy but the one the cut ends inside.
void checkInspector(const std::string& path, const Positions& ffprobe) {
    const char* zvavi = getenv("ZV_INSPECTOR");
    if (zvavi == nullptr || *zvavi == '\0') return;
    const WalkCounts walk = walkCounts(path);
    EXPECT_EQ(inspectorCheckChunks(zvavi, path), static_cast<int>(walk.chunks)) << "zvavi check";
    const std::string repaired = path + ".repaired.avi";
    const std::string cmd = "'" + std::string(zvavi) + "' repair '" + path + "' '" + repaired + "' > /dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    bool ran = false;
    const Positions back = ffprobePackets(repaired, &ran);
    size_t kept = 0;
    for (uint64_t p : ffprobe) kept += walk.cut.count(p) == 0 ? 1 : 0;
    EXPECT_TRUE(ran);
    // The cut chunk too, when bytes of its data are there.
    EXPECT_GE(back.size(), walk.wholeData) << "zvavi repair, read back by ffprobe";
    EXPECT_LE(back.size(), walk.wholeData + walk.cut.size()) << "zvavi repair, read back by ffprobe";
    EXPECT_GE(back.size(), kept) << "zvavi repair keeps fewer than ffprobe";
    remove(repaired.c_str());
}

bool contains(const Positions& all, const Positions& part) {
    std::set<uint64_t> s(all.begin(), all.end());
    for (uint64_t p : part)
        if (s.count(p) == 0) return false;
    return true;
}

TEST(WalkTable, EveryWalkerKeepsWhatFfprobeKeepsAndTheyAgree) {
    ZV_REQUIRE_CORPUS();
    size_t checked = 0;
    for (const char* name : kFiles) {
        const zvtest::CorpusFile* f = zvtest::corpusFile(name);
        ASSERT_NE(f, nullptr) << name;
        const Bytes whole = withoutIndex(zvtest::corpusBytes(*f));
        for (const Damage& damage : damages()) {
            SCOPED_TRACE(std::string(name) + ", " + damage.name);
            Bytes copy = whole;
            damage.apply(copy);
            const std::string path = zvtest::writeTempFile(copy);
            bool ran = false;
            const Positions ffprobe = ffprobePackets(path, &ran);
            if (!ran) GTEST_SKIP() << "ffprobe could not be run";
            uint32_t whole = 0, stepped = 0;
            const Positions walk = walkChunks(path, &whole, &stepped);
            const Positions reader = readerChunks(path);
            EXPECT_TRUE(contains(walk, ffprobe)) << walk.size() << " chunks, ffprobe " << ffprobe.size();
            EXPECT_EQ(reader, walk);
            EXPECT_EQ(recoveredChunks(path), whole);
            checkInspector(path, ffprobe);
            if (damage.intact) {
                EXPECT_EQ(walk, ffprobe);
                EXPECT_EQ(stepped, 0u);
                EXPECT_EQ(pushChunks(path, copy), walk);
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 4 * damages().size());
}

}  // namespace
