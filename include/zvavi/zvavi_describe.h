/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* libzvavi: what a file holds beyond the stream records, for inspectors,
 * repair tools and hosts that show a file's details: the main header and
 * other facts of the open, the RIFF structure outside the "movi" data with
 * each chunk's declared size, the text of "strn" and INFO chunks, the
 * "vprp" frame aspect, the OpenDML readers, and every entry of the "idx1"
 * or OpenDML index as the library's index readers read it. C99 and C++.
 * Included by zvavi.h. */
#ifndef ZVAVI_ZVAVI_DESCRIBE_H
#define ZVAVI_ZVAVI_DESCRIBE_H

#include <stdint.h>

#include "zvavi.h"
#include "zvavi_chunks.h"

ZV_EXTERN_C_BEGIN

/* ZVAviDescription.seekIndex */
#define ZVAVI_SEEK_INDEX_IDX1 1u    /* seeks and the key-frame table read the "idx1" */
#define ZVAVI_SEEK_INDEX_OPENDML 2u /* they read the OpenDML indexes */

typedef struct ZVAviDescription {
    uint32_t structSize;          /* set to sizeof by the host */
    uint32_t streamLists;         /* "strl" lists the walk met, retained or not */
    uint64_t fileSize;            /* bytes; 0 when the source does not tell */
    ZVAviMainHeader mainHeader;   /* the "avih" record (zeros without one) */
    uint64_t idx1Position;        /* the "idx1" chunk's first entry; 0 without one */
    uint32_t idx1Bytes;           /* its declared size: 16 bytes an entry */
    uint32_t odmlIndexes;         /* OpenDML readers kept (ZVAviPushGetOdmlIndex) */
    uint32_t seekIndex;           /* ZVAVI_SEEK_INDEX_* the seeks would use */
    int32_t selectedAudio;        /* selection number of the selected audio stream, -1 none */
    uint32_t audioFrameLengthUs;  /* of the selected audio stream when VBR, else 0 */
    uint8_t bFrameFriendly;       /* as ZVaviCore::isBFrameFriendly */
    uint8_t reserved[3];
} ZVAviDescription;

/* Fills the first description->structSize bytes (at most sizeof).
 * STATUS_ERROR when description is null or structSize is below this first
 * version's size. Reads nothing. */
ZV_EXPORT ZVStatus ZVAviPushDescribe(ZVAviDemux* demux, ZVAviDescription* description);

/* ---- RIFF structure outside the "movi" data ---- */

/* ZVAviLayoutChunk.flags */
#define ZVAVI_LAYOUT_CUT 1u /* declares more than its list or the file holds */
#define ZVAVI_LAYOUT_UNWRITTEN 2u /* a form or list of size 0, never written: it
                                     runs to the end of the file or of its list */

typedef struct ZVAviLayoutChunk {
    uint64_t position; /* the chunk header */
    uint64_t size;     /* data bytes the header declares (a list's type code included) */
    uint32_t id;       /* "RIFF", "LIST" or the chunk id, first character least significant */
    uint32_t listType; /* form or list type ("AVI ", "hdrl", "movi"...), 0 for a chunk */
    uint32_t stream;   /* inside a "strl" list: its number among all of them, else ZVAVI_CHUNK_NO_STREAM */
    uint16_t depth;    /* 0 a form, 1 a chunk or list in a form, 2 and 3 inside header lists */
    uint16_t flags;    /* ZVAVI_LAYOUT_* */
} ZVAviLayoutChunk;

/* The walk's place, held by the host: zero it to start. */
typedef struct ZVAviLayoutCursor {
    uint64_t state[6];
} ZVAviLayoutCursor;

/* Steps to the next chunk in file order: each "RIFF" form, the chunks and
 * lists in it, and the chunks of the header lists ("hdrl", "strl", "odml",
 * "INFO"); other lists ("movi", "rec ") are given and stepped over whole
 * (ZVAviPushChunkWalkOpen walks the "movi" data). A header whose id is not
 * four letters, digits or spaces, or that the file does not hold, ends its
 * list: the walk goes on after the list. A chunk that declares more than its
 * list holds ends its list too, after it is given; a form or list of size 0
 * (a size never written) reaches the end of its list or the file. STATUS_OK with the chunk,
 * STATUS_END after the last (also on every later call), STATUS_ERROR when a
 * read over http failed (the same call may be made again). Reads 8 bytes a
 * chunk (12 a list) through the demuxer's parse stream. */
ZV_EXPORT ZVStatus ZVAviPushLayoutNext(ZVAviDemux* demux, ZVAviLayoutCursor* cursor,
                                       ZVAviLayoutChunk* chunk);

