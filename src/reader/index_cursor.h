// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// One stream's way through the file's index: the next chunk of that stream,
// read from the "idx1" entries or from the stream's OpenDML standard
// indexes, in blocks. Each stream of the packet reader has its own, so a
// stream whose chunks lie far from the others' is read from its own place.
#ifndef ZVAVI_READER_INDEX_CURSOR_H
#define ZVAVI_READER_INDEX_CURSOR_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVaviINDX.h"
#include "ZVfileStream.h"

namespace zv {

// A chunk as an index names it.
struct ChunkRef {
    uint64_t chunkPos;  // the chunk header
    uint32_t size;      // data bytes, without the header
    uint16_t type;      // the two-character type ("dc", "wb", "pc"); 0 when the index has none
    uint8_t key;        // the index marks it a key frame
    // An OpenDML entry whose chunk does not lie inside the file: it names
    // no bytes (size 0, no key frame) and is not to be read.
    uint8_t outside;
};

// Where a cursor stands, to come back to it.
struct CursorMark {
    uint32_t outer;   // OpenDML: the super-index entry; idx1: 0
    uint32_t inner;   // idx1: the entry; OpenDML: the entry of that standard index
    uint64_t budget;  // OpenDML: entries still allowed
};

enum class CursorStep { kChunk, kEnd, kFailed };

class IndexCursor {
public:
    IndexCursor();
    ~IndexCursor();
    IndexCursor(const IndexCursor&) = delete;
    IndexCursor& operator=(const IndexCursor&) = delete;

    // false when memory runs out. The stream is the reader's index stream.
    bool openIdx1(ZVaviCore* core, ZVfileStream* stream, uint32_t streamNumber);
    // super: the stream's super index (one of the demuxer's readers).
    bool openOdml(ZVaviCore* core, ZVfileStream* stream, ZVaviINDX* super, uint32_t streamNumber);
    bool isOpen() const { return kind != kNone; }

    // kFailed: a read of data that should be there failed; the same call
    // may be made again.
    CursorStep next(ChunkRef* out);
    CursorMark mark() const;
    void restore(const CursorMark& m);
    // Back to the stream's first chunk.
    void rewind();
    // OpenDML standard indexes not read: named again by the super index, or
    // whose first chunk lies at or before the last one given.
    uint64_t refusedIndexes() const { return refused; }

private:
    enum Kind { kNone, kIdx1, kOdml };
    static const uint32_t kBlockBytes = 1024;

    CursorStep nextIdx1(ChunkRef* out);
    CursorStep nextOdml(ChunkRef* out);
    // kChunk: loaded (perhaps empty), kEnd: no such entry, kFailed: the
    // fetch failed, nothing changed but the load mark.
    CursorStep loadStandardIndex(uint32_t i);
    bool fillBlock(uint64_t pos, uint32_t recordBytes, uint32_t records, uint32_t* got);

    Kind kind;
    ZVaviCore* core;
    ZVfileStream* stream;
    uint32_t number;
    uint8_t* block;
    uint32_t blockFirst;  // entry number of the block's first record
    uint32_t blockCount;  // records in the block
    // idx1
    uint32_t entryCount;
    uint32_t entry;
    uint32_t rebase;
    // OpenDML
    ZVaviINDX* super;
    ZVaviINDX* ix;
    uint32_t superCount;
    uint32_t superEntry;
    bool ixLoaded;
    uint32_t ixEntries;
    uint32_t ixEntry;
    uint64_t budget;
    uint64_t fullBudget;
    // A super index whose slots name one standard index again and again
    // would replay its chunks: the chunks a cursor gives move forward.
    bool given;
    uint64_t lastChunkPos;
    uint64_t lastIndexPos;
    uint64_t refused;
};

// The super index of a stream among the demuxer's OpenDML readers, or null.
ZVaviINDX* superIndexOf(ZVaviCore* core, ZVfileStream* stream, uint32_t streamNumber);

}  // namespace zv

#endif
