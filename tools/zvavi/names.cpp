// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "names.h"

#include <stdio.h>

namespace zvtool {

std::string videoCodecName(const ZVAviStreamCodec& c, uint32_t colorsUsed) {
    char buf[96];
    // Tags 0 to 3 index kinds directly, so this bound and the table's length must change together.
    // A higher tag takes the library's name below.
    if (c.kind == ZVAVI_KIND_VIDEO && c.tag <= 3) {
        static const char* const kinds[] = {"uncompressed RGB", "RLE8", "RLE4", "RGB bit fields"};
        if (c.bitCount != 0 && c.bitCount <= 8) {
            // A zero colorsUsed stands for the full palette of the depth: 4 bits give 1u << 4 = 16
            // colours, 8 bits give 256.
            const uint32_t colors = colorsUsed != 0 ? colorsUsed : (1u << c.bitCount);
            snprintf(buf, sizeof buf, "%s, %u-bit, palette of %u colours", kinds[c.tag], c.bitCount, colors);
        } else {
            snprintf(buf, sizeof buf, "%s, %u-bit", kinds[c.tag], c.bitCount);
        }
        return buf;
    }
    return c.codec != ZVAVI_CODEC_UNKNOWN ? c.name : "";
}

std::string audioCodecName(const ZVAviStreamCodec& c) {
    if (c.codec == ZVAVI_CODEC_UNKNOWN) return c.extensible != 0 ? "extensible" : "";
    if (c.codec == ZVAVI_CODEC_PCM && (c.pcmFlags & ZVAVI_PCM_FLOAT) != 0) return "PCM float";
    return c.name;
}

bool streamCodec(ZVAviDemux* h, uint32_t streamNumber, ZVAviStreamCodec* c) {
    const uint32_t n = ZVAviGetStreamCount(h);
    for (uint32_t i = 0; i < n; ++i) {
        *c = ZVAviStreamCodec{};
        c->structSize = sizeof *c;
        // i is only the library's index; the match is on the stream number it reports, so an entry
        // that fails is passed over.
        if (ZVAviGetStreamCodec(h, i, c) == STATUS_OK && c->stream == streamNumber) return true;
    }
    *c = ZVAviStreamCodec{};
    return false;
}

std::string humanSize(uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double v = static_cast<double>(bytes);
    // The early return leaves v at 1024 or more, so the loop runs at least once and u is 0 or
    // higher when it indexes units. 1536 becomes 1.5 with u = 0; past TiB the number just grows.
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
