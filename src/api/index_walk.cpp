// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported walk over every index entry (zvavi_describe.h). It reads through
// the library's own index readers: the "idx1" in blocks by the seek and
// key-frame builds' walk (getIndexEntry settles the offset base), the
// OpenDML indexes by the packet reader's cursor, one per super index, with
// its bounds. It decodes no index record itself.
#include <new>

#include "ZVaviCore.h"
#include "container/net_settings.h"
#include "format/index_records.h"
#include "index/idx1_walk.h"
#include "index/odml_limits.h"
#include "reader/index_cursor.h"
#include "zvavi.h"
#include "zvavi_describe.h"

// Zeroed at open; owns the cursor of the super index being walked.
struct ZVAviIndexWalk {
    ZVaviCore* core;
    uint32_t kind;
    // idx1: entries [first, first + count) of the index are in the block.
    uint32_t next;  // the next entry to hand out
    uint32_t first;
    uint32_t count;
    uint32_t rebase;
    bool ended;
    uint8_t block[zv::idx1walk::kBlockEntries * zv::kIdx1EntryBytes];
    // OpenDML: the reader walked, its cursor, and the id its super index names.
    uint32_t reader;
    uint32_t id;
    zv::IndexCursor* cursor;
};

namespace {

uint32_t streamOfId(uint32_t id) {
    const uint8_t a = id & 0xFFu, b = (id >> 8) & 0xFFu;
    if (a < '0' || a > '9' || b < '0' || b > '9') return ZVAVI_CHUNK_NO_STREAM;
    return zv::streamNumberOf(a, b);
}

bool isSuper(const ZVaviINDX* r) { return r != nullptr && r->indexType == ZVaviINDX::kSuperIndex; }

// The standard indexes a super index names, within the walk's bound, and
// of them those whose header is no standard index there.
void countStandardIndexes(ZVaviCore& c, ZVaviINDX* super, ZVaviINDX* probe, ZVAviIndexSummary* s) {
    uint32_t n = 0;
    super->TotalEntries(&n);
    n = zv::OdmlLimits::of(c).superEntries(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t ixPos = 0, offset2 = 0;
        uint32_t size = 0, duration = 0;
        uint8_t key = 0;
        ++s->declared;
        if (super->GetEntry(i, &ixPos, &offset2, &size, &key, &duration) != STATUS_OK ||
            probe->Init(c.parseStream, ixPos, 0) != STATUS_OK)
            ++s->missing;
    }
}

// The id the super index names ("01wb"), which its reader does not keep.
uint32_t superChunkId(ZVaviCore& c, const ZVaviINDX* super) {
    uint8_t b[4] = {0, 0, 0, 0};
    c.parseStream->Seek(super->chunkPos + 16);
    if (c.parseStream->Read(4, b) != STATUS_OK) return 0;
    return zv::le32(b);
}

// Reads the block of entries from entry w.next on; false at the end.
bool fillIdx1(ZVAviIndexWalk& w) {
    ZVaviCore& c = *w.core;
    const uint32_t p = w.next * zv::kIdx1EntryBytes;
    if (p >= c.idx1Size) return false;
    bool got = false;
    zv::walkIdx1Runs(c, c.parseStream, c.idx1Size - p, c.idx1Offset + p, c.moviOffset,
                     [&](uint32_t, const uint8_t* e, uint32_t n, uint32_t rebase) {
                         ZVMemcpy(w.block, e, n * zv::kIdx1EntryBytes);
                         w.first = w.next;
                         w.count = n;
                         w.rebase = rebase;
                         got = true;
                         return false;
                     });
    return got;
}

void dropCursor(ZVAviIndexWalk* w) {
    if (w->cursor == nullptr) return;
    w->cursor->~IndexCursor();
    ZVFree(w->cursor);
    w->cursor = nullptr;
}

}  // namespace

