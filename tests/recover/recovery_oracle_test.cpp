// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The file's own index is the oracle: every real file with an "idx1" and
// video, its index stripped (and cut at several points), must seek and step
// through key frames after recovery exactly as the intact file does through
// its index, for everything before the cut.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "support/corpus.h"
#include "zvavi.h"

namespace {

using zvtest::Bytes;

struct SeekResult {
    ZVStatus status;
    uint64_t position, audioTime, audioFrames, videoFrame;
    bool operator==(const SeekResult& o) const {
        return status == o.status && position == o.position && audioTime == o.audioTime &&
               audioFrames == o.audioFrames && videoFrame == o.videoFrame;
    }
};

struct KeyFrame {
    uint64_t position;
    uint32_t size, frame;
    bool operator==(const KeyFrame& o) const {
        return position == o.position && size == o.size && frame == o.frame;
    }
};

struct Observed {
    std::vector<SeekResult> seeks;
    uint8_t trickMode = 0;
};

class Demux {
public:
    explicit Demux(const std::string& path) { ZVAviPushOpen(path.c_str(), &handle); }
    ~Demux() {
        if (handle != nullptr) ZVAviPushClose(handle);
    }
    Demux(const Demux&) = delete;
    Demux& operator=(const Demux&) = delete;
    ZVAviDemux* handle = nullptr;
};

std::vector<uint64_t> seekTimes(double durationSec) {
    std::vector<uint64_t> t;
    const uint64_t end = static_cast<uint64_t>((durationSec > 0 ? durationSec : 10) * 1e6);
    for (int i = 0; i <= 40; ++i) t.push_back(end * i / 37);
    t.push_back(0);
    t.push_back(1);
    t.push_back(UINT64_MAX / 2);
    return t;
}

Observed observe(ZVAviDemux* d, const std::vector<uint64_t>& times) {
    Observed o;
    for (uint64_t t : times) {
        SeekResult r{};
        r.status = ZVAviPushSeekMovi(d, t, &r.position, &r.audioTime, &r.audioFrames, &r.videoFrame);
        o.seeks.push_back(r);
    }
    ZVAviPushTrickModeSupport(d, &o.trickMode);
    return o;
}

// The whole key-frame table, from record 0.
std::vector<KeyFrame> keyFrameTable(ZVAviDemux* d) {
    std::vector<KeyFrame> all;
    if (ZVAviPushInitIFrame(d, 0) != STATUS_OK) return all;
    KeyFrame k{};
    // InitIFrame puts the cursor on record 0; Prev from 0 is STATUS_END and
    // leaves it there, so Next then yields record 1: read record 0 by
    // stepping past it and back.
    if (ZVAviPushNextIFrame(d, &k.position, &k.size, &k.frame) != STATUS_OK) {
        if (ZVAviPushPrevIFrame(d, &k.position, &k.size, &k.frame) == STATUS_OK) all.push_back(k);
        return all;
    }
    KeyFrame second = k;
    if (ZVAviPushPrevIFrame(d, &k.position, &k.size, &k.frame) == STATUS_OK) all.push_back(k);
    all.push_back(second);
    ZVAviPushNextIFrame(d, &k.position, &k.size, &k.frame);
    while (ZVAviPushNextIFrame(d, &k.position, &k.size, &k.frame) == STATUS_OK) all.push_back(k);
    return all;
}

// The file without its "idx1" chunk, the RIFF size mended.
Bytes stripIdx1(const Bytes& file) {
    Bytes out = file;
    const size_t at = zvtest::find(out, "idx1", 12);
    if (at == zvtest::npos) return out;
    const uint32_t size = zvtest::getU32(out, at + 4);
    const size_t end = at + 8 + size + (size & 1);
    out.erase(out.begin() + at, out.begin() + (end < out.size() ? end : out.size()));
    zvtest::overwrite(out, 4, zvtest::u32le(zvtest::getU32(out, 4) - static_cast<uint32_t>(end - at)));
    return out;
}

// The file with bit 0x10 cleared in every "idx1" entry's flags, as
// avilib-based writers leave them.
Bytes clearKeyFlags(const Bytes& file) {
    Bytes out = file;
    const size_t at = zvtest::find(out, "idx1", 12);
    if (at == zvtest::npos) return out;
    const size_t end = at + 8 + zvtest::getU32(out, at + 4);
    for (size_t e = at + 8; e + 16 <= end && e + 16 <= out.size(); e += 16) out[e + 4] &= 0xEF;
    return out;
}

// Equal results for the times whose answer in `want` is a key frame at or
// before the frame `lastFrame` (all of them when it is UINT32_MAX).
void expectSameSeeks(const Observed& got, const Observed& want, const std::vector<uint64_t>& times,
                     uint64_t lastFrame = UINT64_MAX) {
    for (size_t i = 0; i < times.size(); ++i) {
        if (want.seeks[i].status == STATUS_OK && want.seeks[i].videoFrame > lastFrame) continue;
        SCOPED_TRACE(times[i]);
        EXPECT_EQ(got.seeks[i].status, want.seeks[i].status);
        EXPECT_EQ(got.seeks[i].position, want.seeks[i].position);
        EXPECT_EQ(got.seeks[i].videoFrame, want.seeks[i].videoFrame);
        EXPECT_EQ(got.seeks[i].audioFrames, want.seeks[i].audioFrames);
        EXPECT_EQ(got.seeks[i].audioTime, want.seeks[i].audioTime);
    }
}

void expectSameTable(const std::vector<KeyFrame>& got, const std::vector<KeyFrame>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].position, want[i].position) << i;
        ASSERT_EQ(got[i].frame, want[i].frame) << i;
        ASSERT_EQ(got[i].size, want[i].size) << i;
    }
}

