/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* What libzvavi can use of a platform library beyond the core services, if
 * the platform has it. C99 and C++.
 *
 * The core services (memory, the compare, fetchOpen, httpFileOps, the raw
 * file functions, ZVobject and ZVfileStream) are all libzvavi links
 * against. A platform may also export one table, ZVPlatformExtensions, of
 * further functions; libzvavi refers to it weakly, so it loads and works
 * without it (docs/API.md, "Platform extensions", says what each missing
 * entry costs). The built-in platform exports it. Nothing here reads a
 * class's layout: a stream's failure is asked of the platform. */
#ifndef ZVAVI_ZVPLATFORM_EXT_H
#define ZVAVI_ZVPLATFORM_EXT_H

#include <stdint.h>

#include "zvdefs.h"

ZV_EXTERN_C_BEGIN

/* Why a fetch failed: reason is a ZVAVI_REASON_* code (zvavi_open.h),
 * detail the http status, errno or libcurl's code, 0 when none. */
typedef struct ZVFetchFailure {
    int32_t reason;
    int32_t detail;
} ZVFetchFailure;

/* Network settings of fetched handles. The caller owns the record and keeps
 * it alive, zeroed before first use, while any handle opened with it lives;
 * the handles read it at every request, so a new deadline or a triggered
 * abort applies at once. Handles of one URL opened with the same record
 * share one cache, one size and one connection (one caller thread at a
 * time). Zero in a timeout keeps its default. */
typedef struct ZVFetchSettings {
    uint32_t connectTimeoutMs;  /* per request (default 10000) */
    uint32_t stallTimeoutMs;    /* slower than 1 byte/s for this long (15000) */
    uint32_t requestTimeoutMs;  /* one request, redirects in (120000) */
    uint32_t maxRequestBytes;   /* the largest request; the cache holds twice it (8 MiB) */
    uint64_t deadlineMs;        /* clockMs() past which requests fail; 0: none */
    const int32_t* abortFlag;   /* read atomically; nonzero fails requests; may be null */
    void* shared;               /* the fetch's own: the handles' shared state */
    ZVFetchFailure failure;     /* written by the fetch: its last failed request */
} ZVFetchSettings;

/* The table. structSize is sizeof the table the platform was built with:
 * an entry that lies past it, or is null, is missing. Entries are only ever
 * added at the end. */
typedef struct ZVPlatformExtensionTable {
    uint32_t structSize;
    uint32_t reserved;
    /* fetchOpen with settings (null: the defaults) and, when it returns
     * null, the reason in *failure (may be null). */
    void* (*fetchOpenWith)(const char* url, uint32_t flags, ZVFetchSettings* settings,
                           ZVFetchFailure* failure);
    /* The reason of a fetched handle's last failed read (reason 0: none). */
    void (*fetchLastFailure)(void* handle, ZVFetchFailure* failure);
    /* Ends a fetched handle that no stream took (OpenWithOps failed). */
    void (*fetchClose)(void* handle);
    /* Milliseconds of a monotonic clock: the time base of deadlineMs. */
    uint64_t (*clockMs)(void);
    /* Allocations that returned null on the calling thread so far. */
    uint32_t (*failedAllocationCount)(void);
    /* Why the ZVfileStream's last Open, OpenHandle or OpenWithOps failed, or
     * else why its first failed source read since failed: a ZVAVI_REASON_*
     * code (0: nothing failed) and an errno or 0. */
    void (*streamFailure)(const void* stream, int32_t* reason, int32_t* detail);
    /* The ZVfileStream's reads will run forward over [from, to), seeing
     * most of it (a scan of every chunk header): a fetched source reads the
     * stretch in long requests instead of a block at each read. A hint
     * only; the next one replaces it, from == to ends it. */
    void (*streamPlanRun)(const void* stream, uint64_t from, uint64_t to);
} ZVPlatformExtensionTable;

/* Defined by a platform that has the extensions; libzvavi declares it weak
 * and reads it only through its address. */
ZV_EXPORT extern const ZVPlatformExtensionTable ZVPlatformExtensions;

ZV_EXTERN_C_END

#endif
