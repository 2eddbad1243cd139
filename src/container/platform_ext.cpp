// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "container/platform_ext.h"

#include "zvavi_open.h"

// Weak: libzvavi must load on a platform library that does not define it.
extern "C" const ZVPlatformExtensionTable ZVPlatformExtensions __attribute__((weak));

namespace zv {

// With no definition linked in, the weak symbol's address is null, so test the result before
// reading through it, as ZV_PLATFORM_EXT does.
const ZVPlatformExtensionTable* platformExtensions() { return &ZVPlatformExtensions; }

bool streamFailure(const ZVfileStream* stream, int32_t* reason, int32_t* detail) {
    const ZVPlatformExtensionTable* t = ZV_PLATFORM_EXT(streamFailure);
    if (t == nullptr || stream == nullptr) return false;
    t->streamFailure(stream, reason, detail);
    return true;
}

void planRun(ZVfileStream* stream, uint64_t from, uint64_t to) {
    const ZVPlatformExtensionTable* t = ZV_PLATFORM_EXT(streamPlanRun);
    if (t != nullptr && stream != nullptr) t->streamPlanRun(stream, from, to);
}

uint32_t failedAllocationCount() {
    const ZVPlatformExtensionTable* t = ZV_PLATFORM_EXT(failedAllocationCount);
    // A 0 from a platform without the counter looks the same as no failures.
    return t != nullptr ? t->failedAllocationCount() : 0;
}

}  // namespace zv

uint32_t ZVAviGetPlatformFeatures(void) {
    uint32_t features = 0;
    // All three entries must be present: a table holding only two of them leaves the bit clear.
    if (ZV_PLATFORM_EXT(streamFailure) != nullptr && ZV_PLATFORM_EXT(failedAllocationCount) != nullptr &&
        ZV_PLATFORM_EXT(fetchLastFailure) != nullptr) {
        features |= ZVAVI_PLATFORM_REASONS;
    }
    if (ZV_PLATFORM_EXT(fetchOpenWith) != nullptr) {
        features |= ZVAVI_PLATFORM_NET_SETTINGS;
        // Nested because the deadline travels in the fetch settings: a clock without fetchOpenWith
        // sets neither bit. Without a clock, NetCall stamps UINT64_MAX, which bounds nothing.
        if (ZV_PLATFORM_EXT(clockMs) != nullptr) features |= ZVAVI_PLATFORM_CALL_DEADLINE;
    }
    return features;
}
