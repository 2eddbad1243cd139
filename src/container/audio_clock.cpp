// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "container/audio_clock.h"

namespace zv {

uint64_t mulDivWide(uint64_t a, uint64_t b, uint64_t c) {
    if (c == 0) return UINT64_MAX;
    if (a == 0 || b == 0) return 0;
    if (a <= UINT64_MAX / b) return a * b / c;
    // (q c + r) b / c = q b + r b / c, with r b formed without overflow
    // whenever it fits; otherwise the result is past 580,000 years of us.
    const uint64_t q = a / c;
    const uint64_t r = a % c;
    if (q > UINT64_MAX / b) return UINT64_MAX;
    if (r != 0 && r > UINT64_MAX / b) return UINT64_MAX;
    const uint64_t high = q * b;
    const uint64_t low = r * b / c;
    return low > UINT64_MAX - high ? UINT64_MAX : high + low;
}

}  // namespace zv
