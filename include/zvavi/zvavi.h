/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* libzvavi: the exported C interface. C99 and C++.
 *
 * Every function runs on the caller's thread; callbacks are called
 * synchronously from inside the call that triggers them. A demuxer or an
 * index cursor must not be used from two threads at once.
 *
 * The forwards check nothing, not even the handle: pass a handle that
 * ZVAviPushOpen or ZVAviPushOpenExternal returned and that is not closed. */
#ifndef ZVAVI_ZVAVI_H
#define ZVAVI_ZVAVI_H

#include <stdint.h>

#include "zvavi_records.h"
#include "zvdefs.h"
#include "zvplatform.h"

ZV_EXTERN_C_BEGIN

/* The demuxer handle (a ZVaviCore, opaque to C hosts). */
typedef struct ZVAviDemux ZVAviDemux;
/* The raw-file index cursor. */
typedef struct AviIndexCursor AviIndexCursor;

/* Data callback: one call per piece of every chunk. chunkId points at the
 * four id characters, data into the pushed buffer (null for an empty or
 * rejected chunk); both are valid only during the call. flags: 1 first
 * piece of a chunk, 2 last piece, 3 both, 0 a middle piece. */
typedef void (*ZVAviDataCallback)(const uint8_t* chunkId, const uint8_t* data, uint32_t length,
                                  uint32_t flags, void* context);
/* Progress of the seek-table build, in percent (0 to 100). */
typedef void (*ZVAviProgressCallback)(uint32_t percent);

#define ZVAVI_PIECE_FIRST 1u
#define ZVAVI_PIECE_LAST 2u

/* typeStream values of the queries */
#define ZVAVI_STREAM_VIDEO 0
#define ZVAVI_STREAM_AUDIO 2

/* ---- open and close ---- */
/* path: a file path or an "http://" URL. On success *out is the demuxer; on
 * failure *out is null (not written when the demuxer cannot be allocated). */
ZV_EXPORT ZVStatus ZVAviPushOpen(const char* path, ZVAviDemux** out);
/* Reads through the host's handle without moving its position; the handle
 * stays the host's and must outlive the demuxer. */
ZV_EXPORT ZVStatus ZVAviPushOpenExternal(_ZVfile* file, ZVAviDemux** out);
/* Closes and destroys; null is accepted. Always STATUS_OK. */
ZV_EXPORT ZVStatus ZVAviPushClose(ZVAviDemux* demux);
ZV_EXPORT uint8_t ZVAviPushIsInterleaved(ZVAviDemux* demux);
/* Always -1. */
ZV_EXPORT int32_t ZVAviPushGetFrameType(ZVAviDemux* demux);

/* ---- stream and timing queries ---- */
/* header: 56 bytes (zeroed first, also on failure), may be null. format: a
 * ZVAviVideoFormat (typeStream 0 or 1) or ZVAviAudioFormat (2), may be null. */
ZV_EXPORT ZVStatus ZVAviPushGetStreamInfo(ZVAviDemux* demux, int32_t typeStream,
                                          tagStreamHeader* header, void* format);
ZV_EXPORT ZVStatus ZVAviPushGetVideoTiming(ZVAviDemux* demux, uint32_t* rate, uint32_t* scale);
ZV_EXPORT ZVStatus ZVAviPushGetVideoSize(ZVAviDemux* demux, uint32_t* width, uint32_t* height);
ZV_EXPORT uint32_t ZVAviPushGetTimeScale(ZVAviDemux* demux, int32_t typeStream);
ZV_EXPORT uint32_t ZVAviPushGetSampleRate(ZVAviDemux* demux, int32_t typeStream);
ZV_EXPORT uint32_t ZVAviPushGetVideoStreamID(ZVAviDemux* demux);
ZV_EXPORT uint32_t ZVaviPushGetAudioStreamCount(ZVAviDemux* demux);
/* STATUS_ERROR and no change when n >= the audio stream count. */
ZV_EXPORT ZVStatus ZVaviPushSelectAudioStream(ZVAviDemux* demux, uint32_t n);
ZV_EXPORT uint32_t ZVAviPushGetAudioStreamID(ZVAviDemux* demux);
ZV_EXPORT uint8_t ZVAviPushIsAudioVBR(ZVAviDemux* demux);
/* size must equal the audio format's cbSize. */
ZV_EXPORT ZVStatus ZVAviPushGetAudioStreamExtraInfo(ZVAviDemux* demux, int32_t typeStream,
                                                    void* buffer, uint32_t size);
/* Whole seconds. */
ZV_EXPORT ZVStatus ZVAviPushGetDuration(ZVAviDemux* demux, uint64_t* seconds);

/* ---- push demultiplexing ---- */
ZV_EXPORT ZVStatus ZVAviPushInitDemuxMovi(ZVAviDemux* demux, ZVAviDataCallback dataCallback,
                                          ZVAviProgressCallback progressCallback);
