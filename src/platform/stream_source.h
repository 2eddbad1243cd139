// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The byte source behind one or more ZVfileStreams. Clones share it; the
// last stream to go releases it.
#ifndef ZVAVI_PLATFORM_STREAM_SOURCE_H
#define ZVAVI_PLATFORM_STREAM_SOURCE_H

#include <stdint.h>

#include "ZVobject.h"
#include "zvplatform.h"

// The built-in fetch's side of a run hint; nothing without http.
void httpPlanRun(void* handle, uint64_t from, uint64_t to);

class ZVStreamSource : public ZVobject {
public:
    enum Kind { kPath, kHandle, kOps };

    // Each returns null when it cannot be made; nothing is left open then.
    // openPath says why in *reason and *detail (ZVAVI_REASON_*, errno).
    static ZVStreamSource* openPath(const char* path, int32_t* reason, int32_t* detail);
    static ZVStreamSource* overHandle(_ZVfile* file);
    static ZVStreamSource* overOps(void* handle, const ZVFileOps& ops);

    ~ZVStreamSource() override;
    const char* GetObjectName() const override;

    // STATUS_OK with *got bytes (0 at the end), else a failure, whose errno
    // (0 when there is none) lastError then gives.
    ZVStatus readAt(uint64_t position, void* buffer, uint32_t size, uint32_t* got);
    int32_t lastError() const { return readError; }
    ZVStatus size(uint64_t* size);
    // Passes a run hint (ZVfileStream::PlanRun) to a fetched source.
    void planRun(uint64_t from, uint64_t to);
    // An ops source gives its handle back to the caller: it will not close it.
    void disown() { ops.close = nullptr; }

private:
    ZVStreamSource(Kind kind);

    Kind kind;
    _ZVfile* file;      // kPath (owned) and kHandle (the host's)
    void* opsHandle;    // kOps (owned)
    ZVFileOps ops;
    int32_t readError;
};

#endif
