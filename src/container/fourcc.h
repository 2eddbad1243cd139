// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// FourCC values as the file holds them: the first character in the least
// significant byte, equal to the four bytes read as a little-endian number.
#ifndef ZVAVI_SRC_FOURCC_H
#define ZVAVI_SRC_FOURCC_H

#include <stdint.h>

namespace zv {

constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t fourccFromBytes(const uint8_t b[4]) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

constexpr uint32_t kRIFF = fourcc('R', 'I', 'F', 'F');
constexpr uint32_t kLIST = fourcc('L', 'I', 'S', 'T');
constexpr uint32_t kAVI_ = fourcc('A', 'V', 'I', ' ');
constexpr uint32_t kAVIX = fourcc('A', 'V', 'I', 'X');
constexpr uint32_t kHdrl = fourcc('h', 'd', 'r', 'l');
constexpr uint32_t kAvih = fourcc('a', 'v', 'i', 'h');
constexpr uint32_t kStrl = fourcc('s', 't', 'r', 'l');
constexpr uint32_t kStrh = fourcc('s', 't', 'r', 'h');
constexpr uint32_t kStrf = fourcc('s', 't', 'r', 'f');
constexpr uint32_t kStrd = fourcc('s', 't', 'r', 'd');
constexpr uint32_t kStrn = fourcc('s', 't', 'r', 'n');
constexpr uint32_t kIndx = fourcc('i', 'n', 'd', 'x');
constexpr uint32_t kMovi = fourcc('m', 'o', 'v', 'i');
constexpr uint32_t kRec_ = fourcc('r', 'e', 'c', ' ');
constexpr uint32_t kIdx1 = fourcc('i', 'd', 'x', '1');
constexpr uint32_t kINFO = fourcc('I', 'N', 'F', 'O');
constexpr uint32_t kJUNK = fourcc('J', 'U', 'N', 'K');
constexpr uint32_t kMTDA = fourcc('M', 'T', 'D', 'A');
constexpr uint32_t kSegm = fourcc('s', 'e', 'g', 'm');
constexpr uint32_t kVids = fourcc('v', 'i', 'd', 's');
constexpr uint32_t kAuds = fourcc('a', 'u', 'd', 's');
constexpr uint32_t kZVP4 = fourcc('Z', 'V', 'P', '4');

// Two-character chunk types, as the 16-bit little-endian value of their bytes.
constexpr uint16_t twocc(char a, char b) {
    return static_cast<uint16_t>(static_cast<uint8_t>(a) | (static_cast<uint8_t>(b) << 8));
}
constexpr uint16_t kTypeWb = twocc('w', 'b');  // 0x6277
constexpr uint16_t kTypeDb = twocc('d', 'b');  // 0x6264
constexpr uint16_t kTypeDc = twocc('d', 'c');  // 0x6364
constexpr uint16_t kTypePc = twocc('p', 'c');  // 0x6370

constexpr uint16_t kAudioFormatAC3 = 0x2000;

}  // namespace zv

#endif
