/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* libzvavi: every stream of a file and what its decoder needs, so that a
 * host maps a stream to a decoder without tag tables of its own: a stable
 * codec identifier and name, the raw pixel format or PCM layout, the
 * palette, the time base and the display aspect. C99 and C++. Included by
 * zvavi.h.
 *
 * Values of the ZVAVI_CODEC_*, ZVAVI_PIXEL_* and ZVAVI_KIND_* names never
 * change; new ones are added at the end of their range. */
#ifndef ZVAVI_ZVAVI_CODEC_H
#define ZVAVI_ZVAVI_CODEC_H

#include <stdint.h>

#include "zvavi.h"

ZV_EXTERN_C_BEGIN

/* ZVAviStreamCodec.kind */
#define ZVAVI_KIND_VIDEO 0u /* "vids" */
#define ZVAVI_KIND_AUDIO 1u /* "auds" */
#define ZVAVI_KIND_DV 3u    /* "iavs": DV type 1, video and audio in one chunk */
#define ZVAVI_KIND_TEXT 4u  /* "txts" */
#define ZVAVI_KIND_MIDI 5u  /* "mids" */
#define ZVAVI_KIND_OTHER 6u /* any other stream type */

/* ZVAviStreamCodec.codec: video 1-99, audio 100-199. */
#define ZVAVI_CODEC_UNKNOWN 0u /* see tag and handler */
#define ZVAVI_CODEC_H264 1u
#define ZVAVI_CODEC_HEVC 2u
#define ZVAVI_CODEC_MPEG4 3u /* MPEG-4 Part 2: FMP4, XVID, DIVX, DX50, MP4V, ... */
#define ZVAVI_CODEC_MSMPEG4V1 4u
#define ZVAVI_CODEC_MSMPEG4V2 5u
#define ZVAVI_CODEC_MSMPEG4V3 6u /* DIV3, MP43, ... */
#define ZVAVI_CODEC_WMV1 7u
#define ZVAVI_CODEC_WMV2 8u
#define ZVAVI_CODEC_WMV3 9u
#define ZVAVI_CODEC_VC1 10u
#define ZVAVI_CODEC_MJPEG 11u
#define ZVAVI_CODEC_DV 12u
#define ZVAVI_CODEC_RAW 13u /* uncompressed RGB or YUV: see pixelFormat */
#define ZVAVI_CODEC_MPEG1VIDEO 14u
#define ZVAVI_CODEC_MPEG2VIDEO 15u
#define ZVAVI_CODEC_CINEPAK 16u
#define ZVAVI_CODEC_INDEO3 17u
#define ZVAVI_CODEC_INDEO4 18u
#define ZVAVI_CODEC_INDEO5 19u
#define ZVAVI_CODEC_MSRLE 20u /* BI_RLE8 / BI_RLE4, MRLE */
#define ZVAVI_CODEC_MSVIDEO1 21u
#define ZVAVI_CODEC_HUFFYUV 22u
#define ZVAVI_CODEC_FFVHUFF 23u
#define ZVAVI_CODEC_FFV1 24u
#define ZVAVI_CODEC_VP8 25u
#define ZVAVI_CODEC_VP9 26u
#define ZVAVI_CODEC_FLV1 27u
#define ZVAVI_CODEC_THEORA 28u
#define ZVAVI_CODEC_TSCC 29u
#define ZVAVI_CODEC_PNG 30u
#define ZVAVI_CODEC_JPEGLS 31u
#define ZVAVI_CODEC_LAGARITH 32u
#define ZVAVI_CODEC_UTVIDEO 33u
#define ZVAVI_CODEC_MAGICYUV 34u

#define ZVAVI_CODEC_PCM 100u /* see bitsPerSample and pcmFlags */
#define ZVAVI_CODEC_ADPCM_MS 101u
#define ZVAVI_CODEC_ADPCM_IMA 102u
#define ZVAVI_CODEC_ALAW 103u
#define ZVAVI_CODEC_MULAW 104u
#define ZVAVI_CODEC_MP2 105u /* wFormatTag 0x0050: MPEG-1/2 layer I or II */
#define ZVAVI_CODEC_MP3 106u
#define ZVAVI_CODEC_AAC 107u
#define ZVAVI_CODEC_AC3 108u
#define ZVAVI_CODEC_DTS 109u
#define ZVAVI_CODEC_GSM_MS 110u
#define ZVAVI_CODEC_WMAV1 111u
#define ZVAVI_CODEC_WMAV2 112u
#define ZVAVI_CODEC_WMAPRO 113u
#define ZVAVI_CODEC_FLAC 114u

/* ZVAviStreamCodec.pixelFormat: for ZVAVI_CODEC_RAW, names the layout of
 * a picture's bytes; ZVAVI_PIXEL_NONE for compressed video. */
