// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The chunks of the "movi" lists in file order, from their headers, for
// files without an index the packet reader can use (piped captures, cut
// downloads). Reads 8 bytes per chunk and steps over the payloads.
#ifndef ZVAVI_READER_MOVI_WALKER_H
#define ZVAVI_READER_MOVI_WALKER_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVfileStream.h"
#include "reader/index_cursor.h"

namespace zv {

class MoviWalker {
public:
    MoviWalker() : core(nullptr), stream(nullptr), list(0), pos(0), end(0), resync(0) {}
    void open(ZVaviCore* c, ZVfileStream* s);
    // A stream chunk (two digits and a two-character type) with its stream
    // number; kEnd after the last list or where the file ends.
    CursorStep next(ChunkRef* out, uint32_t* streamNumber);
    void rewind();
    // On from a chunk header found before (a recovered key frame's), in the
    // list that holds it.
    void resumeAt(uint64_t chunkHeaderPos);
    // The chunk last given comes again (its read failed).
    void retry(const ChunkRef& chunk) { pos = chunk.chunkPos; }

private:
    // Bytes of garbage stepped over one at a time before a list is given up.
    static const uint32_t kResyncLimit = 1u << 20;

    bool enterList(uint32_t n);

    ZVaviCore* core;
    ZVfileStream* stream;
    uint32_t list;
    uint64_t pos;
    uint64_t end;
    uint32_t resync;
};

}  // namespace zv

#endif
