// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Bounds shared by the walks over OpenDML standard indexes: the key-frame
// table and seek by time. nEntriesInUse and wLongsPerEntry are file values;
// a damaged pair must not make a walk take minutes.
#ifndef ZVAVI_INDEX_ODML_WALK_H
#define ZVAVI_INDEX_ODML_WALK_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVaviINDX.h"
#include "format/index_records.h"

namespace zv {

// The end of what a source without a known size serves, at most `claimed`:
// one byte read when the byte before `claimed` is there, else a search for
// the last byte that is (some 30 single-byte reads).
inline uint64_t servedEnd(ZVfileStream* s, uint64_t claimed) {
    uint8_t byte = 0;
    s->Seek(claimed - 1);
    if (s->ReadUInt8(&byte) == 1) return claimed;
    // Bytes below lo are there; the byte at hi is not.
    uint64_t lo = 0;
    uint64_t hi = claimed - 1;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        s->Seek(mid);
        if (s->ReadUInt8(&byte) == 1)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Entries one walk reads at most. Each stands for a chunk with its 8-byte
// header, so a file holds no more than its size / 8; a damaged count, or
// super index entries that name one standard index again and again, claim
// billions. Without a known file size (a server that sends no length) the
// chunks lie in the movi lists the RIFF walk found, as far as the source
// really serves them: list sizes are file values too, and a claim of 4 GiB
// would bound nothing. With neither, only the reads bound a walk.
inline uint64_t odmlEntryBudget(const ZVaviCore& c) {
    if (c.fileSize != 0) return c.fileSize / 8;
    uint64_t end = 0;
    for (uint32_t i = 0; i < c.moviCount && i < ZVaviCore::kMaxMoviLists; ++i) {
        const uint64_t listEnd = c.moviLists[i].dataPos + c.moviLists[i].dataSize;
        if (listEnd > end) end = listEnd;
    }
    if (end != 0 && c.parseStream != nullptr) end = servedEnd(c.parseStream, end);
    return end != 0 ? end / 8 : UINT64_MAX;
}

// An index read from the file with a wLongsPerEntry of 0 reads its first
// record for every entry: the walks read it once and take the others as
// copies of it.
inline bool repeatsFirstRecord(const ZVaviINDX& ix) {
    return ix.entries == nullptr && ix.longsPerEntry == 0;
}

// How many of an index's m entries a walk reads. Read from the file, entry n
// lies at the chunk + 32 + n x wLongsPerEntry x 4, the product in 32 bits:
// past 4 GiB from the chunk, where no chunk of a 32-bit size reaches, it
// wraps back over the file, and a large stride over a file past 4 GiB would
// read a different place for every entry of a count in the millions. The
// entries past that span are not read, as entries that cannot be read.
inline uint32_t entriesToRead(const ZVaviINDX& ix, uint32_t m) {
    if (ix.entries != nullptr) return m;
    const uint64_t stride = static_cast<uint64_t>(ix.longsPerEntry) * 4;
    if (stride == 0) return m < 1 ? m : 1;
    const uint64_t inSpan = (0x100000000ull + stride - 1) / stride;
    return m < inSpan ? m : static_cast<uint32_t>(inSpan);
}

// Entries of a standard index that was not loaded, taken in rising order.
// GetEntry seeks and reads each one; an audio count near the end of a long
// file, or the key-frame table, takes hundreds of thousands of them, so
// runs of entries are read with one Read and decoded here as GetEntry
// decodes them. Indexes of another kind or stride, and runs that cannot be
// read whole, go through GetEntry.
class StandardEntries {
public:
    StandardEntries(ZVaviINDX* ix, ZVfileStream* stream)
        : ix(ix), stream(stream), first(0), count(0) {}

    // Entry j: the chunk header's position, the size without the key-frame
    // bit, the key-frame flag.
    bool get(uint32_t j, uint64_t* offset, uint32_t* size, uint8_t* keyFrame) {
        if (j - first >= count && !fill(j)) {
            uint64_t offset2 = 0;
            uint32_t duration = 0;
            return ix->GetEntry(j, offset, &offset2, size, keyFrame, &duration) == STATUS_OK;
        }
        const StandardIndexEntry e = standardIndexEntryAt(block + (j - first) * kStride, ix->baseOffset);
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
        if (stream == nullptr || ix->indexType != ZVaviINDX::kStandardIndex ||
            ix->longsPerEntry * 4 != kStride || ix->entries != nullptr || j >= ix->entriesInUse)
            return false;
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

    ZVaviINDX* ix;
    ZVfileStream* stream;
    uint32_t first;
    uint32_t count;
    uint8_t block[kBlockEntries * kStride];
};

}  // namespace zv

#endif
