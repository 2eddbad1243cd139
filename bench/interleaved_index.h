// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The index benchmarks' synthetic file: `entries` "idx1" entries, video
// ("00dc") and audio ("01wb") alternating, a key frame every 12 video frames,
// offsets from the "movi" type code as ffmpeg writes them. The movi chunks
// themselves are empty: only the index is read. Include after the builder.
#ifndef ZVAVI_BENCH_INTERLEAVED_INDEX_H
#define ZVAVI_BENCH_INTERLEAVED_INDEX_H

#include <stdint.h>

struct InterleavedIndexFile {
    zvtest::Bytes bytes;
    uint32_t idx1Bytes = 0;
    uint32_t lastVideoOffset = 0;  // of the last video entry, as stored
};

// videoSize and audioSize are the sizes the entries state.
inline InterleavedIndexFile interleavedIndexFile(uint32_t entries, uint32_t videoSize, uint32_t audioSize) {
    using namespace zvtest;
    InterleavedIndexFile f;
    const uint32_t frames = entries / 2;
    MainHeader mh;
    mh.totalFrames = frames;
    mh.streams = 2;
    Bytes hdrl = list("hdrl", {avih(mh), strl(strh(videoHeader(frames)), strfVideo(VideoFormat{})),
                               strl(strh(audioHeader(frames)), strfAudio(AudioFormat{}))});
    Bytes chunks;
    Bytes index;
    chunks.reserve(static_cast<size_t>(entries) * 8);
    index.reserve(static_cast<size_t>(entries) * 16);
    for (uint32_t k = 0; k < entries; ++k) {
        const bool video = k % 2 == 0;
        putFourcc(chunks, video ? "00dc" : "01wb");
        putU32(chunks, 0);
        putFourcc(index, video ? "00dc" : "01wb");
        putU32(index, video && (k / 2) % 12 == 0 ? kIdx1KeyFrame : 0);
        putU32(index, 4 + 8 * k);
        putU32(index, video ? videoSize : audioSize);
        if (video) f.lastVideoOffset = 4 + 8 * k;
    }
    f.idx1Bytes = static_cast<uint32_t>(index.size());
    f.bytes = riff("AVI ", {hdrl, list("movi", {chunks}), chunk("idx1", index)});
    return f;
}

#endif