/* The text of the chunk at position (a "strn" name, an INFO tag such as
 * "INAM" or "ISFT"): its data bytes up to the first zero byte or the
 * chunk's end, at most capacity - 1 of them, then a zero byte. The bytes
 * are the file's, in no checked encoding. *length: the bytes written
 * before the zero. STATUS_ERROR when capacity is 0, no chunk header is
 * there, or the read fails; buffer and length are then unwritten. */
ZV_EXPORT ZVStatus ZVAviPushReadChunkText(ZVAviDemux* demux, uint64_t position, char* buffer,
                                          uint32_t capacity, uint32_t* length);

/* The frame aspect ratio (dwFrameAspectRatio, x:y) of the "vprp" chunk at
 * position. STATUS_ERROR when no "vprp" chunk of at least 24 bytes is there
 * or the read fails; the outputs are then unwritten. */
ZV_EXPORT ZVStatus ZVAviPushReadFrameAspect(ZVAviDemux* demux, uint64_t position, uint32_t* x,
                                            uint32_t* y);

/* ---- INFO tags ---- */

/* Bytes of text a tag holds, its closing zero included, and tags given per
 * walk. */
#define ZVAVI_INFO_TEXT_BYTES 256u
#define ZVAVI_INFO_MAX_TAGS 64u

typedef struct ZVAviInfoTag {
    uint64_t position; /* the chunk header */
    uint32_t id;       /* "INAM", "IART", "ICRD", "ISFT", "ICMT", ...: first character least significant */
    uint32_t size;     /* data bytes its header declares */
    uint32_t length;   /* bytes at text before its closing zero */
    char key[5];       /* the id as text, zero-terminated */
    uint8_t cut;       /* 1: the text goes on past ZVAVI_INFO_TEXT_BYTES - 1 bytes */
    uint8_t reserved[2];
    char text[ZVAVI_INFO_TEXT_BYTES]; /* as ZVAviPushReadChunkText gives it: always zero-terminated */
} ZVAviInfoTag;

/* The walk's place, held by the host: zero it to start. */
typedef struct ZVAviInfoCursor {
    ZVAviLayoutCursor layout;
    uint32_t infoDepth; /* 1 + the depth of the INFO list walked, 0 outside one */
    uint32_t given;
} ZVAviInfoCursor;

/* The next chunk of an "INFO" list (in a form or in "hdrl"), in file order,
 * its text read as ZVAviPushReadChunkText reads it: up to its first zero
 * byte or its end, the bytes as the file has them (no encoding checked),
 * then a zero. STATUS_OK with the tag; STATUS_END after the last or after
 * ZVAVI_INFO_MAX_TAGS of them (also on every later call); STATUS_ERROR for
 * a null argument or when a read over http failed (the same call may be
 * made again). Reads the layout walk's headers and each tag's text. */
ZV_EXPORT ZVStatus ZVAviPushInfoTagNext(ZVAviDemux* demux, ZVAviInfoCursor* cursor, ZVAviInfoTag* tag);

/* ---- durations ---- */

/* ZVAviStreamDuration.measuredFrom */
#define ZVAVI_MEASURED_NONE 0u      /* no index the reader uses and no recovery ran */
#define ZVAVI_MEASURED_IDX1 1u
#define ZVAVI_MEASURED_OPENDML 2u
#define ZVAVI_MEASURED_RECOVERY 3u  /* the chunks a finished recovery found */

/* ZVAviStreamDuration.headerUs, .measuredUs when there is none */
#define ZVAVI_DURATION_UNKNOWN UINT64_MAX

typedef struct ZVAviStreamDuration {
    uint32_t structSize;  /* set to sizeof by the host */
    uint32_t stream;      /* the stream number */
    uint64_t headerUs;    /* dwLength x dwScale / dwRate; unknown without a rate or for
                             a dwLength of 0xFFFFFFFF (never written) */
    uint64_t measuredUs;  /* the same from the chunks counted (see docs/API.md); unknown
                             when measuredFrom is ZVAVI_MEASURED_NONE or there is no rate */
    uint64_t frames;      /* video: frames counted (palette changes not); audio: chunks */
    uint64_t bytes;       /* data bytes of those chunks (video after a recovery: 0, not counted) */
    uint32_t measuredFrom; /* ZVAVI_MEASURED_* */
    uint32_t reserved;
} ZVAviStreamDuration;

/* The header's and the measured duration of a stream the packet reader
 * reads (the video stream, each audio stream kept): video frames x
 * dwScale / dwRate; audio by the reader's clock: VBR chunks by their frames
 * x dwScale / dwRate, CBR bytes / nAvgBytesPerSec. Fills the first
 * d->structSize bytes (at most sizeof). STATUS_ERROR for a null argument, a
 * structSize below this first version's size, a stream the reader does not
 * read, no memory, or a failed read over http. Reads every entry of the
 * stream's index (idx1: the whole "idx1") on each call; after a recovery,
 * nothing. */
