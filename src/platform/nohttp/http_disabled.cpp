// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Built without http: URLs cannot be fetched, so URL opens fail cleanly.
#include "../stream_source.h"
#include "../testhooks.h"
#include "zvavi_open.h"
#include "zvplatform.h"

extern "C" {

void* fetchOpenWith(const char* url, uint32_t flags, ZVFetchSettings* settings, ZVFetchFailure* failure) {
    (void)url;
    (void)flags;
    (void)settings;
    if (failure != nullptr) {
        failure->reason = ZVAVI_REASON_NO_LIBCURL;
        failure->detail = 0;
    }
    return nullptr;
}

void* fetchOpen(const char* url, uint32_t flags) { return fetchOpenWith(url, flags, nullptr, nullptr); }

void fetchLastFailure(void* handle, ZVFetchFailure* failure) {
    (void)handle;
    if (failure != nullptr) {
        failure->reason = ZVAVI_REASON_NO_LIBCURL;
        failure->detail = 0;
    }
}

ZVFileOps httpFileOps = {nullptr, nullptr, nullptr};

#if defined(ZV_TEST_HOOKS)
uint32_t ZVTestFetchesWithoutDeadline(void) { return 0; }
#endif

}  // extern "C"

void httpPlanRun(void*, uint64_t, uint64_t) {}
