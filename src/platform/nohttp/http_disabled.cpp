// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Built without http: URLs cannot be fetched, so URL opens fail cleanly.
#include "zvplatform.h"

extern "C" {

void* fetchOpen(const char* url, uint32_t flags) {
    (void)url;
    (void)flags;
    return nullptr;
}

ZVFileOps httpFileOps = {nullptr, nullptr, nullptr};

}  // extern "C"