#define ZVAVI_PIXEL_NONE 0u
#define ZVAVI_PIXEL_PAL8 1u   /* 8-bit indexes into the palette */
#define ZVAVI_PIXEL_RGB555 2u /* 16-bit, little endian, x1r5g5b5 */
#define ZVAVI_PIXEL_RGB565 3u /* BI_BITFIELDS with the 565 masks */
#define ZVAVI_PIXEL_BGR24 4u
#define ZVAVI_PIXEL_BGRX32 5u /* B, G, R, unused */
#define ZVAVI_PIXEL_YUYV422 6u /* YUY2 */
#define ZVAVI_PIXEL_UYVY422 7u
#define ZVAVI_PIXEL_YV12 8u
#define ZVAVI_PIXEL_I420 9u
#define ZVAVI_PIXEL_GRAY8 10u
#define ZVAVI_PIXEL_NV12 11u
#define ZVAVI_PIXEL_PAL4 12u /* 4-bit indexes, high nibble first */
#define ZVAVI_PIXEL_PAL1 13u /* 1-bit indexes, most significant bit first */

/* ZVAviStreamCodec.pcmFlags */
#define ZVAVI_PCM_SIGNED 1u     /* 8-bit PCM in AVI is unsigned, wider PCM signed */
#define ZVAVI_PCM_BIG_ENDIAN 2u
#define ZVAVI_PCM_FLOAT 4u

typedef struct ZVAviStreamCodec {
    uint32_t structSize; /* set to sizeof by the host */
    uint32_t stream;     /* the stream number: the two digits of its chunk ids */
    uint32_t kind;       /* ZVAVI_KIND_* */
    uint32_t codec;      /* ZVAVI_CODEC_* */
    const char* name;    /* the codec's name, static text; never null */
    uint32_t tag;        /* video: biCompression; audio: wFormatTag (of the sub-format when
                            extensible); "iavs": the handler */
    uint32_t handler;    /* strh fccHandler */
    uint8_t readable;    /* the packet reader delivers its packets */
    uint8_t pushed;      /* the push demultiplexer delivers it (first video stream, audio streams) */
    uint8_t extensible;  /* WAVE_FORMAT_EXTENSIBLE: subFormat holds its GUID */
    uint8_t bottomUp;    /* uncompressed RGB stored bottom row first (positive biHeight) */
    uint32_t timeBaseNum; /* seconds per tick: timeBaseNum / timeBaseDen (dwScale / dwRate); */
    uint32_t timeBaseDen; /* both 0 when the header gives no usable rate */
    /* video */
    uint32_t width;
    uint32_t height;      /* rows, whatever the sign of biHeight; "iavs": the main header's size */
    uint32_t bitCount;
    uint32_t pixelFormat; /* ZVAVI_PIXEL_* */
    uint32_t aspectNum;   /* display aspect: from "vprp" when the file has one, */
    uint32_t aspectDen;   /* else width:height (square pixels) */
    uint32_t paletteCount;     /* entries at palette */
    const uint8_t* palette;    /* 4 bytes each: blue, green, red, 0; null when none */
    /* audio */
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitsPerSample;    /* wBitsPerSample (the container size) */
    uint32_t validBits;        /* extensible's valid bits, else bitsPerSample */
    uint32_t channelMask;      /* extensible's dwChannelMask, else 0 */
    uint32_t blockAlign;
    uint32_t avgBytesPerSec;
    uint32_t pcmFlags;         /* ZVAVI_PCM_* for ZVAVI_CODEC_PCM */
    uint8_t subFormat[16];     /* extensible's GUID as stored, else zeros */
    /* what a decoder is set up with */
    const uint8_t* extra;      /* the format record's bytes after its fixed part: after the
                                  40-byte bitmap header (palette excluded) or after cbSize */
    uint32_t extraSize;
} ZVAviStreamCodec;

/* Streams the file declares, in header order: every "strl" list kept,
 * whatever its kind, up to 100 (chunk ids hold two digits). Reads nothing.
 * 0 for a null demuxer. */
ZV_EXPORT uint32_t ZVAviGetStreamCount(ZVAviDemux* demux);

/* The i-th stream of ZVAviGetStreamCount: fills the first
 * codec->structSize bytes (at most sizeof). Pointers in it stay valid
 * until the demuxer is closed. STATUS_ERROR for a null argument, a
 * structSize below this first version's size or i out of range. Reads
 * nothing. */
ZV_EXPORT ZVStatus ZVAviGetStreamCodec(ZVAviDemux* demux, uint32_t i, ZVAviStreamCodec* codec);

ZV_EXTERN_C_END

#endif
