/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* libzvavi: the chunks of the "movi" data as the library's own walk finds
 * them, for inspectors, repair tools and hosts that index a file themselves.
 * It is the walk the packet reader (without an index) and the index
 * recovery read the file with: the same chunks, the same steps over damage.
 * C99 and C++. Included by zvavi.h. */
#ifndef ZVAVI_ZVAVI_CHUNKS_H
#define ZVAVI_ZVAVI_CHUNKS_H

#include <stdint.h>

#include "zvavi.h"

ZV_EXTERN_C_BEGIN

typedef struct ZVAviChunkWalk ZVAviChunkWalk;

/* ZVAviChunkInfo.kind */
#define ZVAVI_CHUNK_STREAM 0u  /* a chunk of a declared stream: its two digits and dc, db, wb or pc ("00dc") */
#define ZVAVI_CHUNK_LIST 1u    /* a list or form header the walk enters ("movi", "rec ", "AVIX") */
#define ZVAVI_CHUNK_INDEX 2u   /* an index chunk inside the data ("ix##", "idx1", "indx"), stepped over */
#define ZVAVI_CHUNK_OTHER 3u   /* "JUNK", lists and forms the walk does not enter: stepped over */
#define ZVAVI_CHUNK_SKIPPED 4u /* bytes holding no chunk header, stepped over to the next one */

/* ZVAviChunkInfo.flags */
#define ZVAVI_CHUNK_CUT 1u        /* the file ends inside the chunk's data (or the list's) */
#define ZVAVI_CHUNK_PAST_LISTS 2u /* a stream chunk outside every list the headers declare (sizes never written) */

/* ZVAviChunkInfo.reason, for ZVAVI_CHUNK_SKIPPED */
#define ZVAVI_SKIP_BAD_ID 1u   /* a header whose id is of no known kind (or of an undeclared stream) */
#define ZVAVI_SKIP_BAD_SIZE 2u /* a known id whose size runs past its list or the file */
#define ZVAVI_SKIP_ZEROS 3u    /* a run of zero bytes where a header was due (a pad byte is no run) */
#define ZVAVI_SKIP_GAVE_UP 4u  /* no chunk header within the search bound (4 MiB): up to the next
                                  list the open found, or the rest of the file */

/* ZVAviChunkInfo.stream when the id names no stream */
#define ZVAVI_CHUNK_NO_STREAM 0xFFFFFFFFu

typedef struct ZVAviChunkInfo {
    uint64_t position; /* the chunk header; for SKIPPED the first byte stepped over */
    uint64_t size;     /* data bytes the header declares (a list's include its type); for SKIPPED the bytes stepped over */
    uint32_t id;       /* as in the file, first character least significant; for LIST the list or
                          form type ("movi", "rec ", "AVIX"); 0 for SKIPPED */
    uint32_t stream;   /* the stream number of a stream chunk or "ix##", or ZVAVI_CHUNK_NO_STREAM */
    uint32_t list;     /* the "movi" list holding it, 0 the first, as the open numbers them; lists
                          past those the open records count on; past the end of a list, that list */
    uint16_t kind;     /* ZVAVI_CHUNK_* kind */
    uint16_t reason;   /* ZVAVI_SKIP_* for SKIPPED, else 0 */
    uint32_t flags;    /* ZVAVI_CHUNK_CUT, ZVAVI_CHUNK_PAST_LISTS */
    uint32_t reserved; /* 0 */
} ZVAviChunkInfo;

/* A walk from the first "movi" list's data, with a stream of its own over
 * the demuxer's source: it moves nothing the demuxer, the packet reader or a
 * recovery use. STATUS_ERROR for a null argument, when the file has no
 * "movi" list or memory runs out (*walk then unwritten). Close it before
 * the demuxer. */
ZV_EXPORT ZVStatus ZVAviPushChunkWalkOpen(ZVAviDemux* demux, ZVAviChunkWalk** walk);

/* STATUS_OK with the next chunk (or stretch stepped over) in file order,
 * STATUS_END after the last, STATUS_ERROR for a null argument, or when a
 * read inside the known file failed or an http read met the call's deadline
 * or abort token (the same call may be made again). A call reads on to the
 * next item: a run of zero bytes is read through, a search over damage looks
 * at most 4 MiB past it. */
ZV_EXPORT ZVStatus ZVAviPushChunkWalkNext(ZVAviChunkWalk* walk, ZVAviChunkInfo* info);

/* Takes null. */
ZV_EXPORT void ZVAviPushChunkWalkClose(ZVAviChunkWalk* walk);

ZV_EXTERN_C_END

#endif
