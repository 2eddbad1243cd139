// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// The platform's optional extensions (zvplatform_ext.h), looked up once per
// use through a weak reference: a platform without them leaves the
// reference null, and each caller falls back as docs/API.md says.
#ifndef ZVAVI_PLATFORM_EXT_H
#define ZVAVI_PLATFORM_EXT_H

#include <stddef.h>
#include <stdint.h>

#include "ZVfileStream.h"
#include "zvplatform_ext.h"

namespace zv {

// The table, or null when the platform has none.
const ZVPlatformExtensionTable* platformExtensions();

// The table when it holds the entry (within its size and not null).
#define ZV_PLATFORM_EXT(entry)                                                                        \
    (zv::platformExtensions() != nullptr &&                                                           \
             zv::platformExtensions()->structSize >=                                                  \
                 offsetof(ZVPlatformExtensionTable, entry) + sizeof(ZVPlatformExtensionTable::entry) && \
             zv::platformExtensions()->entry != nullptr                                               \
         ? zv::platformExtensions()                                                                   \
         : nullptr)

// Why the stream's open or first failed read failed. False when the
// platform cannot tell (then *reason and *detail are untouched).
bool streamFailure(const ZVfileStream* stream, int32_t* reason, int32_t* detail);
// Tells the platform the stream's reads will run forward over [from, to)
// (from == to ends it); nothing on a platform without the entry.
void planRun(ZVfileStream* stream, uint64_t from, uint64_t to);
// Allocations that failed on this thread; 0 when the platform does not count.
uint32_t failedAllocationCount();

}  // namespace zv

#endif
