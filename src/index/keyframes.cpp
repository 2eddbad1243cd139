// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Key-frame table for fast forward and rewind: the video key frames of the
// file's index, built once, with a cursor that steps either way.
#include <stddef.h>
#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVaviINDX.h"
#include "idx1_facts.h"
#include "idx1_walk.h"
#include "keyframe_table.h"
#include "codec/keyframe_judge.h"
#include "odml_walk.h"
#include "container/net_settings.h"

namespace {

// Calls sink(frameNumber, position, size) for every video key frame of an
// idx1 index that marks none (avilib-based writers): they are taken from
// the chunk data by the video codec. The frame number counts every video
// entry, palette changes included; other streams' entries do not count.
// The walk ends at the first entry that cannot be read, or when the sink
// returns false. It runs twice (buildTable).
template <typename Sink>
void idx1KeyFramesByData(ZVaviCore& c, Sink& sink) {
    uint32_t frame = 0;
    zv::KeyFrameJudge judge(c);
    zv::walkIdx1(c, c.parseStream, c.idx1Size, c.idx1Offset, c.moviOffset,
                 [&](uint32_t, const zv::Idx1Entry& entry) {
                     if (entry.streamNumber() != c.videoStreamId) return true;
                     if (zv::keyFrameByData(c, judge, entry) &&
                         !sink(frame, static_cast<uint64_t>(entry.offset()), entry.size()))
                         return false;
                     ++frame;
                     return true;
                 });
}

// The same walk for an index that carries the key flags, as two run
// visitors over the same entries: the count and the fill (buildFromIdx1).
// Each keeps its state in locals for the run and tests an entry by a mask
// and a compare of its first 8 bytes (Idx1StreamDigits). With a sink called
// per entry the table stores could alias the sink's counters, which then
// went to memory and back on every entry: the two walks' work per entry,
// not their reads, was most of the build.
using Digits = zv::Idx1StreamDigits;

// The count, branch-free. It ends once past the records the limit allows
// (the build then fails without allocating).
struct Idx1KeyCount {
    Digits video;
    size_t most;
    size_t records;

    bool operator()(uint32_t, const uint8_t* e, uint32_t count, uint32_t) {
        records += video.two ? keys<true>(e, count) : keys<false>(e, count);
        return records <= most;
    }
    template <bool kTwo>
    size_t keys(const uint8_t* e, uint32_t count) const {
        const uint64_t mask = Digits::kDigits | Digits::kKey;
        size_t n = 0;
        for (uint32_t i = 0; i < count; ++i, e += zv::kIdx1EntryBytes)
            n += video.is<kTwo>(zv::le64(e) & mask, Digits::kKey) ? 1u : 0u;
        return n;
    }
};

// The fill of the block the count sized. It ends when the block is full:
// no later entry can add a record.
struct Idx1KeyFill {
    Digits video;
    IFrameEntry* table;
    size_t capacity;
    size_t records;
    uint32_t frame;

