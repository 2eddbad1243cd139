// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported chunk walk (zvavi_chunks.h): the library's "movi" walk over a
// stream of its own. Unlike the push forwards these check their handles: a
// walk is a new object the host creates and destroys.
#include <new>

#include "ZVaviCore.h"
#include "container/movi_walk.h"
#include "container/net_settings.h"
#include "zvavi.h"

struct ZVAviChunkWalk {
    ZVaviCore* core;
    ZVfileStream* stream;
    zv::MoviWalk walk;
};

ZVStatus ZVAviPushChunkWalkOpen(ZVAviDemux* demux, ZVAviChunkWalk** out) {
    if (demux == nullptr || out == nullptr) return STATUS_ERROR;
    ZVaviCore* core = ZVaviCoreFromHandle(demux);
    if (core->moviCount == 0 || core->parseStream == nullptr) return STATUS_ERROR;
    void* memory = ZVMalloc(sizeof(ZVAviChunkWalk));
    if (memory == nullptr) return STATUS_ERROR;
    ZVAviChunkWalk* w = new (memory) ZVAviChunkWalk{core, core->parseStream->Clone(), zv::MoviWalk()};
    if (w->stream == nullptr || !w->walk.start(*core, w->stream)) {
        ZVAviPushChunkWalkClose(w);
        return STATUS_ERROR;
    }
    *out = w;
    return STATUS_OK;
}

ZVStatus ZVAviPushChunkWalkNext(ZVAviChunkWalk* w, ZVAviChunkInfo* info) {
    if (w == nullptr || info == nullptr) return STATUS_ERROR;
    NetCall call(w->core);
    zv::MoviItem item;
    for (;;) {
        const zv::WalkStep s = w->walk.step(&item);
        if (s == zv::WalkStep::kFailed) return STATUS_ERROR;
        if (call.interrupted()) {
            // A fetch that failed for the deadline or the abort token ends no data.
            w->walk.resume();
            return STATUS_ERROR;
        }
        if (s == zv::WalkStep::kEnd) return STATUS_END;
        if (s == zv::WalkStep::kItem) break;
    }
    info->position = item.pos;
    info->size = item.size;
    info->id = item.id;
    info->stream = item.stream;
    info->list = item.list;
    info->kind = item.kind;
    info->reason = item.reason;
    info->flags = item.flags;
    info->reserved = 0;
    return STATUS_OK;
}

void ZVAviPushChunkWalkClose(ZVAviChunkWalk* w) {
    if (w == nullptr) return;
    if (w->stream != nullptr) w->stream->Release();
    w->~ZVAviChunkWalk();
    ZVFree(w);
}