/* Push consecutive "movi" bytes from a chunk boundary. Never fails. */
ZV_EXPORT ZVStatus ZVAviPushDemuxMovi(ZVAviDemux* demux, const uint8_t* data, uint32_t length,
                                      void* context);

/* ---- "movi" and "idx1" geometry ---- */
ZV_EXPORT ZVStatus ZVAviPushGetMoviOffset(ZVAviDemux* demux, uint32_t* offset);
ZV_EXPORT ZVStatus ZVAviPushGetMoviSize(ZVAviDemux* demux, uint32_t* size);
ZV_EXPORT ZVStatus ZVAviPushGetIdx1Offset(ZVAviDemux* demux, uint32_t* offset);
ZV_EXPORT ZVStatus ZVAviPushGetMoviOffsetByIndex(ZVAviDemux* demux, uint32_t list, uint64_t* position);
ZV_EXPORT ZVStatus ZVAviPushGetMoviSizeByIndex(ZVAviDemux* demux, uint32_t list, uint32_t* size);
ZV_EXPORT ZVStatus ZVAviPushGetMoviIndexFromPosition(ZVAviDemux* demux, uint64_t position,
                                                     uint32_t* list);

/* ---- seek ---- */
ZV_EXPORT uint8_t ZVAviPushIndexBuilt(ZVAviDemux* demux);
/* timeUs in microseconds. Outputs: the key frame's chunk header position
 * (0: the start of the movi data), the selected audio stream's time (us) and
 * frames before it, and the key frame's video frame number, counting every
 * chunk of the video stream, palette changes too (the reader's numbers
 * leave them out, docs/API.md "Frame numbers"). No output is
 * written on failure. Push from the position on through the later movi
 * lists. */
ZV_EXPORT ZVStatus ZVAviPushSeekMovi(ZVAviDemux* demux, uint64_t timeUs, uint64_t* position,
                                     uint64_t* audioTimeUs, uint64_t* audioFrames,
                                     uint64_t* videoFrame);

/* ---- key frames ---- */
/* Puts the cursor on the first key frame at or after position (one past the
 * last when none is), building the table on the first call; Next and Prev
 * step from it. STATUS_ERROR only without a table (no index, or it cannot
 * be built). */
ZV_EXPORT ZVStatus ZVAviPushInitIFrame(ZVAviDemux* demux, uint64_t position);
ZV_EXPORT ZVStatus ZVAviPushNextIFrame(ZVAviDemux* demux, uint64_t* position, uint32_t* size,
                                       uint32_t* frameNumber);
ZV_EXPORT ZVStatus ZVAviPushPrevIFrame(ZVAviDemux* demux, uint64_t* position, uint32_t* size,
                                       uint32_t* frameNumber);
ZV_EXPORT ZVStatus ZVAviPushTrickModeSupport(ZVAviDemux* demux, uint8_t* supported);

/* ---- raw-file "idx1" key-frame cursor ---- */
/* firstEntryPos: file position of the first "idx1" entry. Reads nothing. */
ZV_EXPORT ZVStatus ZVAviIndexOpen(_ZVfile* file, uint32_t firstEntryPos, AviIndexCursor** out);
ZV_EXPORT ZVStatus ZVAviIndexClose(AviIndexCursor* cursor);
ZV_EXPORT ZVStatus ZVAviIndexSeek(AviIndexCursor* cursor, uint32_t offset);
/* frameNumber: in, the frame number last received (or 0); out, the key
 * frame's. endOffset = offset + size. Offsets are the index's as stored:
 * relative to the "movi" type code when the first entry's offset is below
 * the first movi list's data position (ZVAviPushGetMoviOffset), else
 * absolute. */
ZV_EXPORT ZVStatus ZVAviIndexNextIFrame(AviIndexCursor* cursor, uint32_t* offset,
                                        uint32_t* endOffset, uint32_t* frameNumber);
ZV_EXPORT ZVStatus ZVAviIndexPrevIFrame(AviIndexCursor* cursor, uint32_t* offset,
                                        uint32_t* endOffset, uint32_t* frameNumber);

/* ---- FourCC conversion (first character in the most significant byte) ---- */
ZV_EXPORT uint32_t FourCC_Str_to_Int(char* s);
/* out must hold 5 bytes; out[4] = 0. */
ZV_EXPORT void FourCC_Int_to_Str(uint32_t value, uint8_t* out);

ZV_EXTERN_C_END

#include "zvavi_open.h"
/* Generated by the build: found in <build>/include and in an installed
 * prefix, not in the source tree's include/. */
#include "zvavi_version.h"
#include "zvavi_reader.h"
#include "zvavi_keyframes.h"
#include "zvavi_recover.h"
#include "zvavi_chunks.h"
#include "zvavi_describe.h"
#include "zvavi_codec.h"

#endif
