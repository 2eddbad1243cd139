// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Key frames from the chunk data, for an index that carries no key flags:
// one recovered by a scan of "movi", or an "idx1" that marks no video chunk
// (avilib-based writers, mjpegtools). The video stream's codec decides
// (codec_keyframes.h); a chunk that codec's rule cannot decide, or any chunk
// of an unknown codec, counts as a key frame when it is not empty, and the
// verdict is then a guess. Internal.
#ifndef ZVAVI_RECOVER_KEYFRAME_JUDGE_H
#define ZVAVI_RECOVER_KEYFRAME_JUDGE_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "format/index_records.h"
#include "recover/codec_keyframes.h"

namespace zv {

class KeyFrameJudge {
public:
    explicit KeyFrameJudge(const ZVaviCore& core);

    // Whether the chunk with `size` data bytes from dataPos is a key frame.
    // Reads at most kKeyProbeBytes through the stream, and nothing when the
    // rule needs no bytes (intra-only and unknown codecs, empty chunks).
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

// Hands the runs of an "idx1" walk (walkIdx1Runs) on to `visit` with the
// key flag of every video entry set from its chunk's data, for an index
// that marks none.
template <typename VisitRun>
class KeyFlagsFromData {
public:
    KeyFlagsFromData(ZVaviCore& core, VisitRun& visit) : core(core), visit(visit), judge(core) {}

    bool operator()(uint32_t p, const uint8_t* e, uint32_t count, uint32_t rebase) {
        uint8_t block[kBlockEntries * kIdx1EntryBytes];
        while (count != 0) {
            const uint32_t n = count < kBlockEntries ? count : kBlockEntries;
            for (uint32_t i = 0; i < n * kIdx1EntryBytes; ++i) block[i] = e[i];
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* entry = block + i * kIdx1EntryBytes;
                const Idx1Entry decoded{entry, rebase};
                if (decoded.streamNumber() != core.videoStreamId) continue;
                const bool key = keyFrameByData(core, judge, decoded);
                entry[4] = static_cast<uint8_t>((entry[4] & ~kAviifKeyFrame) | (key ? kAviifKeyFrame : 0u));
            }
            if (!visit(p, static_cast<const uint8_t*>(block), n, rebase)) return false;
            p += n * kIdx1EntryBytes;
            e += n * kIdx1EntryBytes;
            count -= n;
        }
        return true;
    }

private:
    static const uint32_t kBlockEntries = 256;
    ZVaviCore& core;
    VisitRun& visit;
    KeyFrameJudge judge;
};

// Whether the demuxer's "idx1" has video entries and marks none of them as
// a key frame. Reads the index up to its first video key frame (the whole
// index only when there is none); the answer is kept in the demuxer.
bool idx1WithoutKeyFlags(ZVaviCore& core);

}  // namespace zv

#endif
