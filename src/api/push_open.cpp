// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported open and close: the only functions that create or destroy a
// demuxer.
#include "ZVaviCore.h"

namespace {

template <typename Source>
ZVStatus openWith(Source source, ZVStatus (ZVaviCore::*openOp)(Source), ZVAviDemux** out) {
    if (out == nullptr) return STATUS_ERROR;
    ZVaviCore* core = new ZVaviCore(1);
    if (core == nullptr) return STATUS_ERROR;
    if ((core->*openOp)(source) == STATUS_OK) {
        *out = ZVaviCoreToHandle(core);
        return STATUS_OK;
    }
    delete core;
    *out = nullptr;
    return STATUS_ERROR;
}

}  // namespace

ZVStatus ZVAviPushOpen(const char* path, ZVAviDemux** out) {
    return openWith<const char*>(path, &ZVaviCore::open, out);
}

ZVStatus ZVAviPushOpenExternal(_ZVfile* file, ZVAviDemux** out) {
    return openWith<_ZVfile*>(file, &ZVaviCore::openExternal, out);
}

ZVStatus ZVAviPushClose(ZVAviDemux* demux) {
    if (demux == nullptr) return STATUS_OK;
    ZVaviCore* core = ZVaviCoreFromHandle(demux);
    const ZVStatus status = core->close();
    delete core;
    return status;
}

int32_t ZVAviPushGetFrameType(ZVAviDemux* demux) {
    (void)demux;
    return -1;
}
