// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Key frames from the chunk data, for an index that carries no key flags:
// one recovered by a scan of "movi", or an "idx1" that marks no video chunk
// (avilib-based writers, mjpegtools). The video stream's codec decides
// (codec_keyframes.h); a chunk that codec's rule cannot decide, or any chunk
// of an unknown codec, counts as a key frame when it can hold a picture
// (kMinPictureBytes), and the verdict is then a guess. Below both the index code and the recovery, which
// judge with it. Internal.
#ifndef ZVAVI_CODEC_KEYFRAME_JUDGE_H
#define ZVAVI_CODEC_KEYFRAME_JUDGE_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "format/index_records.h"
#include "codec/codec_keyframes.h"

namespace zv {

class KeyFrameJudge {
public:
    explicit KeyFrameJudge(const ZVaviCore& core);
    // For a stream other than the push functions' video stream.
    explicit KeyFrameJudge(KeyFrameRule streamRule) : rule(streamRule) {}

    // Whether the chunk with `size` data bytes from dataPos is a key frame.
    // Reads at most kKeyProbeBytes through the stream, and nothing when the
    // rule needs no bytes (intra-only and unknown codecs, chunks too small
    // for a picture).
    bool keyFrame(ZVfileStream* stream, uint64_t dataPos, uint32_t size);

    bool guessed() const { return guesses != 0; }
    // The codec is unknown: every verdict is a guess.
    bool guessesAll() const { return rule == KeyFrameRule::kUnknownCodec; }

private:
    KeyFrameRule rule;
    uint32_t guesses = 0;
};

// Whether an "idx1" entry is a video key frame by its chunk's data, read
// through the demuxer's spare stream so that the index walk keeps its
// window. Palette changes count as frames but are never key frames.
bool keyFrameByData(ZVaviCore& core, KeyFrameJudge& judge, const Idx1Entry& entry);

}  // namespace zv

#endif
