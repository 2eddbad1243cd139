// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// What the walks over OpenDML indexes share (the key-frame table, seek by
// time and its audio count): the choice of the video super index, and the
// entries of a standard index read in runs. Their bounds are in
// odml_limits.h.
#ifndef ZVAVI_INDEX_ODML_WALK_H
#define ZVAVI_INDEX_ODML_WALK_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVaviINDX.h"
#include "format/index_records.h"
#include "odml_limits.h"
#include "zvavi_open.h"

namespace zv {

// The super index a video walk takes: the first reader that does not index
// audio, else reader 0 (when every reader indexes audio); null when there is
// no reader.
inline ZVaviINDX* videoSuperIndex(const ZVaviCore& c) {
    const uint32_t count =
        c.odmlIndexCount < ZVaviCore::kMaxOdmlIndexes ? c.odmlIndexCount : ZVaviCore::kMaxOdmlIndexes;
    for (uint32_t i = 0; i < count; ++i) {
        ZVaviINDX* r = c.odmlIndex[i];
        uint32_t type = 0;
        if (r != nullptr && r->IndexedDataType(&type) == STATUS_OK && type == ZVaviINDX::kDataOther)
            return r;
    }
    return count != 0 ? c.odmlIndex[0] : nullptr;
}

// An entry whose chunk (header and data) does not lie inside a file of
// known size is not used: a writer that never filled its index, or damage,
// leaves entries that point gigabytes past a file of a few kilobytes. It
// keeps its place among the entries, as an empty chunk that is no key
// frame (a frame number, a chunk of the audio count), so the entries after
// it keep theirs. Every reader of standard-index entries passes them
// through here; the first one met sets the walk report's flag. true when
// the entry was emptied.
inline bool dropEntryOutsideFile(ZVaviCore& c, StandardIndexEntry* e) {
    const uint64_t end = c.fileSize;
    if (end == 0) return false;
    if (e->chunkPos <= end && end - e->chunkPos >= kChunkHeaderBytes + static_cast<uint64_t>(e->size))
        return false;
    e->size = 0;
    e->keyFrame = 0;
    c.walkReport.flags |= ZVAVI_WALK_INDEX_OUTSIDE;
    return true;
}

// Whether a standard index's entries may be read as runs of 8-byte records
// from the file and decoded with standardIndexEntryAt: one not loaded into
// memory whose stride is the record's (GetEntry serves the others).
inline bool readableInBlocks(const ZVaviINDX& ix) {
    return ix.indexType == ZVaviINDX::kStandardIndex && ix.entries == nullptr &&
           ix.longsPerEntry * 4u == kStandardIndexEntryBytes;
}

// Entries of a standard index that was not loaded, taken in rising order.
// GetEntry seeks and reads each one; an audio count near the end of a long
// file, or the key-frame table, takes hundreds of thousands of them, so
// runs of entries are read with one Read and decoded with the entry decoder
// GetEntry uses. Indexes of another kind or stride, and runs that cannot be
// read whole, go through GetEntry.
class StandardEntries {
public:
    StandardEntries(ZVaviCore& core, ZVaviINDX* ix, ZVfileStream* stream)
        : core(core), ix(ix), stream(stream), first(0), count(0) {}

    // Entry j: the chunk header's position, the size without the key-frame
    // bit, the key-frame flag; an entry outside the file is empty.
    bool get(uint32_t j, uint64_t* offset, uint32_t* size, uint8_t* keyFrame) {
        StandardIndexEntry e{0, 0, 0};
        if (j - first >= count && !fill(j)) {
            uint64_t offset2 = 0;
            uint32_t duration = 0;
            if (ix->GetEntry(j, &e.chunkPos, &offset2, &e.size, &e.keyFrame, &duration) != STATUS_OK) {
                *offset = e.chunkPos;
                *size = e.size;
                *keyFrame = e.keyFrame;
                return false;
            }
        } else {
            e = standardIndexEntryAt(block + (j - first) * kStride, ix->baseOffset);
        }
        (void)dropEntryOutsideFile(core, &e);
        *offset = e.chunkPos;
        *keyFrame = e.keyFrame;
        *size = e.size;
        return true;
    }

private:
    static const uint32_t kStride = kStandardIndexEntryBytes;
    static const uint32_t kBlockEntries = 512;

    bool fill(uint32_t j) {
        count = 0;
        if (stream == nullptr || !readableInBlocks(*ix) || j >= ix->entriesInUse) return false;
        uint32_t n = ix->entriesInUse - j;
        if (n > kBlockEntries) n = kBlockEntries;
        // GetEntry forms the entry's place in 32 bits: stay where that agrees.
        if (static_cast<uint64_t>(j + n) * kStride > UINT32_MAX) return false;
        stream->Seek(ix->chunkPos + kOdmlIndexHeaderBytes + static_cast<uint64_t>(j) * kStride);
        if (stream->Read(n * kStride, block) != STATUS_OK) return false;
        first = j;
        count = n;
        return true;
    }

    ZVaviCore& core;
    ZVaviINDX* ix;
    ZVfileStream* stream;
    uint32_t first;
    uint32_t count;
    uint8_t block[kBlockEntries * kStride];
};

}  // namespace zv

#endif
