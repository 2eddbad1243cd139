// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported index recovery (zvavi_recover.h). Like every forward, these trust
// the handle.
#include "ZVaviCore.h"
#include "container/net_settings.h"
#include "recover/recovery.h"
#include "zvavi.h"

ZVStatus ZVAviPushRecoverIndex(ZVAviDemux* demux, uint64_t budgetBytes) {
    return zv::recoverIndex(*ZVaviCoreFromHandle(demux), budgetBytes);
}

namespace {

// The flags read what the index says of itself (key flags, its end, the
// codec's verdicts): over http that is reads, bounded as every call's are.
// Flags from a cut read are not the file's: the call fails.
ZVStatus statusOf(ZVAviDemux* demux, uint32_t* flags) {
    ZVaviCore& core = *ZVaviCoreFromHandle(demux);
    NetCall call(&core);
    const uint32_t f = zv::indexStatus(core);
    if (call.interrupted()) return STATUS_ERROR;
    *flags = f;
    return STATUS_OK;
}

}  // namespace

ZVStatus ZVAviPushGetIndexStatus(ZVAviDemux* demux, uint32_t* flags) { return statusOf(demux, flags); }

ZVStatus ZVAviPushKeyFramesGuessed(ZVAviDemux* demux, uint8_t* guessed) {
    uint32_t flags = 0;
    if (statusOf(demux, &flags) != STATUS_OK) return STATUS_ERROR;
    *guessed = (flags & ZVAVI_INDEX_KEY_FRAMES_GUESSED) != 0 ? 1 : 0;
    return STATUS_OK;
}

ZVStatus ZVAviPushGetRecoveryStats(ZVAviDemux* demux, ZVAviRecoveryStats* stats) {
    zv::recoveryStats(*ZVaviCoreFromHandle(demux), stats);
    return STATUS_OK;
}
