// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Key frames from the chunk data (keyframe_judge.h).
#include "codec/keyframe_judge.h"

namespace zv {

namespace {

// Without a video stream the rule is kUnknownCodec, which makes guessesAll() true.
KeyFrameRule videoRule(const ZVaviCore& core) {
    if (core.videoStream == nullptr) return KeyFrameRule::kUnknownCodec;
    const ZVAviVideoFormat* format =
        static_cast<const ZVAviVideoFormat*>(core.videoStream->getStreamFormat());
    const tagStreamHeader* header = core.videoStream->getStreamHeader();
    // 0xFFFFFFFF is in no table entry, so without a format record the handler alone decides.
    return keyFrameRuleFor(format != nullptr ? format->biCompression : 0xFFFFFFFFu,
                           header != nullptr ? header->fccHandler : 0);
}

}  // namespace

KeyFrameJudge::KeyFrameJudge(const ZVaviCore& core) : rule(videoRule(core)) {}

bool KeyFrameJudge::keyFrame(ZVfileStream* stream, uint64_t dataPos, uint32_t size) {
    uint8_t head[kKeyProbeBytes];
    uint32_t got = 0;
    // When no bytes are needed, got stays 0 and the uninitialised head is never read.
    const bool needsBytes = size >= kMinPictureBytes && rule != KeyFrameRule::kIntraOnly &&
                            rule != KeyFrameRule::kUnknownCodec;
    if (needsBytes && stream != nullptr) {
        const uint32_t want = size < kKeyProbeBytes ? size : kKeyProbeBytes;
        stream->Seek(dataPos);
        got = want;
        // After a short read the position tells how much arrived: from dataPos 1000 to 1040, the
        // rule judges 40 bytes.
        if (stream->Read(want, head) != STATUS_OK) got = static_cast<uint32_t>(stream->GetPosition() - dataPos);
    }
    const KeyVerdict v = keyFrameVerdict(rule, head, got, size);
    if (v != KeyVerdict::kUnknown) return v == KeyVerdict::kKey;
    // Undecided chunks count as key frames, and guessed() reports it from then on.
    ++guesses;
    return true;
}

bool keyFrameByData(ZVaviCore& core, KeyFrameJudge& judge, const Idx1Entry& entry) {
    const uint16_t type = entry.chunkType();
    if (type != kTypeDc && type != kTypeDb) return false;
    ZVfileStream* stream = core.auxStream != nullptr ? core.auxStream : core.parseStream;
    // The entry's offset is that of the chunk header, so the header is skipped; widening first
    // keeps the sum from wrapping at 32 bits.
    return judge.keyFrame(stream, static_cast<uint64_t>(entry.offset()) + kChunkHeaderBytes, entry.size());
}

}  // namespace zv
