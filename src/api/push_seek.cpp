// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported seek functions: plain forwards that trust the handle.
#include "ZVaviCore.h"
#include "zvavi.h"

uint8_t ZVAviPushIndexBuilt(ZVAviDemux* demux) { return ZVaviCoreFromHandle(demux)->indexBuilt(); }

ZVStatus ZVAviPushSeekMovi(ZVAviDemux* demux, uint64_t timeUs, uint64_t* position,
                           uint64_t* audioTimeUs, uint64_t* audioFrames, uint64_t* videoFrame) {
    return ZVaviCoreFromHandle(demux)->seekMovi(timeUs, position, audioTimeUs, audioFrames,
                                                videoFrame);
}
