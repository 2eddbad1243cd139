// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "container/growing_read.h"

namespace zv {

uint64_t readGrowing(ZVfileStream* stream, uint64_t pos, uint64_t count, uint64_t step, GrowingBlock& block,
                     bool* failed) {
    *failed = false;
    uint64_t got = 0;
    for (;;) {
        if (step > count) step = count;
        if (step > block.capacity && !block.grow(block, step, got)) {
            *failed = true;
            return got;
        }
        stream->Seek(pos + got);
        const ZVStatus st = stream->Read(static_cast<uint32_t>(step - got), block.data + got);
        // The position, not the status, tells how much arrived, so a short read still counts its
        // bytes.
        got = stream->GetPosition() - pos;
        if (st != STATUS_OK || got >= count) return got;
        // Comparing with half the count avoids overflow in the doubling. For 10000 bytes and a
        // step of 4096, the steps are 4096, 8192, 10000.
        step = step > count / 2 ? count : step * 2;
    }
}

}  // namespace zv
