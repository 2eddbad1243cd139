// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// demux --packets: every packet of the packet reader, one line each (or
// JSON), in the reader's order: stream, time, key flag, position and size,
// as ffprobe -show_packets lists them.
#include <stdio.h>

#include <cmath>
#include <string>

#include "common.h"

namespace zvtool {

namespace {

const char* kindName(uint32_t kind) {
    switch (kind) {
        case ZVAVI_PACKET_VIDEO: return "video";
        case ZVAVI_PACKET_AUDIO: return "audio";
        case ZVAVI_PACKET_PALETTE: return "palette";
        default: return "other";
    }
}

std::string flagWords(uint32_t flags) {
    std::string w;
    if ((flags & ZVAVI_PACKET_CUT) != 0) w += " cut";
    if ((flags & ZVAVI_PACKET_TOO_LARGE) != 0) w += " too-large";
    if ((flags & ZVAVI_PACKET_KEY_GUESSED) != 0) w += " key-guessed";
    if ((flags & ZVAVI_PACKET_MADE) != 0) w += " made";
    return w;
}

}  // namespace

int packetsCommand(const std::string& path, int stream, double seekSeconds, bool json) {
    Demuxer d;
    if (int rc = openDemuxer(path, d)) return rc;
    ZVAviReader* reader = nullptr;
    if (ZVAviReaderCreate(d.handle, &reader) != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: cannot create a packet reader\n", named(path).c_str());
        return kExitFailed;
    }
    int rc = kExitOk;
    if (stream >= 0) {
        // Leave out every stream but the one asked for.
        bool known = false;
        for (uint32_t n = 0; n < 100; ++n) {
            if (ZVAviReaderSelectStream(reader, n, n == static_cast<uint32_t>(stream)) == STATUS_OK &&
                n == static_cast<uint32_t>(stream))
                known = true;
        }
        if (!known) {
            fprintf(stderr, "zvavi: %s: no stream %d to read\n", named(path).c_str(), stream);
            ZVAviReaderDestroy(reader);
            return kExitUsage;
        }
    }
    if (seekSeconds >= 0) {
        const uint64_t us = static_cast<uint64_t>(std::llround(seekSeconds * 1e6));
        if (ZVAviReaderSeek(reader, us) != STATUS_OK) {
            fprintf(stderr, "zvavi: %s: seek to %.6f s failed\n", named(path).c_str(), seekSeconds);
            ZVAviReaderDestroy(reader);
            return kExitFailed;
        }
    }
    ordered_json list = ordered_json::array();
    ZVAviPacket p;
    ZVStatus st;
    while ((st = ZVAviReaderRead(reader, &p)) == STATUS_OK) {
        const bool key = (p.flags & ZVAVI_PACKET_KEY) != 0;
        if (json) {
            ordered_json j = {{"stream", p.stream},
                              {"kind", kindName(p.kind)},
                              {"id", fourccText(p.chunkId)},
                              {"ptsUs", p.ptsUs == ZVAVI_NO_TIME ? ordered_json(nullptr) : ordered_json(p.ptsUs)},
                              {"durationUs", p.durationUs == ZVAVI_NO_TIME ? ordered_json(nullptr)
                                                                           : ordered_json(p.durationUs)},
                              {"key", key},
                              {"keyGuessed", (p.flags & ZVAVI_PACKET_KEY_GUESSED) != 0},
                              // A palette the reader made lies nowhere in the file.
                              {"pos", (p.flags & ZVAVI_PACKET_MADE) != 0 ? ordered_json(nullptr)
                                                                         : ordered_json(p.chunkPos + 8)},
                              {"made", (p.flags & ZVAVI_PACKET_MADE) != 0},
                              {"size", p.size},
                              {"chunkSize", p.chunkSize},
                              {"cut", (p.flags & ZVAVI_PACKET_CUT) != 0},
                              {"tooLarge", (p.flags & ZVAVI_PACKET_TOO_LARGE) != 0}};
            list.push_back(j);
        } else {
            char pts[32] = "-";
            if (p.ptsUs != ZVAVI_NO_TIME) snprintf(pts, sizeof pts, "%llu", static_cast<unsigned long long>(p.ptsUs));
            printf("%02u %-7s pts_us=%-12s key=%d pos=%llu size=%u%s\n", p.stream, kindName(p.kind), pts,
                   key ? 1 : 0, static_cast<unsigned long long>(p.chunkPos + 8), p.size, flagWords(p.flags).c_str());
        }
    }
    if (st != STATUS_END) {
        fprintf(stderr, "zvavi: %s: reading failed%s\n", named(path).c_str(),
                isUrl(path) ? " over http (a time limit, the connection or the server)" : "");
        rc = isUrl(path) ? kExitNoUrl : kExitFailed;
    }
    if (json) {
        ordered_json j = jsonHead(1, path);
        j["packets"] = std::move(list);
        printJson(j);
    }
    ZVAviReaderDestroy(reader);
    return rc;
}

}  // namespace zvtool