ZVStatus recoverAll(ZVAviDemux* d, uint64_t budget) {
    ZVStatus s = STATUS_OK;
    for (uint32_t calls = 0; s == STATUS_OK && calls < 10000000u; ++calls) s = ZVAviPushRecoverIndex(d, budget);
    return s;
}

// What a real file with an "idx1" and video answers through its own index.
struct Oracle {
    const zvtest::CorpusFile* file;
    std::vector<uint64_t> times;
    Observed want;
    std::vector<KeyFrame> table;
};

// Every such file of the small corpus; damaged ones are the walk's tests.
std::vector<Oracle> oracles() {
    std::vector<Oracle> all;
    for (const zvtest::CorpusFile& f : zvtest::corpusFiles()) {
        if (!f.hasIdx1 || f.video() == nullptr || f.has("big") || f.has("damaged")) continue;
        Oracle o{&f, seekTimes(f.durationSec), {}, {}};
        Demux intact(f.path);
        if (intact.handle == nullptr) continue;
        o.want = observe(intact.handle, o.times);
        o.table = keyFrameTable(intact.handle);
        all.push_back(o);
    }
    return all;
}

TEST(RecoveryOracle, StrippedRealFilesSeekAndStepAsTheirIndex) {
    ZV_REQUIRE_CORPUS();
    const std::vector<Oracle> files = oracles();
    for (const Oracle& o : files) {
        const zvtest::CorpusFile& f = *o.file;
        SCOPED_TRACE(f.name);
        const std::vector<uint64_t>& times = o.times;
        const Observed& want = o.want;
        const std::vector<KeyFrame>& wantTable = o.table;
        ASSERT_FALSE(wantTable.empty());
        ASSERT_EQ(want.seeks[0].status, STATUS_OK);

        const std::string stripped = zvtest::writeTempFile(stripIdx1(zvtest::corpusBytes(f)));
        for (uint64_t budget : {uint64_t{0}, uint64_t{1}, uint64_t{4096}}) {
            SCOPED_TRACE(budget);
            Demux d(stripped);
            ASSERT_NE(d.handle, nullptr);
            uint32_t idx1 = 0;
            ASSERT_EQ(ZVAviPushGetIdx1Offset(d.handle, &idx1), STATUS_ERROR);
            uint32_t flags = 0;
            ZVAviPushGetIndexStatus(d.handle, &flags);
            EXPECT_EQ(flags, ZVAVI_INDEX_MISSING);
            ASSERT_EQ(recoverAll(d.handle, budget), STATUS_END);
            ZVAviPushGetIndexStatus(d.handle, &flags);
            EXPECT_EQ(flags, ZVAVI_INDEX_MISSING | ZVAVI_INDEX_RECOVERED);
            const Observed got = observe(d.handle, times);
            expectSameSeeks(got, want, times);
            EXPECT_EQ(got.trickMode, want.trickMode);
            expectSameTable(keyFrameTable(d.handle), wantTable);
            EXPECT_EQ(ZVAviPushIndexBuilt(d.handle), 1);
        }
    }
    EXPECT_GT(files.size(), 10u);
}