ZV_EXPORT ZVStatus ZVAviPushMeasureStream(ZVAviDemux* demux, uint32_t stream, ZVAviStreamDuration* d);

/* ---- OpenDML readers ---- */

/* ZVAviOdmlIndexInfo.kind: as ZVaviINDX */
#define ZVAVI_ODML_SUPER 1u
#define ZVAVI_ODML_STANDARD 2u
#define ZVAVI_ODML_FIELD 3u

typedef struct ZVAviOdmlIndexInfo {
    uint64_t position; /* the index chunk */
    uint32_t kind;     /* ZVAVI_ODML_*, 0 when its header could not be read */
    uint32_t entries;  /* entries in use, cut to what its chunk and the file hold */
    uint8_t audio;     /* 1 when it indexes audio chunks */
    uint8_t reserved[3];
} ZVAviOdmlIndexInfo;

/* Reader n of those the open kept ("indx" chunks of the stream lists), 0
 * the first. STATUS_ERROR past the last. Reads nothing. */
ZV_EXPORT ZVStatus ZVAviPushGetOdmlIndex(ZVAviDemux* demux, uint32_t n, ZVAviOdmlIndexInfo* info);

/* ---- index entries ---- */

typedef struct ZVAviIndexWalk ZVAviIndexWalk;

/* ZVAviPushIndexWalkOpen kind */
#define ZVAVI_INDEX_WALK_IDX1 0u
#define ZVAVI_INDEX_WALK_OPENDML 1u

/* ZVAviIndexEntry.flags for an OpenDML key frame (the idx1 key-frame flag) */
#define ZVAVI_INDEX_ENTRY_KEY 0x10u
/* ZVAviIndexEntry.flags for an OpenDML entry whose chunk does not lie inside
 * the file (size known): not used by seeks, key frames or the reader; its
 * size reads 0 and it is no key frame */
#define ZVAVI_INDEX_ENTRY_OUTSIDE 0x80000000u

typedef struct ZVAviIndexEntry {
    uint64_t position;    /* the chunk header the entry names, absolute */
    uint32_t id;          /* idx1: as the entry holds it; OpenDML: the super index's dwChunkId */
    uint32_t flags;       /* idx1: dwFlags; OpenDML: ZVAVI_INDEX_ENTRY_KEY, ..._OUTSIDE or 0 */
    uint32_t size;        /* chunk data bytes (OpenDML: without the key-frame bit) */
    uint32_t stream;      /* the number of the id's two digits, ZVAVI_CHUNK_NO_STREAM when not digits */
    uint32_t storedOffset; /* idx1: dwOffset as the index holds it; OpenDML: 0 */
    uint32_t reserved;
} ZVAviIndexEntry;

typedef struct ZVAviIndexSummary {
    uint32_t declared; /* idx1: entries its size announces; OpenDML: standard indexes the super indexes name */
    uint32_t missing;  /* idx1: of them, entries past the end of the file; OpenDML: named ones not there */
    uint8_t relative;  /* idx1: offsets count from the "movi" type code (else from the file start) */
    uint8_t reserved[3];
} ZVAviIndexSummary;

/* A walk over every entry of the file's "idx1" (in index order), or of
 * every OpenDML standard index the super indexes name (super index by super
 * index, as the open kept them), read as the seeks and the packet reader
 * read them: the same offset base, the same bounds on what a count from the
 * file may cost. summary (may be null) is written on success. STATUS_ERROR
 * when the file has no index of that kind, or memory runs out (*walk then
 * unwritten). Reads the first idx1 entry, or each standard index's header.
 * Memory: under 6 KiB, nothing per entry. Close it before the demuxer. */
ZV_EXPORT ZVStatus ZVAviPushIndexWalkOpen(ZVAviDemux* demux, uint32_t kind, ZVAviIndexWalk** walk,
                                          ZVAviIndexSummary* summary);

/* STATUS_OK with the next entry, STATUS_END after the last (an idx1 cut by
 * the end of the file ends there), STATUS_ERROR when a read over http
 * failed (the same call may be made again). */
ZV_EXPORT ZVStatus ZVAviPushIndexWalkNext(ZVAviIndexWalk* walk, ZVAviIndexEntry* entry);

/* Takes null. */
ZV_EXPORT void ZVAviPushIndexWalkClose(ZVAviIndexWalk* walk);

ZV_EXTERN_C_END

#endif