ZVStatus ZVAviPushIndexWalkOpen(ZVAviDemux* demux, uint32_t kind, ZVAviIndexWalk** out, ZVAviIndexSummary* summary) {
    ZVaviCore& c = *ZVaviCoreFromHandle(demux);
    NetCall call(&c);
    ZVAviIndexSummary s;
    ZVMemset(&s, 0, sizeof(s));
    if (c.parseStream == nullptr) return STATUS_ERROR;
    if (kind == ZVAVI_INDEX_WALK_IDX1) {
        if (c.idx1Offset == 0) return STATUS_ERROR;
        s.declared = c.idx1Size / zv::kIdx1EntryBytes;
        if (c.fileSize != 0) {
            const uint64_t inFile = c.fileSize > c.idx1Offset ? (c.fileSize - c.idx1Offset) / zv::kIdx1EntryBytes : 0;
            if (inFile < s.declared) s.missing = s.declared - static_cast<uint32_t>(inFile);
        }
        // The first entry settles the offset base, for this walk and every
        // later reader of the demuxer.
        if (c.idx1BaseKnown == 0 && s.declared != 0) {
            uint32_t offset = 0, flags = 0, size = 0, type = 0;
            uint16_t number = 0;
            (void)c.getIndexEntry(c.parseStream, c.idx1Offset, &offset, &flags, &size, c.moviOffset, &number, &type);
        }
        s.relative = c.idx1Relative;
    } else if (kind == ZVAVI_INDEX_WALK_OPENDML) {
        ZVaviINDX* probe = new ZVaviINDX();
        if (probe == nullptr) return STATUS_ERROR;
        bool any = false;
        for (uint32_t k = 0; k < c.odmlIndexCount && k < ZVaviCore::kMaxOdmlIndexes; ++k) {
            if (!isSuper(c.odmlIndex[k])) continue;
            any = true;
            countStandardIndexes(c, c.odmlIndex[k], probe, &s);
        }
        probe->Release();
        if (!any) return STATUS_ERROR;
    } else {
        return STATUS_ERROR;
    }
    if (call.interrupted()) return STATUS_ERROR;
    ZVAviIndexWalk* w = static_cast<ZVAviIndexWalk*>(ZVCalloc(1, sizeof(ZVAviIndexWalk)));
    if (w == nullptr) return STATUS_ERROR;
    w->core = &c;
    w->kind = kind;
    *out = w;
    if (summary != nullptr) *summary = s;
    return STATUS_OK;
}

ZVStatus ZVAviPushIndexWalkNext(ZVAviIndexWalk* w, ZVAviIndexEntry* entry) {
    ZVaviCore& c = *w->core;
    NetCall call(&c);
    if (w->kind == ZVAVI_INDEX_WALK_IDX1) {
        if (w->ended) return STATUS_END;
        if (w->next - w->first >= w->count && !fillIdx1(*w)) {
            if (call.interrupted()) return STATUS_ERROR;
            w->ended = true;
            return STATUS_END;
        }
        const zv::Idx1Entry e{w->block + (w->next - w->first) * zv::kIdx1EntryBytes, w->rebase};
        ++w->next;
        entry->position = e.offset();
        entry->id = zv::le32(e.e);
        entry->flags = e.flags();
        entry->size = e.size();
        entry->stream = streamOfId(entry->id);
        entry->storedOffset = e.storedOffset();
        entry->reserved = 0;
        return STATUS_OK;
    }
    for (; w->reader < c.odmlIndexCount && w->reader < ZVaviCore::kMaxOdmlIndexes; ++w->reader) {
        ZVaviINDX* super = c.odmlIndex[w->reader];
        if (!isSuper(super)) continue;
        if (w->cursor == nullptr) {
            void* place = ZVMalloc(sizeof(zv::IndexCursor));
            if (place == nullptr) return STATUS_ERROR;
            w->cursor = new (place) zv::IndexCursor();
            w->id = superChunkId(c, super);
            if (!w->cursor->openOdml(&c, c.parseStream, super, streamOfId(w->id))) return STATUS_ERROR;
        }
        zv::ChunkRef ref;
        const zv::CursorStep step = w->cursor->next(&ref);
        if (step == zv::CursorStep::kFailed || call.interrupted()) return STATUS_ERROR;
        if (step == zv::CursorStep::kEnd) {
            dropCursor(w);
            continue;
        }
        entry->position = ref.chunkPos;
        entry->id = w->id;
        entry->flags = (ref.key != 0 ? ZVAVI_INDEX_ENTRY_KEY : 0u) | (ref.outside != 0 ? ZVAVI_INDEX_ENTRY_OUTSIDE : 0u);
        entry->size = ref.size;
        entry->stream = streamOfId(w->id);
        entry->storedOffset = 0;
        entry->reserved = 0;
        return STATUS_OK;
    }
    return STATUS_END;
}

void ZVAviPushIndexWalkClose(ZVAviIndexWalk* walk) {
    if (walk == nullptr) return;
    dropCursor(walk);
    ZVFree(walk);
}
