// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Between the second platform and its test hooks (minhooks.cpp).
#ifndef MINPLATFORM_INTERNAL_H
#define MINPLATFORM_INTERNAL_H

#include <stdint.h>

#include "ZVfileStream.h"
#include "zvplatform.h"

struct _ZVfile {
    int fd;  // -1: over memory
    const uint8_t* mem;
    uint64_t memSize;
    uint64_t pos;
    // test hooks
    uint32_t calls[3];
    uint32_t failAt[3];
    uint32_t failStatus[3];
    bool sizeHidden;
    bool sizeLies;
    uint64_t liedSize;
};

// True when the hooks make this allocation fail.
bool minAllocationFails();
void minBlockAllocated();
void minBlockFreed();
// True when the hooks make this call on the handle fail; *status is its result.
bool minFileCallFails(_ZVfile* file, int call, uint32_t* status);
uint64_t minStreamRefills(const ZVfileStream* stream);

#endif
