/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* libzvavi: opening with options and a reason for failure. C99 and C++.
 * Included by zvavi.h; a host that calls only ZVAviPushOpen and
 * ZVAviPushOpenExternal sees none of this. */
#ifndef ZVAVI_ZVAVI_OPEN_H
#define ZVAVI_ZVAVI_OPEN_H

#include <stdint.h>

#include "zvavi.h"

ZV_EXTERN_C_BEGIN

/* Why an open failed. The numbers are stable: hosts may store them. */
#define ZVAVI_REASON_NONE 0
#define ZVAVI_REASON_NOT_FOUND 1          /* no such file (detail: errno) */
#define ZVAVI_REASON_PERMISSION 2         /* detail: errno */
#define ZVAVI_REASON_NOT_REGULAR 3        /* a directory, FIFO, device ... */
#define ZVAVI_REASON_READ_ERROR 4         /* detail: errno when there is one */
#define ZVAVI_REASON_NOT_AVI 5            /* not a RIFF "AVI " file */
#define ZVAVI_REASON_HEADERS_DAMAGED 6    /* damaged before any "movi" list */
#define ZVAVI_REASON_NO_STREAM 7
#define ZVAVI_REASON_NO_MOVI 8
#define ZVAVI_REASON_NO_MEMORY 9
#define ZVAVI_REASON_NO_LIBCURL 10        /* http unavailable in this process */
#define ZVAVI_REASON_HOST_NOT_RESOLVED 11
#define ZVAVI_REASON_CONNECTION_REFUSED 12
#define ZVAVI_REASON_TIMED_OUT 13         /* connect, stall, request or call deadline */
#define ZVAVI_REASON_HTTP_STATUS 14       /* detail: the http status */
#define ZVAVI_REASON_NO_RANGE 15          /* range requests refused where needed */
#define ZVAVI_REASON_REDIRECT_REFUSED 16
#define ZVAVI_REASON_ABORTED 17           /* by the host's abort token */
#define ZVAVI_REASON_URL_REFUSED 18       /* user information, spaces, control bytes */
#define ZVAVI_REASON_RESOURCE_CHANGED 19  /* the resource changed between requests */
#define ZVAVI_REASON_NETWORK 20           /* other network failure (detail: libcurl's code) */
#define ZVAVI_REASON_INVALID_ARGUMENT 21
#define ZVAVI_REASON_NOT_KNOWN 22         /* the platform library does not tell why */
#define ZVAVI_REASON_BAD_REPLY 23         /* the server's reply is no usable http (detail: libcurl's code) */

typedef struct ZVAviOpenFailure {
    int32_t reason; /* ZVAVI_REASON_* */
    int32_t detail; /* errno, http status or libcurl code; 0 when none */
} ZVAviOpenFailure;

/* A host-owned abort token. ZVAviAbortTrigger is async-signal-safe and may
 * be called from any thread: the call blocked on the network under this
 * token returns STATUS_ERROR promptly (reason ZVAVI_REASON_ABORTED). The
 * token stays triggered until cleared. */
typedef struct ZVAviAbort ZVAviAbort;

/* Settings of one demuxer, kept for its life. Zero in a field keeps the
 * default. structSize lets the record grow: set it to sizeof. */
typedef struct ZVAviOpenOptions {
    uint32_t structSize;
    uint32_t connectTimeoutMs; /* per request */
    uint32_t stallTimeoutMs;   /* slower than 1 byte/s for this long */
    uint32_t requestTimeoutMs; /* one request */
    uint32_t callTimeoutMs;    /* a whole call: open, seek, key-frame build, recovery */
    ZVAviAbort* abort;         /* may be null; must outlive the demuxer */
    /* The largest request over http, 128 KiB to 64 MiB (default 8 MiB);
     * the cache holds at most twice it and 256 KiB. Later than the fields
     * above: a record that ends before it is still taken. */
    uint32_t maxRequestBytes;
} ZVAviOpenOptions;

