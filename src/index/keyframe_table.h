// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The key-frame table as its builds append to it: from the "idx1" and
// OpenDML walks (keyframes.cpp), counted first, and from a scan of "movi"
// (recover/), which appends in slices and lends the table to the demuxer
// between them.
// Internal.
#ifndef ZVAVI_INDEX_KEYFRAME_TABLE_H
#define ZVAVI_INDEX_KEYFRAME_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "ZVaviCore.h"

namespace zv {

// The table as a walk appends to it, never beyond the demuxer's limit. A
// build over an index walks it twice: a count (KeyFrameCounter), then the
// fill of one block of that size (reserveExact), so no record is copied and
// no page is touched that the table does not keep. A scan of "movi", whose
// key frames are not known before it ends, appends to a block that doubles
// as records arrive and is trimmed at the end (reserve): counting first
// would mean walking every chunk header twice.
class KeyFrameTableBuilder {
public:
    explicit KeyFrameTableBuilder(uint32_t limitBytes) : most(limitBytes / sizeof(IFrameEntry)) {
        // iframeCount is signed 32-bit.
        if (most > static_cast<size_t>(INT32_MAX)) most = static_cast<size_t>(INT32_MAX);
    }
    ~KeyFrameTableBuilder() { ZVFree(table); }
    KeyFrameTableBuilder(const KeyFrameTableBuilder&) = delete;
    KeyFrameTableBuilder& operator=(const KeyFrameTableBuilder&) = delete;

    // The records the limit allows.
    size_t mostRecords() const { return most; }

    // One block for exactly `records` records (a table of none still gets
    // one, which marks it built); false past the limit or without memory.
    bool reserveExact(size_t records) {
        if (records > most) return false;
        table = static_cast<IFrameEntry*>(ZVMalloc((records == 0 ? 1 : records) * sizeof(IFrameEntry)));
        if (table == nullptr) return false;
        capacity = records;
        exact = true;
        return true;
    }

    // The exact block, for a walk that writes the records itself, and the
    // records it wrote there (at most the block's).
    IFrameEntry* block() const { return table; }
    void filled(size_t records) { count = records < capacity ? records : capacity; }

    // False when the table cannot take the record: the walk ends.
    bool operator()(uint32_t frame, uint64_t position, uint32_t size) {
        if (count == capacity && (exact || !grow())) {
            // An exact block holds what the count found.
            failed = !exact;
            return false;
        }
        IFrameEntry& e = table[count];
        e.frameNumber = frame;
        e.position = position;
        e.size = size;
        ++count;
        return true;
    }

    // Hands the table to the demuxer in a block of its final size. A table
    // of no records is still a table: a one-record block marks it built, so
    // later calls search it instead of walking the index again.
    ZVStatus finish(ZVaviCore& c) {
        if (failed) return STATUS_ERROR;
        if (table == nullptr || (!exact && count != capacity)) {
            const size_t records = count == 0 ? 1 : count;
            IFrameEntry* trimmed = static_cast<IFrameEntry*>(ZVMalloc(records * sizeof(IFrameEntry)));
            if (trimmed == nullptr) return STATUS_ERROR;
            if (count != 0) ZVMemcpy(trimmed, table, count * sizeof(IFrameEntry));
            ZVFree(table);
            table = trimmed;
        }
        c.iframeTable = table;
        c.iframeCount = static_cast<int32_t>(count);
        table = nullptr;
        return STATUS_OK;
    }

    // A scan's table lives in the demuxer between slices, so that seeks and
    // key-frame steps see what has been found so far: take() takes it back
    // for a slice (the demuxer then has none), lend() hands it over again
    // in the block it grows in. reserve() gives a table of no records its
    // block.
    bool reserve() { return capacity != 0 || grow(); }
    void take(ZVaviCore& c) {
        table = c.iframeTable;
        c.iframeTable = nullptr;
        c.iframeCount = 0;
    }
    void lend(ZVaviCore& c) {
        c.iframeTable = table;
        c.iframeCount = static_cast<int32_t>(count);
        table = nullptr;
    }
    size_t records() const { return count; }

private:
    // Past the limit the build fails: the table would take more memory than
    // the host allows, which on a device means the OOM killer, not a status.
    bool grow() {
        if (capacity == most) return false;
        size_t next = capacity == 0 ? kFirstRecords : capacity * 2;
        if (next > most || next < capacity) next = most;
        IFrameEntry* grown = static_cast<IFrameEntry*>(ZVMalloc(next * sizeof(IFrameEntry)));
        if (grown == nullptr) return false;
        if (count != 0) ZVMemcpy(grown, table, count * sizeof(IFrameEntry));
        ZVFree(table);
        table = grown;
        capacity = next;
        return true;
    }

    static const size_t kFirstRecords = 256;
    size_t most;
    IFrameEntry* table = nullptr;
    size_t capacity = 0;
    size_t count = 0;
    bool exact = false;
    bool failed = false;
};

// The counting walk: the records a build will append, up to one past the
// limit (the walk stops there; the build then fails without allocating).
struct KeyFrameCounter {
    size_t records;
    size_t most;
    bool operator()(uint32_t, uint64_t, uint32_t) { return ++records <= most; }
};

}  // namespace zv

#endif
