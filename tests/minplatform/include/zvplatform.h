/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* A second platform library for the suite: the core services only, written
 * from their contract alone (memory, the compare, fetchOpen and httpFileOps,
 * the three raw-file functions, ZVobject and ZVfileStream), with a layout
 * and names of its own. libzvavi built against these headers and linked to
 * this library shows that it needs nothing more of a maker's platform.
 * Beyond the core: the handle constructors a host needs (every platform has
 * some; these are the built-in one's) and, in minhooks.cpp, the suite's
 * test hooks. No http: fetchOpen always returns null. */
#ifndef MINPLATFORM_ZVPLATFORM_H
#define MINPLATFORM_ZVPLATFORM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define MINP_API __attribute__((visibility("default")))
#else
#define MINP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define STATUS_OK 6u
#define STATUS_ERROR 9u
#define STATUS_END 49u

MINP_API void* ZVMalloc(size_t size);
MINP_API void* ZVCalloc(size_t count, size_t size);
MINP_API void ZVFree(void* block);
MINP_API void ZVMemset(void* dst, int value, size_t size);
MINP_API void ZVMemcpy(void* dst, const void* src, size_t size);
MINP_API int ZVNCompareAsciiCaseInsensitively(const char* a, const char* b, size_t n);

typedef struct _ZVfile _ZVfile;
MINP_API uint32_t ZVReadFile(_ZVfile* file, void* buffer, uint32_t size, uint32_t* bytesRead);
MINP_API uint32_t ZVSeekFile(_ZVfile* file, uint64_t position, uint32_t mode);
MINP_API uint32_t ZVGetCurrentPositionOfFile(_ZVfile* file, uint64_t* position);

MINP_API uint32_t ZVOpenFile(const char* path, _ZVfile** outFile);
MINP_API uint32_t ZVOpenMemoryFile(const void* data, uint64_t size, _ZVfile** outFile);
MINP_API uint32_t ZVCloseFile(_ZVfile* file);

/* The file-operations table is this platform's own, with names of its own.
 * The suite's tests fill tables for their byte sources as aggregates under
 * the built-in platform's name, so the first three entries keep that
 * order. */
typedef struct MinFileOps {
    uint32_t (*readAt)(void* handle, uint64_t pos, void* buffer, uint32_t size, uint32_t* got);
    uint32_t (*length)(void* handle, uint64_t* size);
    void (*release)(void* handle);
} MinFileOps;
typedef MinFileOps ZVFileOps;

MINP_API void* fetchOpen(const char* url, uint32_t flags);
MINP_API extern MinFileOps httpFileOps;

#ifdef __cplusplus
}
#endif

#endif
