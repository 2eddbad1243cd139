/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* libzvavi: index recovery, for files whose index is missing, cut short or
 * without key flags (cut downloads, recordings ended by a power loss,
 * streamed captures). C99 and C++. Included by zvavi.h. */
#ifndef ZVAVI_ZVAVI_RECOVER_H
#define ZVAVI_ZVAVI_RECOVER_H

#include <stdint.h>

#include "zvavi.h"

ZV_EXTERN_C_BEGIN

/* ZVAviPushGetIndexStatus flags. */
/* Neither an "idx1" nor an OpenDML index: seeks and key-frame steps fail
 * until the index is recovered. */
#define ZVAVI_INDEX_MISSING 0x01u
/* The "idx1" ends before the first "movi" list's data does (a file cut
 * inside its index, or an index written short): seeks reach only what it
 * covers. */
#define ZVAVI_INDEX_CUT_SHORT 0x02u
/* The "idx1" marks no video chunk as a key frame (avilib-based writers):
 * the library takes the key frames from the chunk data by the video codec,
 * in the seek table, the key-frame table and the packet reader alike. */
#define ZVAVI_INDEX_NO_KEY_FLAGS 0x04u
/* ZVAviPushRecoverIndex has begun and not finished. */
#define ZVAVI_INDEX_RECOVERING 0x08u
/* ZVAviPushRecoverIndex has finished. */
#define ZVAVI_INDEX_RECOVERED 0x10u
/* Some key frames were guessed: the video codec is one whose key frames the
 * library cannot tell from the data, or a chunk's first bytes did not tell,
 * so every non-empty chunk of that kind counted as a key frame. */
#define ZVAVI_INDEX_KEY_FRAMES_GUESSED 0x20u

/* Recovers the index by walking the chunk headers of the "movi" data:
 * 8 bytes read per chunk (12 for a list) and a seek over its data, plus at
 * most 64 bytes at the start of each video chunk for the key-frame test of
 * the video codec. The walk starts at the first "movi" list, goes on past
 * the end of the last one while chunk headers follow (a cut recording),
 * steps over damage by a bounded search for the next chunk header, and ends
 * where the source's data ends.
 *
 * budgetBytes: how far (in bytes of the file) this call walks before it
 * returns; 0 walks to the end. Each call walks at least one chunk. Returns
 * STATUS_OK while more remains, STATUS_END once the walk has ended (also
 * on every later call), STATUS_ERROR when the file has no "movi" list or no
 * video stream, or a table cannot be allocated (what was recovered up to
 * then stays in use).
 *
 * From the first call on, seeks (ZVAviPushSeekMovi), the key-frame steps
 * (ZVAviPushInitIFrame, ...Next..., ...Prev...) and ZVAviPushTrickModeSupport
 * use the recovered index, also between calls on what has been found so
 * far, with the results a real "idx1" holding the same chunks and key flags
 * would give; ZVAviPushIndexBuilt answers 1 once the walk has ended. A key
 * frame table built before is replaced. Progress goes to the progress
 * callback of ZVAviPushInitDemuxMovi, through the same gate as the seek
 * table's build (a report when it has grown by 10 or more; 100 at the end).
 * Memory: the seek table's columns and the key-frame table (16 bytes a key
 * frame, within ZVAviPushSetKeyFrameTableLimit), nothing per chunk. */
ZV_EXPORT ZVStatus ZVAviPushRecoverIndex(ZVAviDemux* demux, uint64_t budgetBytes);

/* What the demuxer's index is: ZVAVI_INDEX_* flags. Reads the "idx1" up to
 * its first video key frame, and its last entry, once. STATUS_OK, or over
 * http STATUS_ERROR when a read failed (the call's deadline, the abort
 * token, the connection); *flags is then unwritten and the next call reads
 * again. */
ZV_EXPORT ZVStatus ZVAviPushGetIndexStatus(ZVAviDemux* demux, uint32_t* flags);

/* 1 when some key frames of the recovered (or key-flag-less) index were
 * guessed (ZVAVI_INDEX_KEY_FRAMES_GUESSED), else 0. STATUS_OK, or
 * STATUS_ERROR as ZVAviPushGetIndexStatus (*guessed then unwritten). */
ZV_EXPORT ZVStatus ZVAviPushKeyFramesGuessed(ZVAviDemux* demux, uint8_t* guessed);

/* What a recovery has found so far; all 0 before the first call. */
typedef struct ZVAviRecoveryStats {
    uint64_t scannedBytes;   /* from the first "movi" list's data to where the walk stands */
    uint64_t totalBytes;     /* the same to the end of the file (of the last list when the size is unknown) */
    uint32_t chunks;         /* stream chunks found */
    uint32_t videoFrames;    /* chunks of the video stream */
    uint32_t keyFrames;      /* of them key frames */
    uint32_t damagedPlaces;  /* places where damage was stepped over */
    uint64_t damagedBytes;   /* bytes stepped over there */
} ZVAviRecoveryStats;

/* STATUS_OK. */
ZV_EXPORT ZVStatus ZVAviPushGetRecoveryStats(ZVAviDemux* demux, ZVAviRecoveryStats* stats);

ZV_EXTERN_C_END

#endif
