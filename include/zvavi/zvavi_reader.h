/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* libzvavi: the packet reader. C99 and C++. Included by zvavi.h.
 *
 * A second way in beside the push demultiplexer: the library reads the
 * chunks itself, through the demuxer's own source (path, handle or http),
 * and hands out one packet per chunk with its stream, timestamp, key flag
 * and position. Streams are read from positions of their own, found through
 * the file's index, so files whose audio and video lie far apart play and
 * seek as well as interleaved ones.
 *
 * Memory: one payload buffer per reader that grows to the largest chunk
 * read, never past the chunk limit, plus a fixed block of index entries per
 * selected stream. Nothing grows with the number of chunks.
 *
 * A reader belongs to one demuxer and must be destroyed before it. Like the
 * demuxer it is not for two threads at once; the push functions of the same
 * demuxer may be used between reader calls. */
#ifndef ZVAVI_ZVAVI_READER_H
#define ZVAVI_ZVAVI_READER_H

#include <stdint.h>

#include "zvavi.h"

ZV_EXTERN_C_BEGIN

typedef struct ZVAviReader ZVAviReader;

/* Packet kinds. */
#define ZVAVI_PACKET_VIDEO 0u
#define ZVAVI_PACKET_AUDIO 1u
#define ZVAVI_PACKET_PALETTE 2u /* a "##pc" palette change of the video stream */
#define ZVAVI_PACKET_DV 3u      /* a frame of an "iavs" stream (DV type 1: video and audio in one chunk) */

/* Packet flags. */
#define ZVAVI_PACKET_KEY 1u       /* a key frame; every audio packet is one */
#define ZVAVI_PACKET_CUT 2u       /* the file ends inside the chunk: data holds what is there */
#define ZVAVI_PACKET_TOO_LARGE 4u /* over the chunk limit: not read, data null, size 0 */
#define ZVAVI_PACKET_KEY_GUESSED 8u /* no index or key flags, and the codec cannot tell: a key frame as not empty */
#define ZVAVI_PACKET_MADE 16u /* a palette the reader made, no chunk of the file: chunkPos 0 */

/* Palettes. A video stream of 1-8 bits with a colour table after the bitmap
 * header in "strf" has a palette: before its first packet, after every
 * seek and when the stream is turned on again, the reader delivers a
 * ZVAVI_PACKET_PALETTE packet flagged ZVAVI_PACKET_MADE with the palette in
 * effect (the table, updated by every "##pc" change before the chunk read
 * on from, as far as an "idx1" names them). Made packets and the file's
 * "##pc" chunks share one layout: byte 0 the first entry, byte 1 the count
 * (0 for 256), bytes 2-3 flags, then 4 bytes an entry (red, green, blue,
 * flags). A made one is the whole palette from entry 0. Memory: 3 KiB for
 * such a stream, 16 KiB more once a seek found palette changes; the first
 * seek walks its index entries once, later seeks from the last of up to 16
 * kept places before their key frame. */

/* ptsUs and durationUs of a stream whose header gives no usable rate. */
#define ZVAVI_NO_TIME UINT64_MAX

/* The chunk limit a new reader has, in bytes. */
#define ZVAVI_READER_DEFAULT_CHUNK_LIMIT (16u * 1024u * 1024u)

/* How far (us) the next chunk in file order may lie behind the earliest
 * next packet before the reader leaves file order for timestamp order. */
#define ZVAVI_READER_INTERLEAVE_US 1000000u

typedef struct ZVAviPacket {
    uint32_t stream;     /* stream number: the two digits of the chunk id */
    uint32_t kind;       /* ZVAVI_PACKET_VIDEO, _AUDIO, _PALETTE, _DV */
    uint32_t flags;      /* ZVAVI_PACKET_* flags */
    uint32_t chunkId;    /* the chunk id, first character least significant */
    uint64_t ptsUs;      /* presentation time (video: decode order, see docs/API.md) */
    uint64_t durationUs; /* 0 for empty chunks and palette changes */
    uint64_t chunkPos;   /* file position of the chunk header; the data is 8 bytes on */
    uint32_t chunkSize;  /* the chunk's size as its index or header gives it */
    uint32_t size;       /* bytes at data: chunkSize, less for a cut chunk, 0 when too large */
    const uint8_t* data; /* valid until the next Read, Seek or Destroy; null when size is 0 */
    uint64_t number;     /* video: the frame number; audio: the chunk's number in its stream */
} ZVAviPacket;

