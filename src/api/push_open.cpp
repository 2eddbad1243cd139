// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported open and close: the only functions that create or destroy a
// demuxer.
#include <stddef.h>

#include "ZVaviCore.h"
#include "container/net_settings.h"

namespace {

// Does nothing when the host passed no failure record, so callers can report unconditionally.
void report(ZVAviOpenFailure* failure, int32_t reason, int32_t detail) {
    if (failure == nullptr) return;
    failure->reason = reason;
    failure->detail = detail;
}

// A record from a newer host is longer; it is taken when every field this
// library does not know is zero, which asks for the defaults anyway.
// A shorter one, down to the first version's (up to the abort token),
// leaves the fields it lacks at zero.
bool takeOptions(const ZVAviOpenOptions* options, ZVAviOpenOptions* out) {
    // Zeroing comes first, so null options yield a record of all zeros, including its structSize,
    // and fields beyond a shorter record stay zero after the copy.
    ZVMemset(out, 0, sizeof(*out));
    if (options == nullptr) return true;
    // The end of the abort field is the smallest size accepted; a smaller structSize is refused
    // before any other field is read.
    const uint32_t first = offsetof(ZVAviOpenOptions, abort) + sizeof(options->abort);
    if (options->structSize < first) return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(options);
    // Runs only for a record longer than this library's. If ours were 64 bytes and the host's 72,
    // bytes 64 to 71 would all have to be zero.
    for (uint32_t i = sizeof(ZVAviOpenOptions); i < options->structSize; ++i) {
        if (bytes[i] != 0) return false;
    }
    ZVMemcpy(out, options, options->structSize < sizeof(*out) ? options->structSize : sizeof(*out));
    out->structSize = sizeof(*out);
    return true;
}

// Common body of the four open functions: Source is the path or the file handle, and openOp the
// core operation that takes it. A handle reaches the host only after openOp succeeds.
template <typename Source>
ZVStatus openWith(Source source, ZVStatus (ZVaviCore::*openOp)(Source), const ZVAviOpenOptions* options,
                  ZVAviDemux** out, ZVAviOpenFailure* failure) {
    // Resets the host's record first, so a successful open does not leave an earlier failure in
    // it.
    report(failure, ZVAVI_REASON_NONE, 0);
    if (out == nullptr) {
        report(failure, ZVAVI_REASON_INVALID_ARGUMENT, 0);
        return STATUS_ERROR;
    }
    ZVAviOpenOptions taken;
    if (!takeOptions(options, &taken)) {
        *out = nullptr;
        report(failure, ZVAVI_REASON_INVALID_ARGUMENT, 0);
        return STATUS_ERROR;
    }
    ZVaviCore* core = new ZVaviCore(1);
    if (core == nullptr) {
        report(failure, ZVAVI_REASON_NO_MEMORY, 0);
        return STATUS_ERROR;
    }
    // The core keeps its own copy, and applyOpenOptions gets that copy's address because the local
    // one ends with this call. Both steps precede openOp, so the options are in place while it
    // runs.
    core->openOptions = taken;
    applyOpenOptions(core, &core->openOptions);
    if ((core->*openOp)(source) == STATUS_OK) {
        *out = ZVaviCoreToHandle(core);
        return STATUS_OK;
    }
    // The reason lives inside the core, so it must be copied out before the delete.
    report(failure, core->openFailure.reason, core->openFailure.detail);
    delete core;
    *out = nullptr;
    return STATUS_ERROR;
}

}  // namespace

ZVStatus ZVAviPushOpen(const char* path, ZVAviDemux** out) {
    return openWith<const char*>(path, &ZVaviCore::open, nullptr, out, nullptr);
}

ZVStatus ZVAviPushOpenExternal(_ZVfile* file, ZVAviDemux** out) {
    return openWith<_ZVfile*>(file, &ZVaviCore::openExternal, nullptr, out, nullptr);
}

ZVStatus ZVAviPushOpenEx(const char* path, const ZVAviOpenOptions* options, ZVAviDemux** out,
                         ZVAviOpenFailure* failure) {
    return openWith<const char*>(path, &ZVaviCore::open, options, out, failure);
}

ZVStatus ZVAviPushOpenExternalEx(_ZVfile* file, const ZVAviOpenOptions* options, ZVAviDemux** out,
                                 ZVAviOpenFailure* failure) {
    return openWith<_ZVfile*>(file, &ZVaviCore::openExternal, options, out, failure);
}

ZVStatus ZVAviPushClose(ZVAviDemux* demux) {
    if (demux == nullptr) return STATUS_OK;
    ZVaviCore* core = ZVaviCoreFromHandle(demux);
    // The core is deleted even when close() fails, so the handle is dead whatever status comes
    // back.
    const ZVStatus status = core->close();
    delete core;
    return status;
}

int32_t ZVAviPushGetFrameType(ZVAviDemux* demux) {
    (void)demux;
    return -1;
}

ZVStatus ZVAviPushGetWalkReport(ZVAviDemux* demux, ZVAviWalkReport* out) {
    const uint32_t firstVersion = 32;
    if (demux == nullptr || out == nullptr || out->structSize < firstVersion) return STATUS_ERROR;
    const ZVAviWalkReport& kept = ZVaviCoreFromHandle(demux)->walkReport;
    const uint32_t n = out->structSize < sizeof(kept) ? out->structSize : sizeof(kept);
    // The copy below overwrites structSize with the library's own value, so the host's is saved
    // first. Afterwards structSize holds the number of bytes filled: with a 48-byte report, a host
    // passing 40 gets 40 back, and one passing 64 gets 48.
    const uint32_t hostSize = out->structSize;
    ZVMemcpy(out, &kept, n);
    out->structSize = hostSize < sizeof(kept) ? hostSize : static_cast<uint32_t>(sizeof(kept));
    return STATUS_OK;
}
