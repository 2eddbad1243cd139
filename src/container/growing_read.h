// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// A read of a byte count from the file into a block that grows as the bytes
// arrive, for sources whose size is unknown: a count from the file is never
// allocated before the file has shown that it holds that much. Internal.
#ifndef ZVAVI_CONTAINER_GROWING_READ_H
#define ZVAVI_CONTAINER_GROWING_READ_H

#include <stdint.h>

#include "ZVfileStream.h"
#include "zvdefs.h"

namespace zv {

// The block read into: `grow` replaces it by one of `bytes` holding its
// first `keep` bytes, and sets data and capacity (false when memory runs out).
struct GrowingBlock {
    uint8_t* data;
    uint64_t capacity;
    bool (*grow)(GrowingBlock& block, uint64_t bytes, uint64_t keep);
    void* owner;
};

// Reads up to `count` bytes from `pos`: first up to `step` bytes, then twice
// as many at each step, the block grown to each step before it is read.
// Returns the bytes read (fewer at the end of the data); *failed when the
// block could not grow.
uint64_t readGrowing(ZVfileStream* stream, uint64_t pos, uint64_t count, uint64_t step, GrowingBlock& block,
                     bool* failed);

}  // namespace zv

#endif
