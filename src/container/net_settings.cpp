// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// Abort tokens and the demuxer's network settings.
#include "container/net_settings.h"

#include <stddef.h>

#include "container/platform_ext.h"

// A token is a heap-allocated flag; applyOpenOptions() hands its address and the timeouts to the
// demuxer, and NetCall brackets each call that may read over http. A deadline of 0 means that no
// such call is running, which is how a nested NetCall recognises an outer one.
static_assert(__atomic_always_lock_free(sizeof(int32_t), 0),
              "the abort flag must be lock-free to be set from a signal handler");

// Zeroed memory makes a new token start out not raised.
ZVAviAbort* ZVAviAbortCreate(void) { return static_cast<ZVAviAbort*>(ZVCalloc(1, sizeof(ZVAviAbort))); }

void ZVAviAbortDestroy(ZVAviAbort* token) { ZVFree(token); }

void ZVAviAbortTrigger(ZVAviAbort* token) {
    if (token != nullptr) __atomic_store_n(&token->raised, 1, __ATOMIC_RELEASE);
}

void ZVAviAbortClear(ZVAviAbort* token) {
    if (token != nullptr) __atomic_store_n(&token->raised, 0, __ATOMIC_RELEASE);
}

namespace {

// A field counts only when the host's record reaches past it.
bool hasField(const ZVAviOpenOptions* o, size_t offset, size_t size) {
    // A field of 4 bytes at offset 8 needs a structSize of at least 12; with less, the demuxer's
    // setting stays as it was.
    return o->structSize >= offset + size;
}

}  // namespace

void applyOpenOptions(ZVaviCore* core, const ZVAviOpenOptions* o) {
    if (o == nullptr) return;
    ZVFetchSettings* s = &core->netSettings;
    if (hasField(o, offsetof(ZVAviOpenOptions, connectTimeoutMs), sizeof(o->connectTimeoutMs))) {
        s->connectTimeoutMs = o->connectTimeoutMs;
    }
    if (hasField(o, offsetof(ZVAviOpenOptions, stallTimeoutMs), sizeof(o->stallTimeoutMs))) {
        s->stallTimeoutMs = o->stallTimeoutMs;
    }
    if (hasField(o, offsetof(ZVAviOpenOptions, requestTimeoutMs), sizeof(o->requestTimeoutMs))) {
        s->requestTimeoutMs = o->requestTimeoutMs;
    }
    if (hasField(o, offsetof(ZVAviOpenOptions, callTimeoutMs), sizeof(o->callTimeoutMs))) {
        core->callTimeoutMs = o->callTimeoutMs;
    }
    if (hasField(o, offsetof(ZVAviOpenOptions, abort), sizeof(o->abort)) && o->abort != nullptr) {
        s->abortFlag = &o->abort->raised;
    }
    if (hasField(o, offsetof(ZVAviOpenOptions, maxRequestBytes), sizeof(o->maxRequestBytes))) {
        s->maxRequestBytes = o->maxRequestBytes;
    }
}

// Local reads are the common case and the packet reader makes a call per
// packet: they take one test, no clock.
NetCall::NetCall(ZVaviCore* c) : core(c), settings(nullptr), outer(false), idx1KeyFlagsBefore(0) {
    if (core->netSettingsInUse == 0 || core->netSettings.deadlineMs != 0) return;
    settings = &core->netSettings;
    outer = true;
    idx1KeyFlagsBefore = core->idx1KeyFlags;
    settings->failure.reason = ZVAVI_REASON_NONE;
    settings->failure.detail = 0;
    // Without the platform's clock the fetch's own timeouts are the only
    // bound; the never-reached deadline still marks a call under way.
    const ZVPlatformExtensionTable* ext = ZV_PLATFORM_EXT(clockMs);
    if (ext == nullptr) {
        settings->deadlineMs = UINT64_MAX;
        return;
    }
    uint32_t limit = core->callTimeoutMs != 0 ? core->callTimeoutMs : kDefaultCallTimeoutMs;
    settings->deadlineMs = ext->clockMs() + limit;
}

// A nested call answers false and leaves the report to the outer one.
bool NetCall::interrupted() const { return outer && settings->failure.reason != ZVAVI_REASON_NONE; }

bool NetCall::interrupted(const ZVaviCore& core) {
    return core.netSettingsInUse != 0 && core.netSettings.deadlineMs != 0 &&
           core.netSettings.failure.reason != ZVAVI_REASON_NONE;
}

NetCall::~NetCall() {
    if (!outer) return;
    if (interrupted() && idx1KeyFlagsBefore == ZVaviCore::kIdx1KeyFlagsUnknown)
        core->idx1KeyFlags = ZVaviCore::kIdx1KeyFlagsUnknown;
    settings->deadlineMs = 0;
}
