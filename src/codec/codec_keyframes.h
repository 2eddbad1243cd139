// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Whether a video chunk holds a key frame, from the video stream's codec and
// the first bytes of the chunk's data. For files whose index says nothing
// about key frames: no index at all (a scan of "movi" recovers one), or an
// "idx1" that flags no video chunk (avilib-based writers).
#ifndef ZVAVI_CODEC_CODEC_KEYFRAMES_H
#define ZVAVI_CODEC_CODEC_KEYFRAMES_H

#include <stdint.h>

namespace zv {

// How a codec's chunks tell key frames apart.
enum class KeyFrameRule : uint8_t {
    kUnknownCodec,  // nothing known: the caller guesses
    kIntraOnly,     // every non-empty chunk (JPEG, raw, DV, HuffYUV, ...)
    kMpeg4Part2,    // the VOP coding type
    kH264,          // an IDR slice (Annex B, or 4-byte NAL lengths)
    kHevc,          // an IRAP picture
    kMsMpeg4,       // the picture type in the first 2 bits (MS-MPEG-4 v2 and v3)
    kMpegVideo,     // the picture coding type (MPEG-1 and MPEG-2 video)
    kWmv2,          // the picture type in the first bit
    kFfv1,          // the key-frame bit, the range coder's first symbol
};

enum class KeyVerdict : uint8_t { kNotKey, kKey, kUnknown };

// The most bytes of a chunk's data any rule reads. Headers that may precede
// a picture (parameter sets, a VOL, a sequence header with matrices, an SEI
// of encoder settings) can push it further out; a chunk that begins with
// them is taken as a key frame, as every encoder writes them before one.
constexpr uint32_t kKeyProbeBytes = 64;

// Writers keep the place of a frame they drop with a placeholder chunk
// (XviD: one byte, 0x7F). A chunk this small holds no picture of any codec:
// a bitmap row alone is padded to 4 bytes, a start code takes 3 and the
// header after it more, a JPEG's start and end markers 4.
constexpr uint32_t kMinPictureBytes = 4;

// The rule for a video stream, by its codec in the codec table
// (codec_table.h): biCompression decides; fccHandler is asked only when
// biCompression names no known codec. Letter case is ignored.
KeyFrameRule keyFrameRuleFor(uint32_t biCompression, uint32_t fccHandler);

// The verdict for one chunk of `chunkSize` data bytes whose first
// `available` bytes (at most kKeyProbeBytes are looked at) are at `data`.
// A chunk that holds no picture is never a key frame: one of fewer than
// kMinPictureBytes (empty, or a placeholder), and for the start-code codecs
// (MPEG-4 Part 2, MPEG-1/2 video) one read whole without a start code.
// kUnknown: the codec is unknown, or its bytes decide nothing.
KeyVerdict keyFrameVerdict(KeyFrameRule rule, const uint8_t* data, uint32_t available,
                           uint32_t chunkSize);

// Both in one, for a single chunk: tag is biCompression.
inline KeyVerdict codecKeyFrame(uint32_t tag, const uint8_t* data, uint32_t available,
                                uint32_t chunkSize) {
    return keyFrameVerdict(keyFrameRuleFor(tag, 0), data, available, chunkSize);
}

}  // namespace zv

#endif
