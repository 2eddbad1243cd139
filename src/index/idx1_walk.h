// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Walking the legacy "idx1" index in blocks, for the builds that read all
// of it (the seek table and the key-frame table). Internal.
#ifndef ZVAVI_INDEX_IDX1_WALK_H
#define ZVAVI_INDEX_IDX1_WALK_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "format/index_records.h"

namespace zv {
namespace idx1walk {

const uint32_t kEntryBytes = kIdx1EntryBytes;

// One block is 4096 bytes on the stack, the size of the stream's window.
const uint32_t kBlockEntries = 256;

// Entries from relative position p on that lie certainly inside the payload
// by getIndexEntry's own bound (its 32-bit sums), at most one block of
// blockEntries; 0 when the entry at p has to go through getIndexEntry.
inline uint32_t wholeEntries(const ZVaviCore& core, uint32_t p, uint32_t payloadSize,
                      uint32_t firstEntryPos, uint32_t blockEntries = kBlockEntries) {
    const uint32_t pos = firstEntryPos + p;
    const uint32_t end = core.idx1Offset + core.idx1Size;
    if (pos > end || end - pos < kEntryBytes) return 0;
    uint32_t count = (end - pos) / kEntryBytes;
    // Entries starting before the payload size belong to the pass.
    const uint32_t left = payloadSize - p;
    const uint32_t inPass = left / kEntryBytes + (left % kEntryBytes != 0 ? 1 : 0);
    if (count > inPass) count = inPass;
    return count < blockEntries ? count : blockEntries;
}

// The block a walk reads into: room for `entries` entries (at least one).
struct Idx1Block {
    uint8_t* bytes;
    uint32_t entries;
};

// Calls visit(p, entries, count, rebase) for runs of the "idx1" entries
// p = 0, 16, 32, ... below the payload size, in file order: `count` entries
// of 16 bytes at `entries`, the first at relative position p, each offset to
// be rebased by `rebase`. Ends when an entry cannot be read or visit returns
// false.
//
// getIndexEntry costs a seek and five typed reads per entry; over an index
// of millions of entries that call overhead, not the I/O, is what a first
// seek would wait for. So whole blocks of entries are read with one Read and
// decoded by the visitor with Idx1Entry, the decoder getIndexEntry's fields
// go through too. getIndexEntry itself still reads the entry that settles
// whether offsets are relative (the first one), every entry outside the
// proven bounds and every entry of a block that could not be read whole, so
// a pass ends on exactly the entry it would end on otherwise; once it has
// read an entry, that entry's 16 bytes are there, and reach visit as a run
// of one. A visitor that takes runs keeps its state in registers across a
// block and pays one call per block, not one per entry.
//
// walkIdx1RunsIn does the same in the caller's block: one of 64 KiB or more
// is read straight from the source by the stream, without the copy out of
// its window.
template <typename VisitRun>
void walkIdx1RunsIn(ZVaviCore& core, ZVfileStream* stream, uint32_t payloadSize,
                    uint32_t firstEntryPos, uint32_t moviBase, Idx1Block block, VisitRun&& visit) {
    uint32_t p = 0;
    uint32_t slowUntil = 0;
    while (p < payloadSize) {
        uint32_t count = 0;
        if (stream != nullptr && core.idx1BaseKnown != 0 && p >= slowUntil)
            count = wholeEntries(core, p, payloadSize, firstEntryPos, block.entries);
        if (count != 0) {
            stream->Seek(firstEntryPos + p);
            if (stream->Read(count * kEntryBytes, block.bytes) != STATUS_OK) {
                // Short at the end of the file: take these entries one by one.
                slowUntil = p + count * kEntryBytes;
                count = 0;
            }
        }
        if (count == 0) {
            uint32_t offset = 0, flags = 0, size = 0, chunkType = 0;
            uint16_t number = 0;
            if (core.getIndexEntry(stream, firstEntryPos + p, &offset, &flags, &size, moviBase,
                                   &number, &chunkType) != STATUS_OK)
                return;
            stream->Seek(firstEntryPos + p);
            if (stream->Read(kEntryBytes, block.bytes) != STATUS_OK) return;
            count = 1;
        }
        const uint32_t rebase = idx1Rebase(core.idx1Relative != 0, moviBase);
        if (!visit(p, static_cast<const uint8_t*>(block.bytes), count, rebase)) return;
        p += count * kEntryBytes;
    }
}

// Out of line: inlined into the seek table's build, with its 4 KiB block in
// that frame, it made the build about 10 % slower on this machine though
// it ran fewer instructions.
template <typename VisitRun>
__attribute__((noinline)) void walkIdx1Runs(ZVaviCore& core, ZVfileStream* stream, uint32_t payloadSize,
                  uint32_t firstEntryPos, uint32_t moviBase, VisitRun&& visit) {
    uint8_t block[kBlockEntries * kEntryBytes];
    walkIdx1RunsIn(core, stream, payloadSize, firstEntryPos, moviBase, Idx1Block{block, kBlockEntries}, visit);
}

// Calls visit(p, entry) for the same entries one at a time, until an entry
// cannot be read or visit returns false.
template <typename Visit>
void walkIdx1(ZVaviCore& core, ZVfileStream* stream, uint32_t payloadSize, uint32_t firstEntryPos,
              uint32_t moviBase, Visit visit) {
    walkIdx1Runs(core, stream, payloadSize, firstEntryPos, moviBase,
                 [&visit](uint32_t p, const uint8_t* e, uint32_t count, uint32_t rebase) {
                     for (uint32_t i = 0; i < count; ++i, e += kEntryBytes, p += kEntryBytes) {
                         if (!visit(p, Idx1Entry{e, rebase})) return false;
                     }
                     return true;
                 });
}

}  // namespace idx1walk

using idx1walk::walkIdx1;
using idx1walk::walkIdx1Runs;
using idx1walk::Idx1Block;
using idx1walk::walkIdx1RunsIn;

}  // namespace zv

#endif