// Cut inside a chunk (a download stopped at 35 % or 70 %) without an index:
// the recovered key frames are the intact file's up to the cut, and so are
// the seeks that land before it.
TEST(RecoveryOracle, CutFilesRecoverEverythingBeforeTheCut) {
    ZV_REQUIRE_CORPUS();
    for (const Oracle& o : oracles()) {
        const zvtest::CorpusFile& f = *o.file;
        SCOPED_TRACE(f.name);
        const Bytes stripped = stripIdx1(zvtest::corpusBytes(f));
        for (double fraction : {0.35, 0.7}) {
            SCOPED_TRACE(fraction);
            const size_t cut = static_cast<size_t>(static_cast<double>(stripped.size()) * fraction);
            Bytes bytes(stripped.begin(), stripped.begin() + cut);
            Demux d(zvtest::writeTempFile(bytes));
            ASSERT_NE(d.handle, nullptr);
            ASSERT_EQ(recoverAll(d.handle, 0), STATUS_END);
            std::vector<KeyFrame> before;
            for (const KeyFrame& k : o.table) {
                if (k.position + 8 + k.size <= cut) before.push_back(k);
            }
            // A file whose audio runs ahead (a preload) may hold no video
            // before the cut.
            expectSameTable(keyFrameTable(d.handle), before);
            if (!before.empty())
                expectSameSeeks(observe(d.handle, o.times), o.want, o.times, before.back().frame);
        }
    }
}

// An index cut off by the end of the file, or one without key flags, is
// told apart; recovery then gives what the intact index gives. Without
// recovery, an index without key flags takes them from the chunk data.
TEST(RecoveryOracle, IndexCutShortOrWithoutKeyFlags) {
    ZV_REQUIRE_CORPUS();
    for (const Oracle& o : oracles()) {
        const zvtest::CorpusFile& f = *o.file;
        SCOPED_TRACE(f.name);
        uint32_t flags = 0;
        Demux intact(f.path);
        ZVAviPushGetIndexStatus(intact.handle, &flags);
        EXPECT_EQ(flags, 0u);

        const Bytes whole = zvtest::corpusBytes(f);
        const size_t idx1 = zvtest::find(whole, "idx1", 12);
        ASSERT_NE(idx1, zvtest::npos);
        Bytes cutIndex(whole.begin(), whole.begin() + idx1 + 8 + zvtest::getU32(whole, idx1 + 4) * 2 / 5);
        Demux cut(zvtest::writeTempFile(cutIndex));
        ASSERT_NE(cut.handle, nullptr);
        ZVAviPushGetIndexStatus(cut.handle, &flags);
        EXPECT_EQ(flags, ZVAVI_INDEX_CUT_SHORT);
        ASSERT_EQ(recoverAll(cut.handle, 0), STATUS_END);
        expectSameSeeks(observe(cut.handle, o.times), o.want, o.times);
        expectSameTable(keyFrameTable(cut.handle), o.table);

        for (bool recover : {false, true}) {
            SCOPED_TRACE(recover ? "recovered" : "from the index");
            Demux noFlags(zvtest::writeTempFile(clearKeyFlags(whole)));
            ZVAviPushGetIndexStatus(noFlags.handle, &flags);
            EXPECT_EQ(flags, ZVAVI_INDEX_NO_KEY_FLAGS);
            if (recover) {
                ASSERT_EQ(recoverAll(noFlags.handle, 0), STATUS_END);
            }
            expectSameSeeks(observe(noFlags.handle, o.times), o.want, o.times);
            expectSameTable(keyFrameTable(noFlags.handle), o.table);
            uint8_t guessed = 1;
            ZVAviPushKeyFramesGuessed(noFlags.handle, &guessed);
            EXPECT_EQ(guessed, 0);
        }
    }
}

