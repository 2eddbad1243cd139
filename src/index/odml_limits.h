// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// What a count from an OpenDML index may cost. nEntriesInUse and
// wLongsPerEntry are file values: a damaged pair must neither size a table
// beyond what the file holds nor make a walk take minutes. Every such bound
// is here; the reader applies the chunk's own, the walks the rest.
#ifndef ZVAVI_INDEX_ODML_LIMITS_H
#define ZVAVI_INDEX_ODML_LIMITS_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVaviINDX.h"

namespace zv {

// How many entries of an index chunk lie whole inside it, read `stride`
// bytes apart from its 32-byte header on. chunkSize is the size field of
// the chunk header; the index header takes 24 of those bytes. A stride of 0
// reads every entry at the first one's place: then all of them lie inside
// when that one does. Entries past the chunk are never read, and the 32-bit
// product of GetEntry (n x wLongsPerEntry x 4) never wraps below these.
uint32_t entriesInChunk(uint32_t chunkSize, uint32_t stride, uint32_t recordBytes);

// An index read from the file with a wLongsPerEntry of 0 reads its first
// record for every entry: the walks read it once and take the others as
// copies of it.
inline bool repeatsFirstRecord(const ZVaviINDX& ix) {
    return ix.entries == nullptr && ix.longsPerEntry == 0;
}

// The bounds of one call that walks OpenDML indexes (a seek, an audio
// count, a key-frame build), taken once at its start and passed down.
struct OdmlLimits {
    // Entries one walk reads at most. Each stands for a chunk with its
    // 8-byte header, so a file holds no more than its size / 8; copies of
    // one record, or super index entries that name one standard index again
    // and again, claim billions. Without a known file size the chunks lie in
    // the movi lists the RIFF walk found, as far as the source really serves
    // them (list sizes are file values too). With neither, UINT64_MAX: the
    // chunk bounds and the reads bound a walk.
    uint64_t entryBudget;
    // The file size, 0 when the source does not tell it.
    uint64_t fileSize;

    // Reads one byte, or some 30 when the movi lists claim more than the
    // source serves.
    static OdmlLimits of(const ZVaviCore& core);

    // Super index entries a walk takes of n: 16 bytes each, so half the
    // budget.
    uint32_t superEntries(uint32_t n) const {
        const uint64_t most = entryBudget / 2;
        return n <= most ? n : static_cast<uint32_t>(most);
    }

    // False for a standard index count the file cannot hold, against the
    // file size alone: copies of one record are searched without reading
    // each, so the movi-list bound would refuse an index the search serves.
    bool standardCountInFile(uint32_t m) const { return fileSize == 0 || m <= fileSize / 8; }
};

}  // namespace zv

#endif
