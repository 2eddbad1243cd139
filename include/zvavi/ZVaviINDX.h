// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// ZVaviINDX: reader of one OpenDML index chunk ("indx" super or field
// index, "ix##" standard index). Shared object: dispose with Release.
#ifndef ZVAVI_ZVAVIINDX_H
#define ZVAVI_ZVAVIINDX_H

#include <stdint.h>

#include "ZVfileStream.h"
#include "ZVobject.h"
#include "zvdefs.h"

class ZV_EXPORT ZVaviINDX : public ZVobject {
public:
    enum : uint32_t { kNone = 0, kSuperIndex = 1, kStandardIndex = 2, kFieldIndex = 3 };
    enum : uint32_t { kDataAudio = 1, kDataOther = 2 };

    ZVaviINDX();
    ~ZVaviINDX() override;

    // Reads the header of the index chunk at chunkPos; with load not 0 also
    // every entry. The stream's position is the same afterwards, also on
    // failure. Takes a reference to the stream.
    ZVStatus Init(ZVfileStream* stream, uint64_t chunkPos, uint8_t load);
    ZVStatus IndexType(uint32_t* out);
    ZVStatus IndexedDataType(uint32_t* out);
    ZVStatus TotalEntries(uint32_t* out);
    // Entry n. Standard/field index: offset = absolute position of the data
    // chunk's header, size without the key-frame bit. Super index: offset =
    // position of a standard index chunk, duration in stream ticks.
    ZVStatus GetEntry(uint32_t n, uint64_t* offset, uint64_t* offset2, uint32_t* size,
                      uint8_t* keyFrame, uint32_t* duration);
    ZVStatus GetNextEntry(uint64_t* offset, uint64_t* offset2, uint32_t* size, uint8_t* keyFrame,
                          uint32_t* duration);

    // Fields in declaration order.
    ZVfileStream* stream;
    uint64_t chunkPos;
    uint32_t indexType;
    uint32_t indexedDataType;
    uint32_t entriesInUse;
    uint32_t lastEntry;
    uint32_t longsPerEntry;
    uint64_t baseOffset;
    void* entries;  // loaded records of the kind's layout, or null
};

#endif