// A copy of a big file with the chunk ids at `ids` made "JUNK", streamed
// block by block (the files are over 1 GiB).
std::string copyWithJunk(const zvtest::CorpusFile& f, const std::vector<uint64_t>& ids) {
    const std::string path = zvtest::writeTempFile({});
    std::ifstream in(f.path, std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(16u << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        out.write(block.data(), in.gcount());
    }
    for (uint64_t at : ids) {
        out.seekp(static_cast<std::streamoff>(at));
        out.write("JUNK", 4);
    }
    return out.good() ? path : std::string();
}

// The OpenDML files with every index ("indx", "ix##" and their "idx1")
// turned into JUNK of the same size: recovery gives the key frames and the
// seeks the intact file gives through its OpenDML indexes.
TEST(RecoveryOracle, OpenDmlFilesWithTheirIndexesTurnedIntoJunk) {
    ZV_REQUIRE_CORPUS_TAG("avix");
    for (const zvtest::CorpusFile* f : zvtest::corpusFilesWith("avix")) {
        SCOPED_TRACE(f->name);
        std::vector<uint64_t> ids;
        for (const zvtest::CorpusRecord* r : f->recordsOf("indx")) ids.push_back(r->num("pos"));
        for (const zvtest::CorpusChunk& c : f->chunks) {
            if (!c.list && c.idText.compare(0, 2, "ix") == 0) ids.push_back(c.pos);
        }
        if (f->hasIdx1) ids.push_back(f->idx1Pos);
        ASSERT_GE(ids.size(), 4u);
        const std::vector<uint64_t> times = seekTimes(f->durationSec);
        Demux intact(f->path);
        ASSERT_NE(intact.handle, nullptr);
        const Observed want = observe(intact.handle, times);
        const std::vector<KeyFrame> wantTable = keyFrameTable(intact.handle);
        ASSERT_FALSE(wantTable.empty());

        const std::string junked = copyWithJunk(*f, ids);
        ASSERT_FALSE(junked.empty());
        Demux d(junked);
        ASSERT_NE(d.handle, nullptr);
        uint32_t flags = 0;
        ZVAviPushGetIndexStatus(d.handle, &flags);
        EXPECT_EQ(flags, ZVAVI_INDEX_MISSING);
        ASSERT_EQ(recoverAll(d.handle, 64u << 20), STATUS_END);
        expectSameTable(keyFrameTable(d.handle), wantTable);
        // Seeks follow the "idx1" rules, which differ from the OpenDML ones
        // in two places: at or past the indexed duration an OpenDML seek
        // fails where the table gives its last row, and audio ahead of the
        // first key frame moves the table's first row to the start of the
        // file. Everywhere else the answers agree.
        Observed inBetween = want;
        const Observed got = observe(d.handle, times);
        for (size_t i = 0; i < times.size(); ++i) {
            if (want.seeks[i].status != STATUS_OK || want.seeks[i].videoFrame == 0)
                inBetween.seeks[i] = got.seeks[i];
        }
        expectSameSeeks(got, inBetween, times);
        std::remove(junked.c_str());
    }
}

}  // namespace
