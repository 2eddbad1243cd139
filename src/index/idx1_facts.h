// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// What the "idx1" of an open file holds, decided in one place for every
// reader of it (the packet reader's cursors, the index status, the builds).
// Internal.
#ifndef ZVAVI_INDEX_IDX1_FACTS_H
#define ZVAVI_INDEX_IDX1_FACTS_H

#include <stdint.h>

#include "ZVaviCore.h"

namespace zv {

// Whole 16-byte entries of the payload that lie inside the file: a file cut
// inside its index holds fewer than its size field claims. Without a known
// file size, all the size field claims.
uint32_t idx1EntriesHeld(const ZVaviCore& core);

// Whether the demuxer's "idx1" has video entries and marks none of them as
// a key frame (avilib-based writers, mjpegtools). Reads the index up to its
// first video key frame (the whole index only when there is none); the
// answer is kept in the demuxer.
bool idx1WithoutKeyFlags(ZVaviCore& core);

}  // namespace zv

#endif
