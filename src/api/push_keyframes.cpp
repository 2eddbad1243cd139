// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported key-frame navigation. Each forwards to one ZVaviCore operation
// and, like every forward, trusts the handle.
#include "ZVaviCore.h"
#include "zvavi.h"

ZVStatus ZVAviPushInitIFrame(ZVAviDemux* demux, uint64_t position) {
    return ZVaviCoreFromHandle(demux)->InitIFrame(position);
}

ZVStatus ZVAviPushNextIFrame(ZVAviDemux* demux, uint64_t* position, uint32_t* size,
                             uint32_t* frameNumber) {
    return ZVaviCoreFromHandle(demux)->GetNextIFrame(position, size, frameNumber);
}

ZVStatus ZVAviPushPrevIFrame(ZVAviDemux* demux, uint64_t* position, uint32_t* size,
                             uint32_t* frameNumber) {
    return ZVaviCoreFromHandle(demux)->GetPrevIFrame(position, size, frameNumber);
}

ZVStatus ZVAviPushTrickModeSupport(ZVAviDemux* demux, uint8_t* supported) {
    return ZVaviCoreFromHandle(demux)->TrickModeSupport(supported);
}

ZVStatus ZVAviPushSetKeyFrameTableLimit(ZVAviDemux* demux, uint32_t bytes) {
    ZVaviCoreFromHandle(demux)->keyFrameTableLimit = bytes != 0 ? bytes : ZVAVI_KEYFRAME_TABLE_DEFAULT_LIMIT;
    return STATUS_OK;
}
