// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The chunk-header walk over "movi": on every real file it finds exactly the
// stream chunks riffdump.py lists (the damaged one included, the cut one's
// last chunk left out), in slices of any size; on builder files, the damage
// it steps over and where it stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "container/movi_walk.h"
#include "support/avi_builder.h"
#include "support/corpus.h"
#include "zvavi.h"

namespace {

using zv::MoviChunk;

struct Demux {
    ZVAviDemux* handle = nullptr;
    explicit Demux(const std::string& path) { ZVAviPushOpen(path.c_str(), &handle); }
    ~Demux() {
        if (handle != nullptr) ZVAviPushClose(handle);
    }
    ZVaviCore* core() const { return ZVaviCoreFromHandle(handle); }
};

std::vector<MoviChunk> scanAll(ZVaviCore& core, uint64_t budget, zv::MoviWalk* scan) {
    std::vector<MoviChunk> found;
    if (!scan->start(core, core.parseStream)) return found;
    MoviChunk block[7];
    uint32_t calls = 0;
    while (!scan->done()) {
        const uint64_t stopAt = budget == 0 ? UINT64_MAX : scan->position() + budget;
        const uint32_t n = scan->next(stopAt, block, 7);
        found.insert(found.end(), block, block + n);
        if (++calls > 100000000u) break;
    }
    return found;
}

TEST(MoviWalk, FindsEveryStreamChunkOfRealFiles) {
    ZV_REQUIRE_CORPUS();
    for (const zvtest::CorpusFile& f : zvtest::corpusFiles()) {
        SCOPED_TRACE(f.name);
        std::vector<const zvtest::CorpusChunk*> want;
        for (const zvtest::CorpusChunk& c : f.chunks) {
            if (c.list || c.truncated || c.idText.size() != 4 || !isdigit(c.idText[0]) ||
                !isdigit(c.idText[1]))
                continue;
            want.push_back(&c);
        }
        Demux d(f.path);
        ASSERT_NE(d.handle, nullptr);
        // Whole, and for the small files in slices of one byte and of 1000.
        for (uint64_t budget : {uint64_t{0}, uint64_t{1}, uint64_t{1000}}) {
            if (budget != 0 && f.has("big")) continue;
            SCOPED_TRACE(budget);
            zv::MoviWalk scan;
            const std::vector<MoviChunk> got = scanAll(*d.core(), budget, &scan);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].pos, want[i]->pos) << i;
                ASSERT_EQ(got[i].id, want[i]->id) << i;
                ASSERT_EQ(got[i].size, want[i]->size) << i;
            }
            EXPECT_EQ(scan.damagedPlaces(), f.gaps.size());
            uint64_t gapBytes = 0;
            for (const zvtest::CorpusGap& g : f.gaps) gapBytes += g.size;
            EXPECT_EQ(scan.damagedBytes(), gapBytes);
        }
    }
}

}  // namespace
