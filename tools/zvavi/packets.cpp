// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// demux --packets: every packet of the packet reader, one line each (or
// JSON), in the reader's order: stream, time, key flag, position and size,
// as ffprobe -show_packets lists them.
#include <stdio.h>

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common.h"
#include "escape.h"

namespace zvtool {

namespace {

const char* kindName(uint32_t kind) {
    switch (kind) {
        case ZVAVI_PACKET_VIDEO: return "video";
        case ZVAVI_PACKET_AUDIO: return "audio";
        case ZVAVI_PACKET_PALETTE: return "palette";
        case ZVAVI_PACKET_DV: return "dv";
        default: return "other";
    }
}

// Each word brings its own leading space, so the result can follow the size in the text line
// directly and adds nothing when no flag is set. The key flag is left out because that line has a
// key= column.
std::string flagWords(uint32_t flags) {
    std::string w;
    if ((flags & ZVAVI_PACKET_CUT) != 0) w += " cut";
    if ((flags & ZVAVI_PACKET_TOO_LARGE) != 0) w += " too-large";
    if ((flags & ZVAVI_PACKET_KEY_GUESSED) != 0) w += " key-guessed";
    if ((flags & ZVAVI_PACKET_MADE) != 0) w += " made";
    return w;
}

// These names must match the keys of the object packetsCommand builds for each packet: a name
// listed here but missing there would be looked up as null and come out empty. The error text in
// chosenFields spells out the same list and has to be kept in step.
const char* const kFields[] = {"stream", "kind",  "id",   "dtsUs",     "ptsUs", "durationUs", "key",
                               "keyGuessed", "pos", "made", "size", "chunkSize", "cut", "tooLarge"};

// --show-entries: the fields named (ffprobe's "packet=" prefix allowed),
// in the order given; every field for "".
bool chosenFields(const std::string& asked, std::vector<std::string>* out) {
    std::string list = asked.rfind("packet=", 0) == 0 ? asked.substr(7) : asked;
    if (list.empty()) {
        out->assign(std::begin(kFields), std::end(kFields));
        return true;
    }
    size_t start = 0;
    // Each pass takes the text up to the next comma: "pos,size" gives "pos", then start = 4 and
    // "size". An empty name, as after the trailing comma of "pos,", matches no field and is
    // refused. Repeated names are kept, so CSV prints such a column twice, while a JSON object
    // holds the key once.
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string f = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (std::find(std::begin(kFields), std::end(kFields), f) == std::end(kFields)) {
            fprintf(stderr, "zvavi: --show-entries: no packet field \"%s\" (fields: stream, kind, id, dtsUs, ptsUs, "
                            "durationUs, key, keyGuessed, pos, made, size, chunkSize, cut, tooLarge)\n",
                    terminalText(f).c_str());
            return false;
        }
        out->push_back(f);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// --select-streams (or --stream): the stream numbers to read; false, with
// the reason printed, for a choice the file cannot meet.
bool chosenStreams(const std::string& path, ZVAviDemux* h, const PacketOptions& o, std::vector<uint32_t>* out) {
    const bool hasVideo = ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_VIDEO, nullptr, nullptr) == STATUS_OK;
    std::vector<uint32_t> audio;
    // The number of an audio stream can be asked only for the selected one, so the loop selects
    // each in turn. The selection found here is put back afterwards, so that listing the streams
    // does not change the demuxer's state for later calls.
    const int32_t selected = describe(h).selectedAudio;
    for (uint32_t i = 0; i < ZVaviPushGetAudioStreamCount(h); ++i) {
        if (ZVaviPushSelectAudioStream(h, i) == STATUS_OK) audio.push_back(ZVAviPushGetAudioStreamID(h));
    }
    if (selected >= 0) ZVaviPushSelectAudioStream(h, static_cast<uint32_t>(selected));
    const std::string& s = o.select;
    char* end = nullptr;
    // A --stream number is taken as it is; whether the file has that stream shows only when
    // packetsCommand selects it on the reader.
    if (o.stream >= 0) {
        out->push_back(static_cast<uint32_t>(o.stream));
    } else if (s == "v") {
        if (hasVideo) out->push_back(ZVAviPushGetVideoStreamID(h));
    } else if (s == "a") {
        *out = audio;
    } else if (s.rfind("a:", 0) == 0 && s.size() > 2 && isdigit(static_cast<unsigned char>(s[2]))) {
        // N counts audio streams from 0, whatever their stream numbers: with audio in streams 1
        // and 3, "a:1" gives 3. Trailing characters or an N past the last one leave out empty,
        // which is reported below.
        const unsigned long n = strtoul(s.c_str() + 2, &end, 10);
        if (*end != '\0') out->clear();
        else if (n < audio.size()) out->push_back(audio[n]);
    } else if (!s.empty() && isdigit(static_cast<unsigned char>(s[0]))) {
        const unsigned long n = strtoul(s.c_str(), &end, 10);
        // The limit matches the loop in packetsCommand, which offers the reader the numbers 0 to
        // 99; a larger one could never be switched on.
        if (*end == '\0' && n < 100) out->push_back(static_cast<uint32_t>(n));
    } else {
        fprintf(stderr, "zvavi: --select-streams: \"%s\" is none of v, a, a:N or a stream number\n",
                terminalText(s).c_str());
        return false;
    }
    // Choices that are well formed but match nothing end here, such as "a" for a file without
    // audio or "v" for one without video.
    if (out->empty()) {
        fprintf(stderr, "zvavi: %s: no stream %s to read\n", named(path).c_str(),
                terminalText(o.stream >= 0 ? std::to_string(o.stream) : s).c_str());
        return false;
    }
    return true;
}

// Null becomes an empty cell, which keeps the columns aligned, and booleans become 1 or 0. Text is
// quoted only when it holds a comma, a quote or a line break, with inner quotes doubled: a"b is
// written as "a""b".
std::string csvValue(const ordered_json& v) {
    if (v.is_null()) return "";
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    if (!v.is_string()) return v.dump();
    const std::string t = v.get<std::string>();
    if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
    std::string q = "\"";
    for (char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace

int packetsCommand(const std::string& path, const PacketOptions& o) {
    std::vector<std::string> fields;
    // Conflicting options are turned down before the input is opened, so a usage error costs no
    // file or network access.
    if (o.json && o.csv) {
        fprintf(stderr, "zvavi: --json and --csv: choose one\n");
        return kExitUsage;
    }
    if (!o.entries.empty() && !o.json && !o.csv) {
        fprintf(stderr, "zvavi: --show-entries goes with --json or --csv\n");
        return kExitUsage;
    }
    if (o.stream >= 0 && !o.select.empty()) {
        fprintf(stderr, "zvavi: --stream and --select-streams: choose one\n");
        return kExitUsage;
    }
    if (!chosenFields(o.entries, &fields)) return kExitUsage;
    Demuxer d;
    if (int rc = openDemuxer(path, d)) return rc;
    ZVAviReader* reader = nullptr;
    if (ZVAviReaderCreate(d.handle, &reader) != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: cannot create a packet reader\n", named(path).c_str());
        return kExitFailed;
    }
    // The reader is a raw pointer, so every return from here on has to destroy it first.
    int rc = kExitOk;
    if (o.stream >= 0 || !o.select.empty()) {
        // Leave out every stream but those asked for.
        std::vector<uint32_t> wanted;
        bool known = chosenStreams(path, d.handle, o, &wanted);
        if (known) {
            known = false;
            // All the numbers are gone through, not just the wanted ones, because the unwanted
            // streams must be switched off explicitly. A failure to switch one off is ignored,
            // since most numbers name no stream; known turns true once the reader accepts at least
            // one wanted stream.
            for (uint32_t n = 0; n < 100; ++n) {
                const bool on = std::find(wanted.begin(), wanted.end(), n) != wanted.end();
                if (ZVAviReaderSelectStream(reader, n, on ? 1 : 0) == STATUS_OK && on) known = true;
            }
            if (!known) fprintf(stderr, "zvavi: %s: no stream %d to read\n", named(path).c_str(), o.stream);
        }
        if (!known) {
            ZVAviReaderDestroy(reader);
            return kExitUsage;
        }
    }
    // A negative value means no seek. Rounding to microseconds turns 1.5 into 1500000 and keeps a
    // product that falls just short of a whole microsecond from losing one.
    if (o.seekSeconds >= 0) {
        const uint64_t us = static_cast<uint64_t>(std::llround(o.seekSeconds * 1e6));
        if (ZVAviReaderSeek(reader, us) != STATUS_OK) {
            fprintf(stderr, "zvavi: %s: seek to %.6f s failed\n", named(path).c_str(), o.seekSeconds);
            ZVAviReaderDestroy(reader);
            return kExitFailed;
        }
    }
    // The header row comes before the first read, so it is there even when no packet follows.
    if (o.csv) {
        for (size_t i = 0; i < fields.size(); ++i) printf("%s%s", i ? "," : "", fields[i].c_str());
        printf("\n");
    }
    // Only JSON gathers its packets here, so its memory use grows with their number; CSV and plain
    // lines are printed as they are read.
    ordered_json list = ordered_json::array();
    ZVAviPacket p;
    ZVStatus st;
    while ((st = ZVAviReaderRead(reader, &p)) == STATUS_OK) {
        const bool key = (p.flags & ZVAVI_PACKET_KEY) != 0;
        // The reader's time is the decode time: the file keeps frames in
        // decode order only. Audio is presented as it is decoded; a video
        // frame's presentation time is the codec's (B-frames), not given.
        const ordered_json dts = p.ptsUs == ZVAVI_NO_TIME ? ordered_json(nullptr) : ordered_json(p.ptsUs);
        // The object holds every field whatever was asked for; the two branches below then pick
        // from it by name, so the order of the output is that of fields and not the order written
        // here.
        if (o.json || o.csv) {
            ordered_json all = {{"stream", p.stream},
                                {"kind", kindName(p.kind)},
                                {"id", fourccText(p.chunkId)},
                                {"dtsUs", dts},
                                {"ptsUs", p.kind == ZVAVI_PACKET_AUDIO ? dts : ordered_json(nullptr)},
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
            if (o.csv) {
                std::string line;
                for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + csvValue(all[fields[i]]);
                printf("%s\n", line.c_str());
            } else {
                // ordered_json keeps keys in the order they are inserted, which carries the order
                // given to --show-entries into the output.
                ordered_json j = ordered_json::object();
                for (const std::string& f : fields) j[f] = all[f];
                list.push_back(std::move(j));
            }
        } else {
            char t[32] = "-";
            if (p.ptsUs != ZVAVI_NO_TIME) snprintf(t, sizeof t, "%llu", static_cast<unsigned long long>(p.ptsUs));
            // The position printed is that of the data, past the 8 bytes of FourCC and size that
            // start a chunk: a chunk at 2048 shows pos=2056.
            printf("%02u %-7s dts_us=%-12s key=%d pos=%llu size=%u%s\n", p.stream, kindName(p.kind), t, key ? 1 : 0,
                   static_cast<unsigned long long>(p.chunkPos + 8), p.size, flagWords(p.flags).c_str());
        }
    }
    // The loop stops at the first status other than STATUS_OK, and only STATUS_END means that the
    // packets ran out. After any other status the run goes on to the end, so the exit status is
    // what tells a partial list from a full one.
    if (st != STATUS_END) {
        fprintf(stderr, "zvavi: %s: reading failed%s\n", named(path).c_str(),
                isUrl(path) ? " over http (a time limit, the connection or the server)" : "");
        rc = isUrl(path) ? kExitNoUrl : kExitFailed;
    }
    // Printed after a failed read too, with the packets that came before it.
    if (o.json) {
        ordered_json j = jsonHead(2, path);
        j["packets"] = std::move(list);
        printJson(j);
    }
    ZVAviReaderDestroy(reader);
    return rc;
}

}  // namespace zvtool
