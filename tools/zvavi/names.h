// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// Names people know for the codec tags of AVI files.
#pragma once

#include <stdint.h>

#include <string>

#include "zvavi.h"

namespace zvtool {

// The library's name of a video stream's codec; uncompressed and RLE
// bitmaps with their bit depth and palette size (colorsUsed: biClrUsed).
// Empty when the codec is not known.
std::string videoCodecName(const ZVAviStreamCodec& codec, uint32_t colorsUsed);
// The library's name of an audio stream's codec; empty when unknown.
std::string audioCodecName(const ZVAviStreamCodec& codec);
// The codec description of the stream with that number; false (and *codec
// zeroed) when the file lists none.
bool streamCodec(ZVAviDemux* h, uint32_t streamNumber, ZVAviStreamCodec* codec);

// 1536 -> "1.5 KiB"; below 1 KiB the bytes themselves.
std::string humanSize(uint64_t bytes);

}  // namespace zvtool
