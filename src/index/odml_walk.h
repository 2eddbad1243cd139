// Bounds shared by the walks over OpenDML standard indexes: the key-frame
// table and seek by time. nEntriesInUse and wLongsPerEntry are file values;
// a damaged pair must not make a walk take minutes.
#ifndef ZVAVI_INDEX_ODML_WALK_H
#define ZVAVI_INDEX_ODML_WALK_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVaviINDX.h"

namespace zv {

// Entries one walk reads at most. Each stands for a chunk with its 8-byte
// header, so a file holds no more than its size / 8; a damaged count, or
// super index entries that name one standard index again and again, claim
// billions. Without a known file size (a server that sends no length) the
// chunks lie in the movi lists the RIFF walk found; with neither, only the
// reads bound a walk.
inline uint64_t odmlEntryBudget(const ZVaviCore& c) {
    if (c.fileSize != 0) return c.fileSize / 8;
    uint64_t end = 0;
    for (uint32_t i = 0; i < c.moviCount && i < ZVaviCore::kMaxMoviLists; ++i) {
        const uint64_t listEnd = c.moviLists[i].dataPos + c.moviLists[i].dataSize;
        if (listEnd > end) end = listEnd;
    }
    return end != 0 ? end / 8 : UINT64_MAX;
}

// An index read from the file with a wLongsPerEntry of 0 reads its first
// record for every entry: the walks read it once and take the others as
// copies of it.
inline bool repeatsFirstRecord(const ZVaviINDX& ix) {
    return ix.entries == nullptr && ix.longsPerEntry == 0;
}

}  // namespace zv

#endif
