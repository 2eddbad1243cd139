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

// a * b / c, truncated; UINT64_MAX when c is 0 or the quotient does not fit.
inline uint64_t mulDivU64(uint64_t a, uint64_t b, uint64_t c) {
    if (c == 0) return UINT64_MAX;
    if (a == 0 || b == 0) return 0;
    if (a <= UINT64_MAX / b) return a * b / c;
    // (q c + r) b / c = q b + r b / c, with r b formed without overflow
    // whenever it fits; otherwise the result is past 580,000 years of us.
    const uint64_t q = a / c;
    const uint64_t r = a % c;
    if (q > UINT64_MAX / b) return UINT64_MAX;
    if (r != 0 && r > UINT64_MAX / b) return UINT64_MAX;
    const uint64_t high = q * b;
    const uint64_t low = r * b / c;
    return low > UINT64_MAX - high ? UINT64_MAX : high + low;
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
