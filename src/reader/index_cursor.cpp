// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "reader/index_cursor.h"

#include "container/net_settings.h"
#include "format/avi.h"
#include "format/bytes.h"
#include "format/index_records.h"
#include "index/idx1_facts.h"
#include "index/odml_limits.h"
#include "index/odml_walk.h"

namespace zv {

// Gives the chunks of one stream, one per call to next, from either the idx1 entries or the
// standard indexes that an OpenDML super index names. An open call sets kind last, so next reports
// kEnd until one has succeeded. Both paths read through one block buffer, and a blockCount of 0
// forces a refill. The OpenDML path also spends a budget and refuses indexes that repeat or go
// backwards, which bounds the work on a looping super index. The cursor owns the block and ix; it
// does not release core, stream or super.
IndexCursor::IndexCursor()
    : kind(kNone), core(nullptr), stream(nullptr), number(0), block(nullptr), blockFirst(0),
      blockCount(0), entryCount(0), entry(0), rebase(0), super(nullptr), ix(nullptr),
      superCount(0), superEntry(0), ixLoaded(false), ixEntries(0), ixEntry(0), budget(0),
      fullBudget(0), given(false), lastChunkPos(0), lastIndexPos(UINT64_MAX), refused(0) {}

IndexCursor::~IndexCursor() {
    ZVFree(block);
    if (ix != nullptr) ix->Release();
}

// False means only that memory ran out. A first entry that cannot be read still gives an open
// cursor, but one with no entries, so next reports kEnd.
bool IndexCursor::openIdx1(ZVaviCore* c, ZVfileStream* s, uint32_t streamNumber) {
    block = static_cast<uint8_t*>(ZVMalloc(kBlockBytes));
    if (block == nullptr) return false;
    core = c;
    stream = s;
    number = streamNumber;
    entryCount = idx1EntriesHeld(*c);
    if (c->idx1BaseKnown == 0 && entryCount != 0) {
        // The first entry read through getIndexEntry settles, for every
        // reader of the demuxer, whether the offsets are relative.
        uint32_t offset = 0, flags = 0, size = 0, type = 0;
        uint16_t n = 0;
        if (c->getIndexEntry(s, c->idx1Offset, &offset, &flags, &size, c->moviOffset, &n, &type) !=
            STATUS_OK)
            entryCount = 0;
    }
    rebase = idx1Rebase(c->idx1Relative != 0, c->moviOffset);
    kind = kIdx1;
    return true;
}

bool IndexCursor::openOdml(ZVaviCore* c, ZVfileStream* s, ZVaviINDX* superIndex,
                           uint32_t streamNumber) {
    // Both allocations are made before the test. If one fails, the other is already in its member
    // and the destructor frees it.
    block = static_cast<uint8_t*>(ZVMalloc(kBlockBytes));
    ix = new ZVaviINDX();
    if (block == nullptr || ix == nullptr) return false;
    core = c;
    stream = s;
    number = streamNumber;
    super = superIndex;
    const OdmlLimits limits = OdmlLimits::of(*c);
    super->TotalEntries(&superCount);
    superCount = limits.superEntries(superCount);
    fullBudget = limits.entryBudget;
    budget = fullBudget;
    kind = kOdml;
    return true;
}

// Reads as many whole records as fit in the block, at most the number asked for. After a short
// read only complete records count: with 16-byte records, a read from 4096 that stops at 4196
// gives 100 / 16 = 6 records. True with *got 0 means the end of the data, false a failure worth
// retrying.
bool IndexCursor::fillBlock(uint64_t pos, uint32_t recordBytes, uint32_t records, uint32_t* got) {
    uint32_t n = kBlockBytes / recordBytes;
    if (n > records) n = records;
    stream->Seek(pos);
    if (stream->Read(n * recordBytes, block) == STATUS_OK) {
        *got = n;
        return true;
    }
    // The bytes that could be read are in the block.
    const uint64_t end = stream->GetPosition();
    *got = end > pos ? static_cast<uint32_t>((end - pos) / recordBytes) : 0;
    if (*got != 0) return true;
    // Nothing there: the end of a cut file, unless the file says the bytes
    // exist or the fetch failed (without a size, a failed fetch and the end
    // look alike to the stream).
    if (NetCall::interrupted(*core)) return false;
    // The second test catches a pos at or past the end before the subtraction could wrap. With a
    // size of 1000 and 16-byte records, pos 990 leaves 10 bytes, which is an end; pos 900 leaves
    // 100, so the read failed.
    return core->fileSize == 0 || core->fileSize - 1 < pos || core->fileSize - pos < recordBytes;
}

CursorStep IndexCursor::next(ChunkRef* out) {
    if (kind == kIdx1) return nextIdx1(out);
    if (kind == kOdml) return nextOdml(out);
    return CursorStep::kEnd;
}

CursorStep IndexCursor::nextIdx1(ChunkRef* out) {
    while (entry < entryCount) {
        if (entry - blockFirst >= blockCount) {
            uint32_t got = 0;
            const uint64_t pos = static_cast<uint64_t>(core->idx1Offset) +
                                 static_cast<uint64_t>(entry) * kIdx1EntryBytes;
            // Neither entry nor the block bounds have moved, so the same call tries this read
            // again.
            if (!fillBlock(pos, kIdx1EntryBytes, entryCount - entry, &got)) return CursorStep::kFailed;
            // Nothing more: the end of a cut file (tried again if asked again).
            if (got == 0) break;
            blockFirst = entry;
            blockCount = got;
        }
        const Idx1Entry e{block + (entry - blockFirst) * kIdx1EntryBytes, rebase};
        // Moved on before the stream test, so entries of other streams are passed over too.
        ++entry;
        if (e.streamNumber() != number) continue;
        out->chunkPos = e.offset();
        out->size = e.size();
        out->type = e.chunkType();
        out->key = e.keyFrame() ? 1 : 0;
        out->outside = 0;
        return CursorStep::kChunk;
    }
    return CursorStep::kEnd;
}

CursorStep IndexCursor::loadStandardIndex(uint32_t i) {
    ixEntries = 0;
    ixEntry = 0;
    blockCount = 0;
    blockFirst = 0;
    // Set before anything is read: an index that turns out bad then counts as loaded with no
    // entries, and nextOdml steps over it.
    ixLoaded = true;
    uint64_t ixPos = 0, offset2 = 0;
    uint32_t size = 0, duration = 0;
    uint8_t key = 0;
    if (super->GetEntry(i, &ixPos, &offset2, &size, &key, &duration) != STATUS_OK) return CursorStep::kEnd;
    if (ix->Init(stream, ixPos, 0) != STATUS_OK) {
        // An index the fetch could not read is no bad index to step over:
        // the same call made again loads it.
        if (NetCall::interrupted(*core)) {
            ixLoaded = false;
            return CursorStep::kFailed;
        }
        return CursorStep::kChunk;
    }
    uint32_t m = 0;
    ix->TotalEntries(&m);
    // Copies of one record (wLongsPerEntry 0) are one chunk.
    ixEntries = repeatsFirstRecord(*ix) && m > 1 ? 1 : m;
    return CursorStep::kChunk;
}

CursorStep IndexCursor::nextOdml(ChunkRef* out) {
    for (;;) {
        if (!ixLoaded) {
            if (superEntry >= superCount || budget == 0) return CursorStep::kEnd;
            // A load costs one unit and so does each entry given: an index of 3 entries takes a
            // budget of 10 down to 6. Charging the load bounds a run of empty indexes as well. A
            // failed load is refunded, so that retries cost nothing.
            --budget;
            const CursorStep loaded = loadStandardIndex(superEntry);
            if (loaded == CursorStep::kFailed) ++budget;
            if (loaded != CursorStep::kChunk) return loaded;
            // Catches a slot that names the same index as the last non-empty one loaded. With
            // ixEntries at 0, the test below moves on to the next slot.
            if (ixEntries != 0 && ix->chunkPos == lastIndexPos) {
                ++refused;
                ixEntries = 0;
            }
            if (ixEntries != 0) lastIndexPos = ix->chunkPos;
        }
        if (ixEntry >= ixEntries) {
            ++superEntry;
            ixLoaded = false;
            continue;
        }
        if (budget == 0) return CursorStep::kEnd;
        const uint32_t j = ixEntry;
        StandardIndexEntry e{0, 0, 0};
        if (readableInBlocks(*ix)) {
            if (j - blockFirst >= blockCount) {
                uint32_t got = 0;
                const uint64_t pos = ix->chunkPos + kOdmlIndexHeaderBytes +
                                     static_cast<uint64_t>(j) * kStandardIndexEntryBytes;
                if (!fillBlock(pos, kStandardIndexEntryBytes, ixEntries - j, &got))
                    return CursorStep::kFailed;
                if (got == 0) {
                    // The file ends inside this index. Its count is cut to the entries already
                    // passed, so the loop goes on with the next super-index entry.
                    ixEntries = j;
                    continue;
                }
                blockFirst = j;
                blockCount = got;
            }
            e = standardIndexEntryAt(block + (j - blockFirst) * kStandardIndexEntryBytes,
                                     ix->baseOffset);
        } else {
            // Entries of other layouts are decoded one at a time by the reader itself.
            uint64_t offset2 = 0;
            uint32_t duration = 0;
            if (ix->GetEntry(j, &e.chunkPos, &offset2, &e.size, &e.keyFrame, &duration) != STATUS_OK) {
                ixEntries = j;
                continue;
            }
        }
        // An entry outside the file says nothing of where the chunks are.
        const bool outside = dropEntryOutsideFile(*core, &e);
        // Only the first entry of an index is compared. If the last chunk given was at 5000, an
        // index that starts at 5000 or before is dropped whole, with no charge for its entry.
        if (!outside && j == 0 && given && e.chunkPos <= lastChunkPos) {
            ++refused;
            ixEntries = 0;
            continue;
        }
        --budget;
        ++ixEntry;
        if (!outside) {
            given = true;
            lastChunkPos = e.chunkPos;
        }
        out->outside = outside ? 1 : 0;
        out->chunkPos = e.chunkPos;
        out->size = e.size;
        out->type = 0;
        out->key = e.keyFrame;
        return CursorStep::kChunk;
    }
}

// ixEntry still holds the old index's value while none is loaded, so 0 is stored then.
CursorMark IndexCursor::mark() const {
    if (kind == kIdx1) return CursorMark{0, entry, 0};
    return CursorMark{superEntry, ixLoaded ? ixEntry : 0, budget};
}

void IndexCursor::restore(const CursorMark& m) {
    blockCount = 0;
    blockFirst = 0;
    // Going back is allowed here: without these two resets, nextOdml would refuse the earlier
    // index as a repeat or a step backwards.
    given = false;
    lastIndexPos = UINT64_MAX;
    if (kind == kIdx1) {
        entry = m.inner;
        return;
    }
    if (kind != kOdml) return;
    superEntry = m.outer;
    budget = m.budget;
    ixLoaded = false;
    // The mark's budget has already paid for this load, so it is not charged again. A mark of {2,
    // 5, 40} reloads the index of slot 2 and goes on at its entry 5 with 40 left. With inner 0 the
    // load is left to nextOdml.
    if (m.inner != 0 && superEntry < superCount && loadStandardIndex(superEntry) == CursorStep::kChunk)
        ixEntry = m.inner < ixEntries ? m.inner : ixEntries;
}

void IndexCursor::rewind() {
    restore(CursorMark{0, 0, fullBudget});
}

ZVaviINDX* superIndexOf(ZVaviCore* core, ZVfileStream* stream, uint32_t streamNumber) {
    for (uint32_t k = 0; k < core->odmlIndexCount && k < ZVaviCore::kMaxOdmlIndexes; ++k) {
        ZVaviINDX* r = core->odmlIndex[k];
        if (r == nullptr || r->indexType != ZVaviINDX::kSuperIndex) continue;
        // dwChunkId names the indexed chunks ("01wb"); the reader keeps only
        // their data type, so the stream digits are read again.
        uint8_t id[4];
        // The id follows 8 bytes of chunk header, 2 of entry size, 1 each of sub-type and type,
        // and 4 of entry count: 16 in all. This moves the shared stream, which does no harm to
        // fillBlock because it seeks before each read.
        stream->Seek(r->chunkPos + 16);
        if (stream->Read(4, id) != STATUS_OK) continue;
        if (streamNumberOf(id[0], id[1]) == streamNumber) return r;
    }
    return nullptr;
}

}  // namespace zv
