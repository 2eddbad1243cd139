/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* Platform services: memory, raw file handles and the network fetch.
 * This is the C face of the platform layer (C99 and C++); the C++ classes
 * ZVobject and ZVfileStream are in ZVobject.h and ZVfileStream.h.
 * A device build may link the maker's own platform library instead. */
#ifndef ZVAVI_ZVPLATFORM_H
#define ZVAVI_ZVPLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "zvdefs.h"

ZV_EXTERN_C_BEGIN

/* Memory. ZVMalloc and ZVCalloc return null on failure (also for a
 * count × size product that does not fit in size_t). ZVFree takes null. */
ZV_EXPORT void* ZVMalloc(size_t size);
ZV_EXPORT void* ZVCalloc(size_t count, size_t size);
ZV_EXPORT void ZVFree(void* block);
ZV_EXPORT void ZVMemset(void* dst, int value, size_t size);
ZV_EXPORT void ZVMemcpy(void* dst, const void* src, size_t size);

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

ZV_EXTERN_C_END

#endif
