// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "testhooks.h"
#include "zvplatform.h"

namespace {

// Per thread, so that it needs no lock and one thread's failures never show
// in another's open.
thread_local uint32_t tFailedAllocations = 0;

void* counted(void* block) {
    if (block == nullptr) ++tFailedAllocations;
    return block;
}

// Only the suite's copy of the platform counts: these globals are shared by
// every thread and unsynchronised, which a release build cannot afford.
#if defined(ZV_TEST_HOOKS)
uint32_t gAllocationCount = 0;
uint32_t gFailAt = 0;  // in terms of gAllocationCount; 0 = off
bool gFailSticky = false;
int64_t gLiveBlocks = 0;

bool allocationShouldFail() {
    ++gAllocationCount;
    if (gFailAt == 0) return false;
    if (gAllocationCount == gFailAt) return true;
    return gFailSticky && gAllocationCount > gFailAt;
}
#endif

}  // namespace

extern "C" {

void* ZVMalloc(size_t size) {
#if defined(ZV_TEST_HOOKS)
    if (allocationShouldFail()) return counted(nullptr);
#endif
    // malloc(0) may return null; hand out a real block so that a null
    // result always means failure.
    void* block = malloc(size != 0 ? size : 1);
#if defined(ZV_TEST_HOOKS)
    if (block != nullptr) ++gLiveBlocks;
#endif
    return counted(block);
}

void* ZVCalloc(size_t count, size_t size) {
#if defined(ZV_TEST_HOOKS)
    if (allocationShouldFail()) return counted(nullptr);
#endif
    if (size != 0 && count > SIZE_MAX / size) return counted(nullptr);
    void* block = calloc(count != 0 ? count : 1, size != 0 ? size : 1);
#if defined(ZV_TEST_HOOKS)
    if (block != nullptr) ++gLiveBlocks;
#endif
    return counted(block);
}

void ZVFree(void* block) {
    if (block == nullptr) return;
#if defined(ZV_TEST_HOOKS)
    --gLiveBlocks;
#endif
    free(block);
}

uint32_t ZVFailedAllocationCount(void) { return tFailedAllocations; }

void ZVMemset(void* dst, int value, size_t size) {
    if (size != 0) memset(dst, value, size);
}

void ZVMemcpy(void* dst, const void* src, size_t size) {
    if (size != 0) memcpy(dst, src, size);
}

int ZVNCompareAsciiCaseInsensitively(const char* a, const char* b, size_t n) {
    if (a == nullptr || b == nullptr) return 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 0x20);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 0x20);
        if (ca != cb) return 0;
        if (ca == 0) break;
    }
    return 1;
}

#if defined(ZV_TEST_HOOKS)
void ZVTestFailAllocation(uint32_t nth, int sticky) {
    gFailAt = nth == 0 ? 0 : gAllocationCount + nth;
    gFailSticky = sticky != 0;
}
uint32_t ZVTestAllocationCount(void) { return gAllocationCount; }
void ZVTestResetAllocationCount(void) {
    gAllocationCount = 0;
    gFailAt = 0;
    gFailSticky = false;
}
int64_t ZVTestLiveAllocations(void) { return gLiveBlocks; }
#endif

}  // extern "C"
