// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported "movi" and "idx1" geometry queries. Each forwards to one
// ZVaviCore operation and, like every forward, trusts the handle.
#include "ZVaviCore.h"
#include "zvavi.h"

ZVStatus ZVAviPushGetMoviOffset(ZVAviDemux* demux, uint32_t* offset) {
    return ZVaviCoreFromHandle(demux)->GetMoviOffset(offset);
}

ZVStatus ZVAviPushGetMoviSize(ZVAviDemux* demux, uint32_t* size) {
    return ZVaviCoreFromHandle(demux)->GetMoviSize(size);
}

ZVStatus ZVAviPushGetIdx1Offset(ZVAviDemux* demux, uint32_t* offset) {
    return ZVaviCoreFromHandle(demux)->GetIdx1Offset(offset);
}

ZVStatus ZVAviPushGetMoviOffsetByIndex(ZVAviDemux* demux, uint32_t list, uint64_t* position) {
    return ZVaviCoreFromHandle(demux)->GetMoviOffsetByIndex(list, position);
}

ZVStatus ZVAviPushGetMoviSizeByIndex(ZVAviDemux* demux, uint32_t list, uint32_t* size) {
    return ZVaviCoreFromHandle(demux)->GetMoviSizeByIndex(list, size);
}

ZVStatus ZVAviPushGetMoviIndexFromPosition(ZVAviDemux* demux, uint64_t position, uint32_t* list) {
    return ZVaviCoreFromHandle(demux)->GetMoviChunkIndexFromPosition(position, list);
}
