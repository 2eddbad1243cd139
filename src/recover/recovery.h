// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Index recovery: the chunks the one walk of "movi" finds (container/movi_walk.h), with key
// flags from the chunk data (codec/keyframe_judge.h), reach the builders of
// the file's own index, the seek table's first pass (seek_table_build.h) and
// the key-frame table (keyframe_table.h), and the packet reader's seek rows
// (seek_rows.h), slice after slice. Internal; exported as ZVAviPushRecoverIndex and its queries
// (zvavi_recover.h).
#ifndef ZVAVI_RECOVER_RECOVERY_H
#define ZVAVI_RECOVER_RECOVERY_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "zvavi.h"

namespace zv {

ZVStatus recoverIndex(ZVaviCore& core, uint64_t budgetBytes);
// ZVAVI_INDEX_* flags.
uint32_t indexStatus(ZVaviCore& core);
void recoveryStats(const ZVaviCore& core, ZVAviRecoveryStats* stats);
// Frees the recovery's state (not the tables, which are the demuxer's).
void destroyRecovery(ZVaviCore* core);

}  // namespace zv

#endif