ZV_EXPORT ZVAviAbort* ZVAviAbortCreate(void);
ZV_EXPORT void ZVAviAbortDestroy(ZVAviAbort* token);
ZV_EXPORT void ZVAviAbortTrigger(ZVAviAbort* token);
ZV_EXPORT void ZVAviAbortClear(ZVAviAbort* token);

/* As ZVAviPushOpen / ZVAviPushOpenExternal, with options (may be null) and,
 * on failure, the reason in *failure (may be null; reason NONE on success). */
ZV_EXPORT ZVStatus ZVAviPushOpenEx(const char* path, const ZVAviOpenOptions* options,
                                   ZVAviDemux** out, ZVAviOpenFailure* failure);
ZV_EXPORT ZVStatus ZVAviPushOpenExternalEx(_ZVfile* file, const ZVAviOpenOptions* options,
                                           ZVAviDemux** out, ZVAviOpenFailure* failure);

/* What an open succeeded despite: counters and flags the walk keeps as it
 * goes, read on request. */
#define ZVAVI_WALK_RESYNC 0x01u       /* bytes where no chunk starts were stepped over */
#define ZVAVI_WALK_CUT 0x02u          /* the file ends inside a list or a chunk */
#define ZVAVI_WALK_INDEX_CUT 0x04u    /* an "idx1" or "indx" chunk runs past the end */
#define ZVAVI_WALK_SHORT_FORMAT 0x08u /* a "strf" chunk shorter than its record */
#define ZVAVI_WALK_EXTRA_AUDIO 0x10u  /* audio streams after the eighth ignored */
#define ZVAVI_WALK_EXTRA_VIDEO 0x20u  /* video streams after the first ignored */
/* OpenDML index entries name chunks that do not lie inside the file; they
 * are not used. Set by the first call that reads such an entry (key-frame
 * table, seek, packet reader), not by the open. */
#define ZVAVI_WALK_INDEX_OUTSIDE 0x40u

typedef struct ZVAviWalkReport {
    uint32_t structSize;          /* set to sizeof by the host */
    uint32_t flags;               /* ZVAVI_WALK_* */
    uint64_t resyncBytes;         /* bytes stepped over (pad bytes after odd chunks not counted) */
    uint32_t badKeys;             /* places where no chunk key was found, pad bytes included */
    uint32_t shortFormats;        /* "strf" chunks shorter than their records */
    uint32_t audioStreamsIgnored; /* after the eighth */
    uint32_t videoStreamsIgnored; /* after the first */
} ZVAviWalkReport;

/* Fills the first report->structSize bytes of the report (at most sizeof).
 * STATUS_ERROR when demux or report is null or structSize is below this
 * first version's 32 bytes. The file size decides CUT and INDEX_CUT: over
 * a source without a size they are never set. */
ZV_EXPORT ZVStatus ZVAviPushGetWalkReport(ZVAviDemux* demux, ZVAviWalkReport* report);

/* What the platform library lets libzvavi do beyond its core services
 * (docs/API.md, "Platform extensions"). The built-in platform has all.
 *   REASONS: failed opens and reads say why (without it NOT_KNOWN, or the
 *     walk's own reason where a read failed; no NO_MEMORY from inside the
 *     platform).
 *   NET_SETTINGS: the options' timeouts and abort token, and the whole-call
 *     deadline, act on http:// demuxers (without it they are accepted and
 *     have no effect).
 *   CALL_DEADLINE: the whole-call deadline (callTimeoutMs) is enforced. */
#define ZVAVI_PLATFORM_REASONS 0x01u
#define ZVAVI_PLATFORM_NET_SETTINGS 0x02u
#define ZVAVI_PLATFORM_CALL_DEADLINE 0x04u
ZV_EXPORT uint32_t ZVAviGetPlatformFeatures(void);

/* Static texts, never null: a status (STATUS_* and the platform's) and a
 * reason code. */
ZV_EXPORT const char* ZVAviStatusText(ZVStatus status);
ZV_EXPORT const char* ZVAviReasonText(int32_t reason);

ZV_EXTERN_C_END

#endif
