// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Inside the platform layer: positioned access to a raw handle that leaves
// the handle's own position alone.
#ifndef ZVAVI_PLATFORM_FILE_INTERNAL_H
#define ZVAVI_PLATFORM_FILE_INTERNAL_H

#include <stdint.h>

#include "zvplatform.h"

// STATUS_OK with *got bytes (0 at the end), STATUS_ERROR on failure.
ZVStatus zvFileReadAt(_ZVfile* file, uint64_t position, void* buffer, uint32_t size, uint32_t* got);
ZVStatus zvFileSize(_ZVfile* file, uint64_t* size);
// ZVOpenFile, with why it failed: a ZVAVI_REASON_* code (not found,
// permission, not a regular file, read error, no memory) and the errno of
// the failing call (0 when there is none).
ZVStatus zvOpenFile(const char* path, _ZVfile** outFile, int32_t* reason, int32_t* detail);

#endif
