// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// Names people know for the codec tags of AVI files.
#pragma once

#include <stdint.h>

#include <string>

namespace zvtool {

// The video codec of a bitmap header: biCompression, with the stream
// handler as a second guess (some muxers leave one of them generic).
// Empty when neither is known.
std::string videoCodecName(uint32_t compression, uint32_t handler, uint16_t bitCount, uint32_t colorsUsed);
// The audio codec of a wave format tag; empty when unknown.
std::string audioCodecName(uint16_t formatTag);

// 1536 -> "1.5 KiB"; below 1 KiB the bytes themselves.
std::string humanSize(uint64_t bytes);

}  // namespace zvtool
