// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Every "strl" list of the file, in header order: the streams the push
// functions keep (owned by ZVaviCore's fields) and every other one (owned
// here), with what their decoders need beside "strh" and "strf": the colour
// table after the bitmap header and the "vprp" frame aspect. Internal.
#ifndef ZVAVI_CONTAINER_STREAM_LIST_H
#define ZVAVI_CONTAINER_STREAM_LIST_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "zvavi_codec.h"

struct ZVStreamEntry {
    ZVAviStream* stream;
    uint32_t number;  // its place among the "strl" lists: the digits of its chunk ids
    uint8_t owned;    // destroyed with the list (the push functions did not keep it)
    // The "strf" bytes after the bitmap header (biSize): a palette, or the
    // colour masks of BI_BITFIELDS. At most kMaxColourBytes; null when none.
    uint8_t* colours;
    uint32_t colourBytes;
    uint32_t aspect;  // "vprp" dwFrameAspectRatio: x in the high 16 bits, y in the low; 0 none
};

struct ZVStreamList {
    // Chunk ids hold two digits: a stream past 99 has no chunks to read.
    static const uint32_t kMaxStreams = 100;
    static const uint32_t kMaxColourBytes = 256 * 4;
    ZVStreamEntry* entries;
    uint32_t count;
    uint32_t capacity;
};

namespace zv {

// Lists a stream the walk has begun; the list owns it until the push
// functions keep it. Null (nothing listed) when memory runs out or the list
// is full.
ZVStreamEntry* listStream(ZVaviCore& core, ZVAviStream* stream, uint32_t number);
// The entry of a listed stream, or null.
ZVStreamEntry* listedStream(const ZVaviCore& core, const ZVAviStream* stream);
// Reads the colour table of a bitmap header whose "strf" chunk of
// chunkSize bytes starts at formatStart (the stream's format already
// parsed): a palette for 8 bits or fewer, masks for BI_BITFIELDS. False
// only when memory runs out; true with nothing read for a null entry.
bool readColourTable(ZVStreamEntry* entry, ZVfileStream* stream, uint64_t formatStart, uint32_t chunkSize);
// A palettised (1-8 bit RGB) video stream's colour table, blue, green,
// red, 0 per entry, and its entry count; null (count 0) when it has none.
const uint8_t* streamPalette(const ZVStreamEntry& entry, uint32_t* count);
// Whether the packet reader reads the i-th listed stream beside the push
// functions' streams: "vids" after the first and "iavs", the first
// kMaxFurtherStreams of them.
const uint32_t kMaxFurtherStreams = 8;
bool furtherReadable(const ZVaviCore& core, uint32_t i);
// Destroys the streams the list owns, then the list.
void destroyStreamList(ZVaviCore* core);

// The codec description of the i-th listed stream, all of it (structSize
// set to sizeof). False when there is no such stream.
bool describeStreamCodec(const ZVaviCore& core, uint32_t i, ZVAviStreamCodec* out);

}  // namespace zv

#endif
