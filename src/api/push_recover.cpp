// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported index recovery (zvavi_recover.h). Like every forward, these trust
// the handle.
#include "ZVaviCore.h"
#include "recover/recovery.h"
#include "zvavi.h"

ZVStatus ZVAviPushRecoverIndex(ZVAviDemux* demux, uint64_t budgetBytes) {
    return zv::recoverIndex(*ZVaviCoreFromHandle(demux), budgetBytes);
}

ZVStatus ZVAviPushGetIndexStatus(ZVAviDemux* demux, uint32_t* flags) {
    *flags = zv::indexStatus(*ZVaviCoreFromHandle(demux));
    return STATUS_OK;
}

ZVStatus ZVAviPushKeyFramesGuessed(ZVAviDemux* demux, uint8_t* guessed) {
    *guessed = (zv::indexStatus(*ZVaviCoreFromHandle(demux)) & ZVAVI_INDEX_KEY_FRAMES_GUESSED) != 0 ? 1 : 0;
    return STATUS_OK;
}

ZVStatus ZVAviPushGetRecoveryStats(ZVAviDemux* demux, ZVAviRecoveryStats* stats) {
    zv::recoveryStats(*ZVaviCoreFromHandle(demux), stats);
    return STATUS_OK;
}
