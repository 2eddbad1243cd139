// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The codec of a stream from its format record's tags: the one table that
// names what the library and its inspector show (zvavi_codec.h values).
#ifndef ZVAVI_CODEC_CODEC_TABLE_H
#define ZVAVI_CODEC_CODEC_TABLE_H

#include <stdint.h>

namespace zv {

// ZVAVI_CODEC_* of a bitmap header: biCompression decides; the stream
// handler is asked only when biCompression names no known codec (some
// writers leave one of them generic). Letter case is ignored.
uint32_t videoCodecOf(uint32_t biCompression, uint32_t fccHandler);

// ZVAVI_PIXEL_* of uncompressed video: the FourCC's layout, or for BI_RGB
// and BI_BITFIELDS the bit count and the three colour masks (red, green,
// blue as stored; null when the record has none). ZVAVI_PIXEL_NONE for a
// layout the table does not know.
uint32_t rawPixelFormatOf(uint32_t biCompression, uint32_t bitCount, const uint8_t* masks);

// ZVAVI_CODEC_* of a wave format tag (of the sub-format when extensible).
uint32_t audioCodecOf(uint32_t formatTag);

// The codec's name, static text; "unknown" for ZVAVI_CODEC_UNKNOWN and
// values the table does not know.
const char* codecName(uint32_t codec);

}  // namespace zv

#endif
