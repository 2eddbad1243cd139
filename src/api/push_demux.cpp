// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported push-demultiplexing functions: plain forwards that check nothing.
#include "ZVaviCore.h"

ZVStatus ZVAviPushInitDemuxMovi(ZVAviDemux* demux, ZVAviDataCallback dataCallback,
                                ZVAviProgressCallback progressCallback) {
    return ZVaviCoreFromHandle(demux)->initdemuxMovi(dataCallback, progressCallback);
}

ZVStatus ZVAviPushDemuxMovi(ZVAviDemux* demux, const uint8_t* data, uint32_t length, void* context) {
    return ZVaviCoreFromHandle(demux)->demuxMovi(data, length, context);
}