    bool operator()(uint32_t, const uint8_t* e, uint32_t count, uint32_t rebase) {
        return video.two ? run<true>(e, count, rebase) : run<false>(e, count, rebase);
    }
    template <bool kTwo>
    bool run(const uint8_t* e, uint32_t count, uint32_t rebase) {
        const uint64_t mask = Digits::kDigits | Digits::kKey;
        IFrameEntry* const out = table;
        const size_t end = capacity;
        size_t n = records;
        uint32_t f = frame;
        bool more = true;
        for (uint32_t i = 0; i < count; ++i, e += zv::kIdx1EntryBytes) {
            const uint64_t head = zv::le64(e);
            if (video.is<kTwo>(head & mask, Digits::kKey)) {
                IFrameEntry& r = out[n];
                r.frameNumber = f;
                r.position = static_cast<uint64_t>(zv::le32(e + 8) + rebase);
                r.size = zv::le32(e + 12);
                ++f;
                if (++n == end) {
                    more = false;
                    break;
                }
                continue;
            }
            // Every video entry is a frame.
            f += video.is<kTwo>(head & Digits::kDigits, 0) ? 1u : 0u;
        }
        records = n;
        frame = f;
        return more;
    }
};

// The same for the standard indexes of a super index, through the
// temporary reader ix. Results are not tested: an entry that cannot be
// read comes back zeroed, so it is no key frame but still takes a frame
// number, and a standard index that cannot be read has no entries. The
// entries after one that cannot be read lie further out and cannot be read
// either: they take their frame numbers without being tried. Copies of one
// record (wLongsPerEntry 0) are one chunk: one key frame at most, while
// every copy takes a frame number.
template <typename Sink>
void odmlKeyFrames(ZVaviCore& c, const zv::OdmlLimits& limits, ZVaviINDX* super, ZVaviINDX* ix,
                   Sink& sink) {
    uint64_t budget = limits.entryBudget;
    uint32_t frame = 0;
    uint32_t superEntries = 0;
    super->TotalEntries(&superEntries);
    for (uint32_t i = 0; i < superEntries; ++i) {
        if (budget == 0) return;
        --budget;
        uint64_t ixPos = 0;
        uint64_t unusedOffset2 = 0;
        uint32_t unusedSize = 0;
        uint8_t unusedKey = 0;
        uint32_t unusedDuration = 0;
        (void)super->GetEntry(i, &ixPos, &unusedOffset2, &unusedSize, &unusedKey, &unusedDuration);
        (void)ix->Init(c.parseStream, ixPos, 0);
        uint32_t entries = 0;
        ix->TotalEntries(&entries);
        const uint32_t readable = zv::repeatsFirstRecord(*ix) && entries > 1 ? 1 : entries;
        zv::StandardEntries read(c, ix, c.parseStream);
        uint32_t j = 0;
        for (; j < readable; ++j) {
            if (budget == 0) return;
            --budget;
            uint64_t position = 0;
            uint32_t size = 0;
            uint8_t keyFrame = 0;
            if (!read.get(j, &position, &size, &keyFrame)) break;
            if (keyFrame == 1 && !sink(frame, position, size)) return;
            ++frame;
        }
        frame += entries - j;
    }
}

// Two walks of the index: the count, then the fill of a block of that
// size. A second read of an index in the page cache costs less than growing
// a table by doubling, which copies it and faults in fresh pages each time.
template <typename Walk>
ZVStatus buildTable(ZVaviCore& c, Walk walk) {
    zv::KeyFrameTableBuilder builder(c.keyFrameTableLimit);
    zv::KeyFrameCounter counter{0, builder.mostRecords()};
    walk(counter);
    if (!builder.reserveExact(counter.records)) return STATUS_ERROR;
    walk(builder);
    return builder.finish(c);
}

// The walks' block: 64 KiB, which the stream reads straight from the
// source (the walker's 4 KiB stack block is copied out of the stream's
// window first, which cost the count a third more). Without it the build
// fails as it would without the table: memory is short.
class WalkBlock {
public:
    WalkBlock() : heap(static_cast<uint8_t*>(ZVMalloc(kEntries * zv::kIdx1EntryBytes))) {}
    ~WalkBlock() { ZVFree(heap); }
    WalkBlock(const WalkBlock&) = delete;
    WalkBlock& operator=(const WalkBlock&) = delete;
    bool ok() const { return heap != nullptr; }
    zv::Idx1Block get() const { return zv::Idx1Block{heap, kEntries}; }

private:
    static const uint32_t kEntries = 4096;
    uint8_t* const heap;
};

ZVStatus buildFromIdx1(ZVaviCore& c) {
    // Without an index there is no table to step through, as in OpenDML
    // mode without a reader; a file whose index marks no key frame gets an
    // empty one.
    if (c.idx1Offset == 0) return STATUS_ERROR;
    if (zv::idx1WithoutKeyFlags(c))
        return buildTable(c, [&c](auto& sink) { idx1KeyFramesByData(c, sink); });
    const WalkBlock block;
    if (!block.ok()) return STATUS_ERROR;
    zv::KeyFrameTableBuilder builder(c.keyFrameTableLimit);
    const Digits video(c.videoStreamId);
    Idx1KeyCount counter{video, builder.mostRecords(), 0};
    zv::walkIdx1RunsIn(c, c.parseStream, c.idx1Size, c.idx1Offset, c.moviOffset, block.get(), counter);
    if (!builder.reserveExact(counter.records)) return STATUS_ERROR;
    if (counter.records != 0) {
        Idx1KeyFill fill{video, builder.block(), counter.records, 0, 0};
        zv::walkIdx1RunsIn(c, c.parseStream, c.idx1Size, c.idx1Offset, c.moviOffset, block.get(), fill);
        builder.filled(fill.records);
    }
    return builder.finish(c);
}

ZVStatus buildFromOdml(ZVaviCore& c) {
    ZVaviINDX* super = zv::videoSuperIndex(c);
    if (super == nullptr) return STATUS_ERROR;
    ZVaviINDX* ix = new ZVaviINDX();
    if (ix == nullptr) return STATUS_ERROR;
    const zv::OdmlLimits limits = zv::OdmlLimits::of(c);
    const ZVStatus status =
        buildTable(c, [&](auto& sink) { odmlKeyFrames(c, limits, super, ix, sink); });
    ix->Release();
    return status;
}

void copyOut(const IFrameEntry& e, uint64_t* position, uint32_t* size, uint32_t* frameNumber) {
    *position = e.position;
    *size = e.size;
    *frameNumber = e.frameNumber;
}

}  // namespace

