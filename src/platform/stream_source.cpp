// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers

#include "stream_source.h"

#include <errno.h>

#include "file_internal.h"
#include "zvavi_open.h"

// Gives positioned reads and a size over a file opened by path, a raw handle lent by the host, or
// a table of functions. The kind set at construction picks the branch in each method. The open
// functions attach the source once the object exists. Reads report the end of the data as
// STATUS_OK with no bytes, and any failure as STATUS_ERROR.
ZVStreamSource::ZVStreamSource(Kind k) : kind(k), file(nullptr), opsHandle(nullptr), ops(), readError(0) {}

ZVStreamSource::~ZVStreamSource() {
    // A kHandle file belongs to the host and stays open.
    if (kind == kPath && file != nullptr) ZVCloseFile(file);
    if (kind == kOps && ops.close != nullptr) ops.close(opsHandle);
}

const char* ZVStreamSource::GetObjectName() const { return "ZVStreamSource"; }

ZVStreamSource* ZVStreamSource::openPath(const char* path, int32_t* reason, int32_t* detail) {
    _ZVfile* f = nullptr;
    if (zvOpenFile(path, &f, reason, detail) != STATUS_OK) return nullptr;
    ZVStreamSource* s = new ZVStreamSource(kPath);
    if (s == nullptr) {
        // No object has taken f over, so it would leak if not closed here.
        ZVCloseFile(f);
        *reason = ZVAVI_REASON_NO_MEMORY;
        *detail = 0;
        return nullptr;
    }
    s->file = f;
    return s;
}

ZVStreamSource* ZVStreamSource::overHandle(_ZVfile* f) {
    if (f == nullptr) return nullptr;
    ZVStreamSource* s = new ZVStreamSource(kHandle);
    if (s != nullptr) s->file = f;
    return s;
}

ZVStreamSource* ZVStreamSource::overOps(void* handle, const ZVFileOps& o) {
    if (o.read == nullptr) return nullptr;
    ZVStreamSource* s = new ZVStreamSource(kOps);
    // On a null result close has not run, so the handle is still the caller's to end.
    if (s != nullptr) {
        s->opsHandle = handle;
        s->ops = o;
    }
    return s;
}

ZVStatus ZVStreamSource::readAt(uint64_t position, void* buffer, uint32_t size, uint32_t* got) {
    *got = 0;
    if (kind != kOps) {
        if (zvFileReadAt(file, position, buffer, size, got) == STATUS_OK) return STATUS_OK;
        // Taken at once, before another call can change errno. A later success does not clear it,
        // so lastError counts only right after a failure.
        readError = errno;
        return STATUS_ERROR;
    }
    ZVStatus st = ops.read(opsHandle, position, buffer, size, got);
    if (st == STATUS_END) {
        *got = 0;
        return STATUS_OK;
    }
    if (st == STATUS_OK) return STATUS_OK;
    readError = 0;
    return STATUS_ERROR;
}

void ZVStreamSource::planRun(uint64_t from, uint64_t to) {
    // The read entry tells a handle of the built-in fetch from a host's own, which httpPlanRun
    // must not get.
    if (kind == kOps && ops.read != nullptr && ops.read == httpFileOps.read) httpPlanRun(opsHandle, from, to);
}

ZVStatus ZVStreamSource::size(uint64_t* out) {
    if (kind != kOps) return zvFileSize(file, out);
    if (ops.size == nullptr) return STATUS_ERROR;
    return ops.size(opsHandle, out) == STATUS_OK ? STATUS_OK : STATUS_ERROR;
}