/* A reader over an open demuxer, positioned at the start, with every
 * stream it reads selected: the video stream and every audio stream the
 * push functions keep, and up to 8 further streams of video ("vids" after
 * the first, ZVAVI_PACKET_VIDEO with their own stream number) or DV type 1
 * ("iavs", ZVAVI_PACKET_DV); ZVAviStreamCodec.readable tells which. Those
 * are timed and seek like the video stream; every chunk of an "iavs"
 * stream that is not empty is a key frame. STATUS_ERROR
 * (and *out untouched) for a null argument or when memory runs out. */
ZV_EXPORT ZVStatus ZVAviReaderCreate(ZVAviDemux* demux, ZVAviReader** out);
/* Null is accepted. Always STATUS_OK. */
ZV_EXPORT ZVStatus ZVAviReaderDestroy(ZVAviReader* reader);

/* Delivers the stream's packets (on 1) or leaves them out (on 0). stream is
 * a stream number (ZVAviPushGetVideoStreamID, the ids of the audio streams,
 * ZVAviStreamCodec.stream); STATUS_ERROR for a stream the reader does not
 * read. A stream
 * turned on after packets were read joins at the time of the last one (its
 * chunk that covers it); before any, it starts with the others. */
ZV_EXPORT ZVStatus ZVAviReaderSelectStream(ZVAviReader* reader, uint32_t stream, uint8_t on);

/* Chunks larger than bytes are not read (ZVAVI_PACKET_TOO_LARGE). 0 is
 * refused. The buffer never shrinks below what it holds already. */
ZV_EXPORT ZVStatus ZVAviReaderSetChunkLimit(ZVAviReader* reader, uint32_t bytes);

/* The next packet: the next chunk in file order among the selected
 * streams, unless another stream's next packet is more than
 * ZVAVI_READER_INTERLEAVE_US earlier, then that one. Timestamps across
 * streams may thus step back by up to that much. STATUS_OK and *packet filled;
 * STATUS_END when every selected stream is at its end (packet untouched);
 * STATUS_ERROR when a read of the source fails (the same call may be made
 * again) or for a null argument. */
ZV_EXPORT ZVStatus ZVAviReaderRead(ZVAviReader* reader, ZVAviPacket* packet);

/* Places the video stream on the key frame at or before timeUs (the first
 * key frame after it when there is none before; a palettised stream's
 * palette in effect there is delivered first, see ZVAVI_PACKET_MADE), and
 * every audio stream on
 * its chunk that covers timeUs (its first chunk when timeUs lies before it,
 * its end when after). Without an index, once ZVAviPushRecoverIndex has
 * run: every stream from the recovered key frame at or before timeUs (the
 * first after it when there is none before), the chunk headers walked from
 * the start to find it. STATUS_ERROR, nothing moved, when the file has no
 * index the reader can use and none was recovered; time 0 works without an
 * index too. */
ZV_EXPORT ZVStatus ZVAviReaderSeek(ZVAviReader* reader, uint64_t timeUs);

/* What the reader met in the file's index. Each chunk header read by an
 * index entry is checked against the entry: the stream digits, the type
 * where the index gives one ("idx1"), and the size. */
typedef struct ZVAviReaderStats {
    uint64_t indexMismatches;        /* entries whose chunk header disagrees with them */
    uint64_t indexEntriesResolved;   /* of those naming another stream's chunk (or none): the
                                        entry's chunk found by the walk just after its place */
    uint64_t indexEntriesSkipped;    /* of those naming another stream's chunk: left out, their
                                        frames counted as dropped */
    uint64_t standardIndexesRefused; /* OpenDML standard indexes not read: named again by the
                                        super index, or with chunks that do not move forward */
} ZVAviReaderStats;

/* STATUS_OK and *stats filled, counted since the reader was created;
 * STATUS_ERROR for a null argument. */
ZV_EXPORT ZVStatus ZVAviReaderGetStats(ZVAviReader* reader, ZVAviReaderStats* stats);

ZV_EXTERN_C_END

#endif
