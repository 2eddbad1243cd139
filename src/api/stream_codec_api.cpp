// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported stream list and codec description (zvavi_codec.h).
#include "ZVaviCore.h"
#include "container/stream_list.h"
#include "zvavi_codec.h"

namespace {

// The size of the first version of ZVAviStreamCodec: a host built against
// it gets every field it knows.
const uint32_t kFirstCodecSize = sizeof(ZVAviStreamCodec);

}  // namespace

uint32_t ZVAviGetStreamCount(ZVAviDemux* demux) {
    if (demux == nullptr) return 0;
    const ZVStreamList* list = ZVaviCoreFromHandle(demux)->streamList;
    return list != nullptr ? list->count : 0;
}

ZVStatus ZVAviGetStreamCodec(ZVAviDemux* demux, uint32_t i, ZVAviStreamCodec* codec) {
    if (demux == nullptr || codec == nullptr || codec->structSize < kFirstCodecSize) return STATUS_ERROR;
    ZVAviStreamCodec full;
    if (!zv::describeStreamCodec(*ZVaviCoreFromHandle(demux), i, &full)) return STATUS_ERROR;
    const uint32_t size = codec->structSize < sizeof full ? codec->structSize : static_cast<uint32_t>(sizeof full);
    ZVMemcpy(codec, &full, size);
    codec->structSize = size;
    return STATUS_OK;
}