// One rule for every call, the first (which builds the table) and later
// ones alike: the cursor goes on the first key frame at or after the
// position, so a host passing the key frame on screen steps from it in
// either direction. Past the last key frame it goes one past the last
// record: stepping back returns the last key frame, forward STATUS_END.
ZVStatus ZVaviCore::InitIFrame(uint64_t position) {
    NetCall call(this);
    if (iframeTable == nullptr) {
        const ZVStatus built = useIdx1 != 0 ? buildFromIdx1(*this) : buildFromOdml(*this);
        if (call.interrupted()) {
            // A table built from a cut read: the next call builds it again.
            ZVFree(iframeTable);
            iframeTable = nullptr;
            iframeCount = 0;
            iframeCursor = 0;
            return STATUS_ERROR;
        }
        if (built != STATUS_OK) return built;
    }
    int32_t i = 0;
    while (i < iframeCount && iframeTable[i].position < position) ++i;
    iframeCursor = i;
    return STATUS_OK;
}

ZVStatus ZVaviCore::GetNextIFrame(uint64_t* position, uint32_t* size, uint32_t* frameNumber) {
    if (iframeTable == nullptr) return STATUS_ERROR;
    const int64_t next = static_cast<int64_t>(iframeCursor) + 1;
    if (next < iframeCount) {
        iframeCursor = static_cast<int32_t>(next);
        copyOut(iframeTable[next], position, size, frameNumber);
        return STATUS_OK;
    }
    // One past the last record, so that stepping back returns the last.
    iframeCursor = iframeCount;
    return STATUS_END;
}

ZVStatus ZVaviCore::GetPrevIFrame(uint64_t* position, uint32_t* size, uint32_t* frameNumber) {
    if (iframeTable == nullptr) return STATUS_ERROR;
    const int64_t prev = static_cast<int64_t>(iframeCursor) - 1;
    if (prev >= 0) {
        iframeCursor = static_cast<int32_t>(prev);
        copyOut(iframeTable[prev], position, size, frameNumber);
        return STATUS_OK;
    }
    // Back on the first record: stepping forward then returns record 1.
    iframeCursor = 0;
    return STATUS_END;
}

ZVStatus ZVaviCore::TrickModeSupport(uint8_t* supported) {
    *supported = 0;
    if (recovery != nullptr) {
        *supported = 1;
        return STATUS_OK;
    }
    if (useIdx1 == 1) {
        if (idx1Offset != 0) *supported = 1;
    } else if (useIdx1 == 0) {
        if (odmlIndexCount != 0) *supported = 1;
    }
    return STATUS_OK;
}
