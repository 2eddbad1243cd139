/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* Records the library hands to its host, in their host-interface layout.
 * Values are native integers decoded from the file's little-endian bytes.
 * FourCC fields hold the first character in the least significant byte,
 * equal to the four file bytes read as a little-endian number. C99 and C++. */
#ifndef ZVAVI_RECORDS_H
#define ZVAVI_RECORDS_H

#include <stddef.h>
#include <stdint.h>

/* The 56-byte "avih" chunk. flags: 0x10 the file has an index, 0x100 the
 * file is interleaved. */
typedef struct ZVAviMainHeader {
    uint32_t microSecPerFrame;
    uint32_t maxBytesPerSec;
    uint32_t paddingGranularity;
    uint32_t flags;
    uint32_t totalFrames;
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
} ZVAviMainHeader;

/* The "strh" chunk. The frame rectangle is held top, left, bottom, right:
 * each pair swapped against the file's left, top, right, bottom. */
typedef struct tagStreamHeader {
    uint32_t fccType; /* "vids", "auds", ... */
    uint32_t fccHandler;
    uint32_t dwFlags;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwInitialFrames;
    uint32_t dwScale;
    uint32_t dwRate;
    uint32_t dwStart;
    uint32_t dwLength;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;
    uint32_t dwSampleSize;
    int16_t rcFrameTop;
    int16_t rcFrameLeft;
    int16_t rcFrameBottom;
    int16_t rcFrameRight;
} tagStreamHeader;

/* The video "strf" chunk: a bitmap information header and its extra bytes.
 * Laid out with 4-byte packing: 52 bytes with the device's 4-byte pointers.
 * On a 64-bit build every offset up to 44 is the same, the pointer is 8
 * bytes wide and the record is 56 bytes; copies are always sizeof. */
#pragma pack(push, 4)
typedef struct ZVAviVideoFormat {
    uint32_t biSize; /* size of the header in the file, extra bytes included */
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression; /* codec FourCC */
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
    uint32_t reserved; /* always 0 */
    uint8_t* extraData; /* biSize - 40 bytes owned by the stream, or null; not what the
                           chunk holds past biSize (a palette after a 40-byte header) */
    uint32_t extraSize;
} ZVAviVideoFormat;
#pragma pack(pop)

/* The audio "strf" chunk: the wave format header. Its cbSize extra bytes
 * are held apart (ZVAviPushGetAudioStreamExtraInfo). 20 bytes. */
typedef struct ZVAviAudioFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
    uint16_t reserved; /* always 0 */
} ZVAviAudioFormat;

/* One key frame of the key-frame table: 16 bytes. The field order is
 * fixed; packed to 4 so that the 64-bit position after the first field
 * leaves no hole (24 bytes with natural alignment). Read the fields by
 * name: a pointer to `position` is only 4-byte aligned. */
#pragma pack(push, 4)
typedef struct IFrameEntry {
    uint32_t frameNumber; /* ordinal among all index entries of the video stream */
    uint64_t position;    /* absolute file position of the chunk header */
    uint32_t size;        /* chunk data bytes, without the 8-byte header */
} IFrameEntry;
#pragma pack(pop)

#if defined(__cplusplus)
#define ZV_STATIC_ASSERT static_assert
#else
#define ZV_STATIC_ASSERT _Static_assert
#endif

ZV_STATIC_ASSERT(sizeof(IFrameEntry) == 16, "key-frame record is 16 bytes");
ZV_STATIC_ASSERT(offsetof(IFrameEntry, position) == 4, "key-frame record layout");
ZV_STATIC_ASSERT(offsetof(IFrameEntry, size) == 12, "key-frame record layout");
ZV_STATIC_ASSERT(sizeof(ZVAviMainHeader) == 56, "main header is 56 bytes");
ZV_STATIC_ASSERT(sizeof(tagStreamHeader) == 56, "stream header is 56 bytes");
ZV_STATIC_ASSERT(offsetof(tagStreamHeader, wPriority) == 12, "strh layout");
ZV_STATIC_ASSERT(offsetof(tagStreamHeader, dwSampleSize) == 44, "strh layout");
ZV_STATIC_ASSERT(offsetof(tagStreamHeader, rcFrameTop) == 48, "strh layout");
ZV_STATIC_ASSERT(offsetof(tagStreamHeader, rcFrameRight) == 54, "strh layout");
ZV_STATIC_ASSERT(sizeof(ZVAviAudioFormat) == 20, "audio format is 20 bytes");
ZV_STATIC_ASSERT(offsetof(ZVAviAudioFormat, cbSize) == 16, "audio format layout");
ZV_STATIC_ASSERT(offsetof(ZVAviVideoFormat, biCompression) == 16, "video format layout");
ZV_STATIC_ASSERT(offsetof(ZVAviVideoFormat, reserved) == 40, "video format layout");
ZV_STATIC_ASSERT(offsetof(ZVAviVideoFormat, extraData) == 44, "video format layout");
ZV_STATIC_ASSERT(offsetof(ZVAviVideoFormat, extraSize) == 44 + sizeof(void*), "video format layout");
ZV_STATIC_ASSERT(sizeof(ZVAviVideoFormat) == 48 + sizeof(void*), "52 bytes with 4-byte pointers");

#endif
