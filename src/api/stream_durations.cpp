// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// A stream's duration from its header beside the one its chunks give
// (zvavi_describe.h), counted by the packet reader's own cursors and clock
// so both agree with the timestamps the reader hands out.
#include <stddef.h>

#include "ZVaviCore.h"
#include "container/audio_clock.h"
#include "reader/packet_reader.h"
#include "zvavi.h"
#include "zvavi_describe.h"

namespace {

const ZVAviStream* streamOf(const ZVaviCore& core, uint32_t number) {
    if (core.videoStream != nullptr && core.videoStreamId == number) return core.videoStream;
    for (uint32_t a = 0; a < core.audioStreamCount && a < ZVaviCore::kMaxAudioStreams; ++a)
        if (core.audioStreams[a] != nullptr && core.audioStreamIds[a] == number) return core.audioStreams[a];
    return nullptr;
}

}  // namespace

ZVStatus ZVAviPushMeasureStream(ZVAviDemux* demux, uint32_t stream, ZVAviStreamDuration* d) {
    if (demux == nullptr || d == nullptr || d->structSize < sizeof(ZVAviStreamDuration)) return STATUS_ERROR;
    ZVaviCore* core = ZVaviCoreFromHandle(demux);
    const ZVAviStream* s = streamOf(*core, stream);
    if (s == nullptr) return STATUS_ERROR;
    zv::PacketReader* reader = new zv::PacketReader(core);
    if (reader == nullptr) return STATUS_ERROR;
    zv::StreamCount total{0, 0, 0};
    uint64_t measured = ZVAVI_NO_TIME;
    uint32_t from = ZVAVI_MEASURED_NONE;
    const ZVStatus st = reader->init() == STATUS_OK ? reader->measure(stream, &total, &measured, &from) : STATUS_ERROR;
    delete reader;
    if (st != STATUS_OK) return STATUS_ERROR;
    const tagStreamHeader& h = *s->getStreamHeader();
    ZVAviStreamDuration out;
    out.structSize = sizeof(out);
    out.stream = stream;
    // A length of all ones is a placeholder a writer never came back to.
    out.headerUs = h.dwRate == 0 || h.dwScale == 0 || h.dwLength == UINT32_MAX
                       ? ZVAVI_DURATION_UNKNOWN
                       : zv::videoTimeUs(h.dwLength, h.dwScale, h.dwRate);
    out.measuredUs = measured == ZVAVI_NO_TIME ? ZVAVI_DURATION_UNKNOWN : measured;
    const bool video = s == core->videoStream;
    out.frames = from == ZVAVI_MEASURED_NONE ? 0 : (video ? total.frames : total.chunks);
    out.bytes = from == ZVAVI_MEASURED_NONE ? 0 : total.bytes;
    out.measuredFrom = from;
    out.reserved = 0;
    *d = out;
    return STATUS_OK;
}
