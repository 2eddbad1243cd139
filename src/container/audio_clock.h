// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Stream time from what lies before a point of a stream: the one rule for
// every caller that turns counted chunks, frames or bytes into microseconds
// (the packet reader's timestamps, the audio time of a seek).
#ifndef ZVAVI_CONTAINER_AUDIO_CLOCK_H
#define ZVAVI_CONTAINER_AUDIO_CLOCK_H

#include <stdint.h>

#include "zvavi_records.h"

namespace zv {

constexpr uint64_t kUsPerSecond = 1000000;

// a * b / c for the factors mulDivU64 cannot take inline.
uint64_t mulDivWide(uint64_t a, uint64_t b, uint64_t c);

// a * b / c, truncated; UINT64_MAX when c is 0 or the quotient does not fit.
// Factors below 2^32 (every count of a real file) multiply without a test
// of the product; the rest is out of line, where its further 64-bit
// divisions (library calls on 32-bit devices) are not copied into every
// caller.
inline uint64_t mulDivU64(uint64_t a, uint64_t b, uint64_t c) {
    if (c != 0 && (a | b) <= UINT32_MAX) return a * b / c;
    return mulDivWide(a, b, c);
}

// isAudioVBR's test on one audio stream's records: the header's rate does
// not match the format's byte rate and block alignment (ffmpeg's MP3 and
// AAC: dwScale is the samples of a frame, nBlockAlign too).
inline bool audioIsVbr(const tagStreamHeader& h, const ZVAviAudioFormat& f) {
    const uint32_t a = static_cast<uint32_t>(f.nBlockAlign) * h.dwRate;
    const uint32_t b = f.nAvgBytesPerSec * h.dwScale;
    uint32_t d = a - b;
    if (static_cast<int32_t>(d) < 0) d = b - a;
    return d * 1000u >= 2u * f.nAvgBytesPerSec;
}

// Audio frames in one chunk of a VBR stream (the seek table's rule): a
// chunk of whole blocks counts its blocks, any other non-empty chunk one.
uint32_t vbrChunkFrames(uint32_t chunkSize, uint16_t blockAlign);

// The stream's start delay, dwStart in its own ticks, in microseconds.
inline uint64_t streamStartUs(const tagStreamHeader& h) {
    return mulDivU64(static_cast<uint64_t>(h.dwStart) * h.dwScale, kUsPerSecond, h.dwRate);
}

// Microseconds of audio before a point, dwStart not included. VBR streams:
// frames x dwScale / dwRate (one frame is dwScale ticks). Others: bytes /
// the byte rate. UINT64_MAX when the rate it needs is 0.
inline uint64_t audioTimeUs(bool vbr, uint64_t bytes, uint64_t frames, uint32_t scale,
                            uint32_t rate, uint32_t byteRate) {
    if (vbr) return mulDivU64(mulDivU64(frames, scale, 1), kUsPerSecond, rate);
    return mulDivU64(bytes, kUsPerSecond, byteRate);
}

// Microseconds of video before frame n, dwStart not included.
inline uint64_t videoTimeUs(uint64_t frame, uint32_t scale, uint32_t rate) {
    return mulDivU64(mulDivU64(frame, scale, 1), kUsPerSecond, rate);
}

}  // namespace zv

#endif
