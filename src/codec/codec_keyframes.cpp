// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The key-frame rules by codec. Each one reads only the headers at the very
// start of a chunk, within kKeyProbeBytes.
#include "codec/codec_keyframes.h"

#include <stddef.h>

#include "codec/codec_table.h"
#include "format/avi.h"
#include "zvavi_codec.h"

namespace zv {

namespace {

// The position just after the next 00 00 01 at or after `from`, or n.
uint32_t afterStartCode(const uint8_t* p, uint32_t n, uint32_t from) {
    for (uint32_t i = from; i + 2 < n; ++i) {
        if (p[i + 2] > 1) {
            i += 2;  // no start code can end before i + 3
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i + 3;
    }
    return n;
}

// MPEG-4 Part 2: the first VOP's coding type (2 bits: I, P, B, S). A chunk
// that begins with a VOS, VOL or GOV header and ends the probe before its
// VOP starts a sequence, which begins with an I-VOP. `whole`: the probe
// holds the whole chunk.
KeyVerdict mpeg4Part2(const uint8_t* p, uint32_t n, bool whole) {
    if (whole && afterStartCode(p, n, 0) == n) return KeyVerdict::kNotKey;
    bool headers = false;
    for (uint32_t i = afterStartCode(p, n, 0); i < n; i = afterStartCode(p, n, i)) {
        const uint8_t code = p[i];
        if (code == 0xB6) {
            if (i + 1 >= n) break;
            return (p[i + 1] >> 6) == 0 ? KeyVerdict::kKey : KeyVerdict::kNotKey;
        }
        if (code == 0xB0 || code == 0xB3 || code == 0xB5 || code <= 0x2F) headers = true;
        ++i;
    }
    return headers ? KeyVerdict::kKey : KeyVerdict::kUnknown;
}

enum class Nal : uint8_t { kKey, kNotKey, kParameterSet, kOther };

Nal h264Nal(uint8_t header) {
    if ((header & 0x80) != 0) return Nal::kOther;  // forbidden bit: not a NAL header
    const uint8_t type = header & 0x1F;
    if (type == 5) return Nal::kKey;                      // IDR slice
    if (type >= 1 && type <= 4) return Nal::kNotKey;      // other slices and partitions
    if (type == 7 || type == 8) return Nal::kParameterSet;
    return Nal::kOther;                                   // SEI, delimiters, extensions
}

Nal hevcNal(uint8_t header) {
    if ((header & 0x80) != 0) return Nal::kOther;
    const uint8_t type = (header >> 1) & 0x3F;
    if (type >= 16 && type <= 23) return Nal::kKey;       // BLA, IDR, CRA, reserved IRAP
    if (type <= 15) return Nal::kNotKey;                  // trailing and leading pictures
    if (type >= 32 && type <= 34) return Nal::kParameterSet;
    return Nal::kOther;
}

// The first picture NAL unit decides. A chunk whose probe holds parameter
// sets but no picture yet is an access unit that starts a sequence; the
// encoders that repeat parameter sets put them before IDR and IRAP pictures.
// The NAL units are either Annex B (start codes) or, for AVC1 written with
// avcC data in the format, prefixed by 4-byte big-endian lengths.
template <typename Classify>
KeyVerdict nalStream(const uint8_t* p, uint32_t n, uint32_t chunkSize, Classify classify) {
    bool parameterSets = false;
    const bool annexB = n >= 3 && p[0] == 0 && p[1] == 0 &&
                        (p[2] == 1 || (n >= 4 && p[2] == 0 && p[3] == 1));
    if (annexB) {
        for (uint32_t i = afterStartCode(p, n, 0); i < n; i = afterStartCode(p, n, i)) {
            const Nal nal = classify(p[i]);
            if (nal == Nal::kKey) return KeyVerdict::kKey;
            if (nal == Nal::kNotKey) return KeyVerdict::kNotKey;
            if (nal == Nal::kParameterSet) parameterSets = true;
            ++i;
        }
    } else {
        uint64_t at = 0;
        while (at + 5 <= n) {
            const uint32_t length = (static_cast<uint32_t>(p[at]) << 24) |
                                    (static_cast<uint32_t>(p[at + 1]) << 16) |
                                    (static_cast<uint32_t>(p[at + 2]) << 8) | p[at + 3];
            if (length == 0 || length > chunkSize - at - 4) break;
            const Nal nal = classify(p[at + 4]);
            if (nal == Nal::kKey) return KeyVerdict::kKey;
            if (nal == Nal::kNotKey) return KeyVerdict::kNotKey;
            if (nal == Nal::kParameterSet) parameterSets = true;
            at += 4 + static_cast<uint64_t>(length);
        }
    }
    return parameterSets ? KeyVerdict::kKey : KeyVerdict::kUnknown;
}

// MS-MPEG-4 v2 and v3 pictures begin with a 2-bit type: 0 intra, 1 inter.
KeyVerdict msMpeg4(const uint8_t* p, uint32_t n) {
    if (n == 0) return KeyVerdict::kUnknown;
    const uint8_t type = p[0] >> 6;
    if (type == 0) return KeyVerdict::kKey;
    if (type == 1) return KeyVerdict::kNotKey;
    return KeyVerdict::kUnknown;
}

// WMV2 pictures begin with a 1-bit type: 0 intra.
KeyVerdict wmv2(const uint8_t* p, uint32_t n) {
    if (n == 0) return KeyVerdict::kUnknown;
    return (p[0] & 0x80) == 0 ? KeyVerdict::kKey : KeyVerdict::kNotKey;
}

// FFV1 codes the key-frame bit first, with the range coder in its initial
// state (range 0xFF00, the bit's probability at one half): the bit is 1
// exactly when the first 16 bits, big-endian, reach the lower half's end.
// Frames between key frames keep the coder's adapted state, so only key
// frames can start decoding.
KeyVerdict ffv1(const uint8_t* p, uint32_t n) {
    if (n < 2) return KeyVerdict::kUnknown;
    const uint32_t low = (static_cast<uint32_t>(p[0]) << 8) | p[1];
    return low >= 0x7F80u ? KeyVerdict::kKey : KeyVerdict::kNotKey;
}

// MPEG-1/2 video: the picture header's 3-bit coding type after a 10-bit
// temporal reference (1 = I, 2 = P, 3 = B, 4 = D). A sequence or GOP header
// whose picture lies past the probe (quantiser matrices take 128 bytes)
// begins a GOP, which begins with an I picture. `whole`: the probe holds
// the whole chunk.
KeyVerdict mpegVideo(const uint8_t* p, uint32_t n, bool whole) {
    if (whole && afterStartCode(p, n, 0) == n) return KeyVerdict::kNotKey;
    bool headers = false;
    for (uint32_t i = afterStartCode(p, n, 0); i < n; i = afterStartCode(p, n, i)) {
        const uint8_t code = p[i];
        if (code == 0x00) {
            if (i + 2 >= n) break;
            const uint8_t type = (p[i + 2] >> 3) & 0x07;
            if (type == 1) return KeyVerdict::kKey;
            if (type >= 2 && type <= 4) return KeyVerdict::kNotKey;
            return KeyVerdict::kUnknown;
        }
        if (code == 0xB3 || code == 0xB8) headers = true;
        if (code >= 0x01 && code <= 0xAF) break;  // a slice before any picture header
        ++i;
    }
    return headers ? KeyVerdict::kKey : KeyVerdict::kUnknown;
}

}  // namespace

KeyFrameRule keyFrameRuleFor(uint32_t biCompression, uint32_t fccHandler) {
    switch (videoCodecOf(biCompression, fccHandler)) {
        case ZVAVI_CODEC_MPEG4: return KeyFrameRule::kMpeg4Part2;
        case ZVAVI_CODEC_H264: return KeyFrameRule::kH264;
        case ZVAVI_CODEC_HEVC: return KeyFrameRule::kHevc;
        // WMV7 codes its pictures as MS-MPEG-4 v3 does.
        case ZVAVI_CODEC_MSMPEG4V2:
        case ZVAVI_CODEC_MSMPEG4V3:
        case ZVAVI_CODEC_WMV1: return KeyFrameRule::kMsMpeg4;
        case ZVAVI_CODEC_WMV2: return KeyFrameRule::kWmv2;
        case ZVAVI_CODEC_MPEG1VIDEO:
        case ZVAVI_CODEC_MPEG2VIDEO: return KeyFrameRule::kMpegVideo;
        case ZVAVI_CODEC_FFV1: return KeyFrameRule::kFfv1;
        // JPEG and its lossless variants, PNG, raw and uncompressed YUV, DV
        // and the lossless intra codecs.
        case ZVAVI_CODEC_MJPEG:
        case ZVAVI_CODEC_JPEGLS:
        case ZVAVI_CODEC_PNG:
        case ZVAVI_CODEC_RAW:
        case ZVAVI_CODEC_DV:
        case ZVAVI_CODEC_HUFFYUV:
        case ZVAVI_CODEC_FFVHUFF:
        case ZVAVI_CODEC_LAGARITH:
        case ZVAVI_CODEC_UTVIDEO:
        case ZVAVI_CODEC_MAGICYUV: return KeyFrameRule::kIntraOnly;
        default: return KeyFrameRule::kUnknownCodec;
    }
}

KeyVerdict keyFrameVerdict(KeyFrameRule rule, const uint8_t* data, uint32_t available,
                           uint32_t chunkSize) {
    if (chunkSize < kMinPictureBytes) return KeyVerdict::kNotKey;
    uint32_t n = available < chunkSize ? available : chunkSize;
    if (n > kKeyProbeBytes) n = kKeyProbeBytes;
    if (data == nullptr) n = 0;
    const bool whole = n == chunkSize;
    switch (rule) {
        case KeyFrameRule::kIntraOnly:
            return KeyVerdict::kKey;
        case KeyFrameRule::kMpeg4Part2:
            return mpeg4Part2(data, n, whole);
        case KeyFrameRule::kH264:
            return nalStream(data, n, chunkSize, h264Nal);
        case KeyFrameRule::kHevc:
            return nalStream(data, n, chunkSize, hevcNal);
        case KeyFrameRule::kMsMpeg4:
            return msMpeg4(data, n);
        case KeyFrameRule::kMpegVideo:
            return mpegVideo(data, n, whole);
        case KeyFrameRule::kWmv2:
            return wmv2(data, n);
        case KeyFrameRule::kFfv1:
            return ffv1(data, n);
        case KeyFrameRule::kUnknownCodec:
            break;
    }
    return KeyVerdict::kUnknown;
}

}  // namespace zv
