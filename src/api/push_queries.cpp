// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported stream and timing queries. Each forwards to one ZVaviCore
// operation and, like every forward, trusts the handle.
#include "ZVaviCore.h"
#include "zvavi.h"

ZVStatus ZVAviPushGetStreamInfo(ZVAviDemux* demux, int32_t typeStream, tagStreamHeader* header,
                                void* format) {
    return ZVaviCoreFromHandle(demux)->getStreamInfo(typeStream, header, format);
}

ZVStatus ZVAviPushGetVideoTiming(ZVAviDemux* demux, uint32_t* rate, uint32_t* scale) {
    return ZVaviCoreFromHandle(demux)->getVideoTiming(rate, scale);
}

ZVStatus ZVAviPushGetVideoSize(ZVAviDemux* demux, uint32_t* width, uint32_t* height) {
    return ZVaviCoreFromHandle(demux)->getVideoSize(width, height);
}

uint32_t ZVAviPushGetTimeScale(ZVAviDemux* demux, int32_t typeStream) {
    return ZVaviCoreFromHandle(demux)->getTimeScale(typeStream);
}

uint32_t ZVAviPushGetSampleRate(ZVAviDemux* demux, int32_t typeStream) {
    return ZVaviCoreFromHandle(demux)->getSampleRate(typeStream);
}

uint32_t ZVAviPushGetVideoStreamID(ZVAviDemux* demux) {
    return ZVaviCoreFromHandle(demux)->getVideoStreamID();
}

uint32_t ZVaviPushGetAudioStreamCount(ZVAviDemux* demux) {
    return ZVaviCoreFromHandle(demux)->getNbAudioStreams();
}

// The unsigned comparison refuses every value that would be negative as the
// operation's signed index, so a host cannot clear the selection from here.
ZVStatus ZVaviPushSelectAudioStream(ZVAviDemux* demux, uint32_t n) {
    ZVaviCore* core = ZVaviCoreFromHandle(demux);
    if (n >= core->getNbAudioStreams()) return STATUS_ERROR;
    core->selectAudioStream(static_cast<int32_t>(n));
    return STATUS_OK;
}

uint32_t ZVAviPushGetAudioStreamID(ZVAviDemux* demux) {
    return ZVaviCoreFromHandle(demux)->getAudioStreamID();
}

uint8_t ZVAviPushIsAudioVBR(ZVAviDemux* demux) { return ZVaviCoreFromHandle(demux)->isAudioVBR(); }

ZVStatus ZVAviPushGetAudioStreamExtraInfo(ZVAviDemux* demux, int32_t typeStream, void* buffer,
                                          uint32_t size) {
    return ZVaviCoreFromHandle(demux)->getAudioStreamExtraInfo(typeStream, buffer, size);
}

ZVStatus ZVAviPushGetDuration(ZVAviDemux* demux, uint64_t* seconds) {
    return ZVaviCoreFromHandle(demux)->getDuration(seconds);
}

uint8_t ZVAviPushIsInterleaved(ZVAviDemux* demux) {
    return ZVaviCoreFromHandle(demux)->isInterleaved();
}
