/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* Platform services: memory, raw file handles and the network fetch.
 * This is the C face of the built-in platform (C99 and C++); the C++
 * classes ZVobject and ZVfileStream are in ZVobject.h and ZVfileStream.h.
 * A device build may compile and link against the maker's own platform
 * headers and library instead: libzvavi needs of them only the memory
 * functions, the compare, fetchOpen, httpFileOps, the three raw-file
 * functions and the two classes. What this platform has beyond those
 * (the reasons, the fetch settings, the clock) libzvavi finds at run time
 * through ZVPlatformExtensions (zvplatform_ext.h). */
#ifndef ZVAVI_ZVPLATFORM_H
#define ZVAVI_ZVPLATFORM_H

#include <stddef.h>
#include <stdint.h>

#if !defined(ZV_EXPORT)
#if defined(__GNUC__)
#define ZV_EXPORT __attribute__((visibility("default")))
#else
#define ZV_EXPORT
#endif
#endif

#if !defined(ZV_EXTERN_C_BEGIN)
#ifdef __cplusplus
#define ZV_EXTERN_C_BEGIN extern "C" {
#define ZV_EXTERN_C_END }
#else
#define ZV_EXTERN_C_BEGIN
#define ZV_EXTERN_C_END
#endif
#endif

/* A status is a plain 32-bit value: the raw-file functions of libzvavi pass
 * statuses of the platform through unchanged, so it cannot be a closed
 * enum. */
typedef uint32_t ZVStatus;
#define ZV_STATUS_DEFINED 1

#define STATUS_OK ((ZVStatus)6)
#define STATUS_ERROR ((ZVStatus)9)
#define STATUS_END ((ZVStatus)49)

ZV_EXTERN_C_BEGIN

/* Memory. ZVMalloc and ZVCalloc return null on failure (also for a
 * count × size product that does not fit in size_t). ZVFree takes null. */
ZV_EXPORT void* ZVMalloc(size_t size);
ZV_EXPORT void* ZVCalloc(size_t count, size_t size);
ZV_EXPORT void ZVFree(void* block);
ZV_EXPORT void ZVMemset(void* dst, int value, size_t size);
ZV_EXPORT void ZVMemcpy(void* dst, const void* src, size_t size);
/* Allocations that returned null on the calling thread so far (it wraps at
 * 2^32). Two readings tell whether an operation that failed ran out of
 * memory on the way. (This platform's own; in ZVPlatformExtensions.) */
ZV_EXPORT uint32_t ZVFailedAllocationCount(void);

/* Nonzero when the first n characters of a and b agree, ignoring ASCII
 * letter case. A terminator in either string ends the comparison: both must
 * end at the same place to agree. */
ZV_EXPORT int ZVNCompareAsciiCaseInsensitively(const char* a, const char* b, size_t n);

/* Raw file handles. A handle has its own position. Opened by path or over a
 * block of memory (the block stays the caller's and must outlive the
 * handle); closed with ZVCloseFile. */
typedef struct _ZVfile _ZVfile;

ZV_EXPORT ZVStatus ZVOpenFile(const char* path, _ZVfile** outFile);
ZV_EXPORT ZVStatus ZVOpenMemoryFile(const void* data, uint64_t size, _ZVfile** outFile);
ZV_EXPORT ZVStatus ZVCloseFile(_ZVfile* file);

/* STATUS_OK with *bytesRead > 0, STATUS_END when nothing more can be read
 * (*bytesRead 0), any other status on failure. Reads at the handle's own
 * position and advances it. */
ZV_EXPORT ZVStatus ZVReadFile(_ZVfile* file, void* buffer, uint32_t size, uint32_t* bytesRead);
/* mode 0: position counts from the start of the file (the only mode). */
ZV_EXPORT ZVStatus ZVSeekFile(_ZVfile* file, uint64_t position, uint32_t mode);
ZV_EXPORT ZVStatus ZVGetCurrentPositionOfFile(_ZVfile* file, uint64_t* position);

/* File-operations table: a random-access byte source that a ZVfileStream
 * reads through (OpenWithOps). The http fetch provides one; hosts may too.
 * read: positioned read of up to size bytes at pos; STATUS_OK with *got > 0,
 *   STATUS_END at the end of the resource, anything else on failure.
 * size: STATUS_OK with the total size when it is known.
 * close: ends the handle; called once, when the last stream over it goes. */
typedef struct ZVFileOps {
    ZVStatus (*read)(void* handle, uint64_t pos, void* buffer, uint32_t size, uint32_t* got);
    ZVStatus (*size)(void* handle, uint64_t* size);
    void (*close)(void* handle);
} ZVFileOps;

/* Opens a network resource ("http://" URLs). Returns a handle for
 * OpenWithOps with httpFileOps, or null. flags: the library passes 32. */
ZV_EXPORT void* fetchOpen(const char* url, uint32_t flags);
ZV_EXPORT extern ZVFileOps httpFileOps;

/* A raw handle over a host's file-operations table (this platform's own):
 * reads go to ops->read at the handle's position, the size to ops->size
 * (may be null: no size). The table is copied; ops->close (may be null)
 * runs on handle at ZVCloseFile. STATUS_ERROR, *outFile null, for a null
 * table or read entry, or when memory runs out. */
ZV_EXPORT ZVStatus ZVOpenFileWithOps(void* handle, const ZVFileOps* ops, _ZVfile** outFile);

ZV_EXTERN_C_END

/* ZVFetchFailure, ZVFetchSettings and the extension table. */
#include "zvplatform_ext.h"

ZV_EXTERN_C_BEGIN

/* This platform's own fetch functions (libzvavi reaches them through
 * ZVPlatformExtensions). fetchOpen with settings (null: the defaults and the environment's, as
 * fetchOpen) and, on failure (null result), the reason in *failure (may be
 * null). */
ZV_EXPORT void* fetchOpenWith(const char* url, uint32_t flags, ZVFetchSettings* settings,
                              ZVFetchFailure* failure);
/* The reason of the handle's last failed read (reason 0 when none). */
ZV_EXPORT void fetchLastFailure(void* handle, ZVFetchFailure* failure);
/* Milliseconds of a monotonic clock, for ZVFetchSettings.deadlineMs. */
ZV_EXPORT uint64_t fetchClockMs(void);

ZV_EXTERN_C_END

#endif
