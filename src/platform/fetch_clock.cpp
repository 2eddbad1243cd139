// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// The clock of fetch deadlines, with and without http: the demuxer stamps a
// call's deadline on it either way.
#include <time.h>

#include "zvplatform.h"

extern "C" uint64_t fetchClockMs(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
