// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "odml_limits.h"

#include "format/avi.h"

namespace zv {

namespace {

// The end of what a source without a known size serves, at most `claimed`:
// one byte read when the byte before `claimed` is there, else a search for
// the last byte that is (some 30 single-byte reads).
uint64_t servedEnd(ZVfileStream* s, uint64_t claimed) {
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

}  // namespace

uint32_t entriesInChunk(uint32_t chunkSize, uint32_t stride, uint32_t recordBytes) {
    const uint32_t headerInSize = kOdmlIndexHeaderBytes - kChunkHeaderBytes;
    if (chunkSize < headerInSize || chunkSize - headerInSize < recordBytes) return 0;
    const uint32_t room = chunkSize - headerInSize - recordBytes;
    if (stride == 0) return UINT32_MAX;
    return room / stride + 1;
}

OdmlLimits OdmlLimits::of(const ZVaviCore& c) {
    OdmlLimits limits{UINT64_MAX, c.fileSize};
    if (c.fileSize != 0) {
        limits.entryBudget = c.fileSize / kChunkHeaderBytes;
        return limits;
    }
    uint64_t end = 0;
    for (uint32_t i = 0; i < c.moviCount && i < ZVaviCore::kMaxMoviLists; ++i) {
        const uint64_t listEnd = c.moviLists[i].dataPos + c.moviLists[i].dataSize;
        if (listEnd > end) end = listEnd;
    }
    if (end != 0 && c.parseStream != nullptr) end = servedEnd(c.parseStream, end);
    if (end != 0) limits.entryBudget = end / kChunkHeaderBytes;
    return limits;
}

}  // namespace zv
