// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "names.h"

#include <stdio.h>

#include <cctype>

namespace zvtool {

namespace {

// Turns the codec numbers of AVI headers into names, and byte counts into short sizes. A video
// compression value of 0 to 3 is described by number, with its bit depth and palette. Other values
// are read as four characters, raised to upper case and searched for in kVideo, first the
// compression and then the handler. Audio tags go through a plain switch. An unknown codec gives
// an empty string, so callers must test for that. Nothing here keeps state between calls.
struct Tag {
    const char* fourcc;
    const char* name;
};

// Tags are compared ignoring case: muxers write "xvid" and "XVID" alike.
const Tag kVideo[] = {
    {"FMP4", "MPEG-4 Part 2"}, {"XVID", "MPEG-4 Part 2"}, {"DX50", "MPEG-4 Part 2"}, {"DIVX", "MPEG-4 Part 2"},
    {"MP4V", "MPEG-4 Part 2"}, {"M4S2", "MPEG-4 Part 2"}, {"3IV2", "MPEG-4 Part 2"}, {"BLZ0", "MPEG-4 Part 2"},
    {"H264", "H.264"},         {"X264", "H.264"},         {"AVC1", "H.264"},         {"DAVC", "H.264"},
    {"HEVC", "H.265"},         {"H265", "H.265"},         {"HVC1", "H.265"},         {"MJPG", "Motion JPEG"},
    {"AVRN", "Motion JPEG"},   {"JPEG", "Motion JPEG"},   {"LJPG", "Motion JPEG"},   {"DMB1", "Motion JPEG"},
    {"DIV3", "MS-MPEG-4 v3"},  {"MP43", "MS-MPEG-4 v3"},  {"DIV4", "MS-MPEG-4 v3"},  {"MPG3", "MS-MPEG-4 v3"},
    {"AP41", "MS-MPEG-4 v3"},  {"MP42", "MS-MPEG-4 v2"},  {"DIV2", "MS-MPEG-4 v2"},  {"MPG4", "MS-MPEG-4 v1"},
    {"MP41", "MS-MPEG-4 v1"},  {"WMV1", "WMV7"},          {"WMV2", "WMV8"},          {"WMV3", "WMV9"},
    {"WVC1", "VC-1"},          {"MPG1", "MPEG-1 video"},  {"PIM1", "MPEG-1 video"},  {"MPG2", "MPEG-2 video"},
    {"MPEG", "MPEG-2 video"},  {"DVSD", "DV"},            {"DV25", "DV"},            {"DV50", "DV"},
    {"DVHD", "DV"},            {"DVSL", "DV"},            {"HFYU", "HuffYUV"},       {"FFVH", "HuffYUV"},
    {"FFV1", "FFV1"},          {"VP80", "VP8"},           {"VP90", "VP9"},           {"CVID", "Cinepak"},
    {"IV50", "Indeo 5"},       {"IV41", "Indeo 4"},       {"IV32", "Indeo 3"},       {"MSVC", "Microsoft Video 1"},
    {"CRAM", "Microsoft Video 1"}, {"MRLE", "Microsoft RLE"}, {"TSCC", "TechSmith screen codec"},
    {"YUY2", "raw YUV 4:2:2"}, {"UYVY", "raw YUV 4:2:2"}, {"YV12", "raw YUV 4:2:0"}, {"I420", "raw YUV 4:2:0"},
    {"IYUV", "raw YUV 4:2:0"}, {"Y800", "raw grey"},      {"FLV1", "Sorenson Spark"}, {"THEO", "Theora"},
};

// The lowest byte is the first character: 0x44495658 gives 'X', 'V', 'I', 'D', and 0x64697678, the
// same letters in lower case, gives "XVID" too. The result has four characters even when some
// bytes are zero.
std::string text(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(std::toupper(static_cast<unsigned char>((v >> (8 * i)) & 0xFF)));
    return s;
}

// Only the searched value is raised to upper case, so a new table entry must be written in upper
// case or it can never match.
std::string lookup(uint32_t v) {
    const std::string t = text(v);
    for (const Tag& tag : kVideo) {
        if (t == tag.fourcc) return tag.name;
    }
    return "";
}

}  // namespace

std::string videoCodecName(uint32_t compression, uint32_t handler, uint16_t bitCount, uint32_t colorsUsed) {
    char buf[96];
    // The bound must match the length of kinds, which is indexed by the value itself.
    if (compression <= 3) {
        static const char* const kinds[] = {"uncompressed RGB", "RLE8", "RLE4", "RGB bit fields"};
        if (bitCount != 0 && bitCount <= 8) {
            // A count of zero stands for a full palette: 8 bits give 256 colours, 4 bits give 16.
            // The test above also keeps the shift small.
            const uint32_t colors = colorsUsed != 0 ? colorsUsed : (1u << bitCount);
            snprintf(buf, sizeof buf, "%s, %u-bit, palette of %u colours", kinds[compression], bitCount, colors);
        } else {
            snprintf(buf, sizeof buf, "%s, %u-bit", kinds[compression], bitCount);
        }
        return buf;
    }
    std::string name = lookup(compression);
    return name.empty() ? lookup(handler) : name;
}

std::string audioCodecName(uint16_t tag) {
    switch (tag) {
        case 0x0001: return "PCM";
        case 0x0002: return "MS ADPCM";
        case 0x0003: return "PCM float";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG audio";
        case 0x0055: return "MP3";
        case 0x00FF: return "AAC";
        case 0x1610: return "AAC";
        case 0x706D: return "AAC";
        case 0x0160: return "WMA v1";
        case 0x0161: return "WMA v2";
        case 0x0162: return "WMA Pro";
        case 0x2000: return "AC-3";
        case 0x2001: return "DTS";
        case 0xF1AC: return "FLAC";
        case 0xFFFE: return "extensible";
        default: return "";
    }
}

std::string humanSize(uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double v = static_cast<double>(bytes);
    // Starts one below the first unit, as each division moves up by one. Sizes under 1024 have
    // already returned, so the loop runs at least once and the index is valid: 1536 becomes 1.5
    // with u at 0. It stops at TiB, so 2^50 bytes print as "1024.0 TiB".
    int u = -1;
    while (v >= 1024 && u < 3) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

}  // namespace zvtool
