// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The AVI vocabulary: chunk ids, flags, record sizes and the small rules for
// reading them that more than one reader needs. FourCC values are as the file
// holds them: the first character in the least significant byte, equal to
// the four bytes read as a little-endian number.
#ifndef ZVAVI_FORMAT_AVI_H
#define ZVAVI_FORMAT_AVI_H

#include <stdint.h>

#include "format/bytes.h"

namespace zv {

constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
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
constexpr uint32_t kVprp = fourcc('v', 'p', 'r', 'p');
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
constexpr uint32_t kIavs = fourcc('i', 'a', 'v', 's');
constexpr uint32_t kZVP4 = fourcc('Z', 'V', 'P', '4');

// A FourCC read as four raw bytes.
constexpr uint32_t fourccFromBytes(const uint8_t b[4]) { return le32(b); }

// Two-character chunk types, as the 16-bit little-endian value of their bytes.
constexpr uint16_t twocc(char a, char b) {
    return static_cast<uint16_t>(static_cast<uint8_t>(a) | (static_cast<uint8_t>(b) << 8));
}
constexpr uint16_t kTypeWb = twocc('w', 'b');  // 0x6277
constexpr uint16_t kTypeDb = twocc('d', 'b');  // 0x6264
constexpr uint16_t kTypeDc = twocc('d', 'c');  // 0x6364
constexpr uint16_t kTypePc = twocc('p', 'c');  // 0x6370
// DV type-1 writers name an "iavs" stream's frames "##__".
constexpr uint16_t kTypeDv = twocc('_', '_');

// The chunk types that carry stream data.
constexpr bool isStreamChunkType(uint16_t type) {
    return type == kTypeDb || type == kTypeDc || type == kTypePc || type == kTypeWb;
}

// The characters of chunk ids: a stream's two digits, and the letters,
// digits and spaces every id is made of.
constexpr bool isIdDigit(uint8_t b) { return static_cast<uint8_t>(b - '0') < 10; }
constexpr bool isIdCharacter(uint8_t b) {
    return isIdDigit(b) || static_cast<uint8_t>(b - 'a') < 26 || static_cast<uint8_t>(b - 'A') < 26 || b == ' ';
}
// An OpenDML standard index inside the data: "ix" and the stream's digits.
constexpr bool isStandardIndexId(const uint8_t* id) {
    return id[0] == 'i' && id[1] == 'x' && isIdDigit(id[2]) && isIdDigit(id[3]);
}

// The stream number from the two characters that begin a chunk id. Only
// their low nibbles count, so non-digits give a number too ("ix" gives 98).
constexpr uint32_t streamNumberOf(uint8_t first, uint8_t second) {
    return (first & 0x0Fu) * 10u + (second & 0x0Fu);
}
// The same from the two characters read as one 16-bit little-endian value.
constexpr uint32_t streamNumberOfDigits(uint16_t digits) {
    return streamNumberOf(static_cast<uint8_t>(digits & 0xFFu), static_cast<uint8_t>(digits >> 8));
}

// Every chunk starts with its id and a 32-bit size.
constexpr uint32_t kChunkHeaderBytes = 8;

// "avih" flags.
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;

// An "idx1" entry: stream digits, chunk type, flags, offset, size.
constexpr uint32_t kIdx1EntryBytes = 16;
// AVIIF_KEYFRAME in an "idx1" entry's flags; it lies in their first byte.
constexpr uint32_t kAviifKeyFrame = 0x10;

// Muxers count "idx1" offsets either from the "movi" type code (ffmpeg) or
// from the start of the file (GStreamer's avimux). The index's first entry
// tells which: a relative offset lies below the movi data (moviBase, just
// after the type code), an absolute one cannot.
constexpr bool idx1OffsetsRelative(uint32_t firstStoredOffset, uint32_t moviBase) {
    return firstStoredOffset < moviBase;
}
// What a stored offset is added to for the chunk header's absolute
// position, in 32 bits as the offsets are: relative offsets count from the
// "movi" type code, 4 bytes before moviBase.
constexpr uint32_t idx1Rebase(bool relative, uint32_t moviBase) { return relative ? moviBase - 4u : 0u; }

// An OpenDML index chunk ("indx", "ix##"): the 8-byte chunk header, then
// wLongsPerEntry, the two type bytes, nEntriesInUse, dwChunkId, the 64-bit
// base (reserved words in a super index) and one reserved word.
constexpr uint32_t kOdmlIndexHeaderBytes = 32;
// Bit 31 of a standard-index entry's size marks a chunk that is not a key
// frame; the other 31 bits are the data size.
constexpr uint32_t kOdmlNotKeyFrame = 0x80000000u;

constexpr uint16_t kAudioFormatAC3 = 0x2000;

// dwFrameAspectRatio (x in the high 16 bits, y in the low) follows five
// 32-bit fields of the "vprp" record.
constexpr uint32_t kVprpAspectOffset = 20;

}  // namespace zv

#endif
