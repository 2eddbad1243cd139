// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// repair: a copy of a cut, index-less or damaged file that players read and
// seek. The headers are kept as they are but for the counts and flags that
// must match the data; "movi" gets every whole chunk the walk found, in
// order, without the damage between them; a fresh idx1 follows. Never
// writes over its input.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "common.h"
#include "health.h"
#include "layout.h"

namespace zvtool {

namespace {

const uint32_t kAvifHasIndex = 0x10;
const uint32_t kIdx1KeyFrame = 0x10;

void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

class Writer {
public:
    explicit Writer(FILE* f) : f_(f) {}
    bool bytes(const void* p, size_t n) {
        if (ok_ && fwrite(p, 1, n, f_) != n) ok_ = false;
        pos_ += n;
        return ok_;
    }
    bool u32(uint32_t v) {
        uint8_t b[4];
        put32(b, v);
        return bytes(b, 4);
    }
    bool fourcc(const char* t) { return bytes(t, 4); }
    bool patch32(uint64_t at, uint32_t v) {
        uint8_t b[4];
        put32(b, v);
        if (!ok_ || fseeko(f_, static_cast<off_t>(at), SEEK_SET) != 0 || fwrite(b, 1, 4, f_) != 4 ||
            fseeko(f_, 0, SEEK_END) != 0) {
            ok_ = false;
        }
        return ok_;
    }
    uint64_t pos() const { return pos_; }
    bool ok() const { return ok_; }

private:
    FILE* f_;
    uint64_t pos_ = 0;
    bool ok_ = true;
};

struct Plan {
    std::vector<MoviChunk> chunks;          // whole data chunks to keep, in file order
    std::unordered_set<uint64_t> keyFrames;  // positions in the input
    int videoStream = -1;
};

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int refuse(const std::string& in, const std::string& why) {
    fprintf(stderr, "zvavi: %s: cannot repair: %s\n", shown(in).c_str(), why.c_str());
    return kExitFailed;
}

// Copies [from, from + n) of the input to the output.
bool copyBytes(FileReader& file, uint64_t from, uint64_t n, Writer& w, std::vector<uint8_t>& buf) {
    while (n > 0) {
        const uint32_t k = static_cast<uint32_t>(n < buf.size() ? n : buf.size());
        if (!file.read(from, k, buf.data()) || !w.bytes(buf.data(), k)) return false;
        from += k;
        n -= k;
    }
    return true;
}

int repairCommand(const std::string& in, const std::string& out) {
    if (in == out || sameFile(in, out)) return refuse(in, "the output would write over the input");
    Demuxer d;
    if (int rc = openDemuxer(in, d)) return rc;
    FileReader file;
    Layout L;
    if (!file.open(in) || !readLayout(file, &L)) return refuse(in, "its RIFF structure cannot be read");
    if (L.forms.size() > 1) {
        return refuse(in, "an OpenDML file of " + std::to_string(L.forms.size()) +
                              " RIFF forms; repair writes single-RIFF files only");
    }
    if (L.headerEnd == 0 || L.avihPos == 0) return refuse(in, "its header list is missing or incomplete");
    if (L.movi.empty()) return refuse(in, "it has no movi list");
    const uint64_t moviPos = L.movi[0].pos;
    if (moviPos < L.headerEnd) return refuse(in, "its movi list lies inside the header list");

    MoviScan scan;
    scanMovi(file, L, static_cast<uint32_t>(L.streams.size()), &scan);
    Plan plan;
    plan.videoStream = ZVAviPushGetStreamInfo(d.handle, ZVAVI_STREAM_VIDEO, nullptr, nullptr) == STATUS_OK
                           ? static_cast<int>(ZVAviPushGetVideoStreamID(d.handle))
                           : -1;
    uint64_t moviBytes = 4;
    for (const MoviChunk& c : scan.chunks) {
        if (!c.whole || streamOfId(c.id) < 0) continue;  // a cut last chunk, ix##, JUNK
        plan.chunks.push_back(c);
        moviBytes += 8 + static_cast<uint64_t>(c.size) + (c.size & 1u);
    }
    if (plan.chunks.empty()) return refuse(in, "no whole chunk of movi data could be found");
    bool recovered = false;
    uint8_t guessed = 0;
    if (plan.videoStream >= 0) {
        // The library's key frames hold for the chunks its index names. When
        // a video chunk is named by none, or the index marks no key frame,
        // the index is recovered from the movi data first: the key frames
        // then come from the chunks themselves, by the video codec's rule.
        std::unordered_set<uint64_t> named;
        Idx1 idx1;
        OdmlIndex odml;
        if (readIdx1(file, L, &idx1)) {
            for (const IndexEntry& e : idx1.entries) named.insert(e.pos);
        }
        readOdml(file, L, &odml);
        for (const IndexEntry& e : odml.entries) named.insert(e.pos);
        bool complete = true;
        for (const MoviChunk& c : plan.chunks) {
            if (streamOfId(c.id) == plan.videoStream && named.count(c.pos) == 0) complete = false;
        }
        std::vector<KeyFrame> keys;
        if (!complete || !libraryKeyFrames(d, &keys)) {
            keys.clear();
            ZVStatus st = STATUS_OK;
            while (st == STATUS_OK) st = ZVAviPushRecoverIndex(d.handle, 0);
            if (st != STATUS_END || !libraryKeyFrames(d, &keys)) {
                return refuse(in, "no key frames could be recovered for its video");
            }
            recovered = true;
            ZVAviPushKeyFramesGuessed(d.handle, &guessed);
        }
        for (const KeyFrame& k : keys) plan.keyFrames.insert(k.pos);
    }
    const uint64_t indexBytes = 16ull * plan.chunks.size();
    const uint64_t total = moviPos + 8 + moviBytes + 8 + indexBytes;
    if (total - 8 > 0xFFFFFFFFull) return refuse(in, "the repaired data would not fit one RIFF form");

    const std::string tmp = out + ".part";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        fprintf(stderr, "zvavi: %s: %s\n", tmp.c_str(), strerror(errno));
        return kExitFailed;
    }
    Writer w(f);
    std::vector<uint8_t> buf(1u << 20);
    // The headers as they are, then the counts that must match the data.
    bool ok = copyBytes(file, 0, moviPos, w, buf);
    std::vector<uint32_t> perStream(L.streams.size(), 0);
    std::vector<uint64_t> bytesPerStream(L.streams.size(), 0);
    for (const MoviChunk& c : plan.chunks) {
        const size_t s = static_cast<size_t>(streamOfId(c.id));
        if (s < perStream.size()) {
            ++perStream[s];
            bytesPerStream[s] += c.size;
        }
    }
    // movi, then the index of what it holds.
    ok = ok && w.fourcc("LIST") && w.u32(static_cast<uint32_t>(moviBytes)) && w.fourcc("movi");
    const uint64_t moviFourcc = moviPos + 8;
    std::vector<uint8_t> index;
    index.reserve(indexBytes);
    size_t keysWritten = 0;
    for (const MoviChunk& c : plan.chunks) {
        const uint64_t at = w.pos();
        uint8_t e[16];
        put32(e, c.id);
        const bool video = streamOfId(c.id) == plan.videoStream;
        // Empty chunks are never key frames; every other chunk of a stream
        // that is not the video is one, as muxers flag them.
        const bool key = c.size != 0 && (!video || plan.keyFrames.count(c.pos) != 0);
        put32(e + 4, key ? kIdx1KeyFrame : 0);
        if (key && video) ++keysWritten;
        put32(e + 8, static_cast<uint32_t>(at - moviFourcc));
        put32(e + 12, c.size);
        index.insert(index.end(), e, e + 16);
        ok = ok && copyBytes(file, c.pos, 8 + static_cast<uint64_t>(c.size), w, buf);
        if (c.size & 1u) ok = ok && w.bytes("", 1);
    }
    ok = ok && w.fourcc("idx1") && w.u32(static_cast<uint32_t>(indexBytes)) && w.bytes(index.data(), index.size());
    ok = ok && w.patch32(4, static_cast<uint32_t>(total - 8));
    // Main header: the index flag and the frame count; each stream a length
    // its data bears out; an OpenDML header its frame count. The OpenDML super indexes
    // would point at standard indexes that are no longer there: they become
    // JUNK of the same size, and players use the new idx1.
    uint32_t flags = 0;
    const uint32_t frames = plan.videoStream >= 0 && static_cast<size_t>(plan.videoStream) < perStream.size()
                                ? perStream[static_cast<size_t>(plan.videoStream)]
                                : 0;
    ok = ok && file.u32(L.avihPos + 8 + 12, &flags) && w.patch32(L.avihPos + 8 + 12, flags | kAvifHasIndex);
    ok = ok && w.patch32(L.avihPos + 8 + 16, frames);
    if (L.dmlhPos != 0) ok = ok && w.patch32(L.dmlhPos + 8, frames);
    for (size_t s = 0; s < L.streams.size(); ++s) {
        const StreamList& sl = L.streams[s];
        if (sl.superIndexPos != 0) ok = ok && w.patch32(sl.superIndexPos, fcc("JUNK"));
        if (sl.strhPos == 0) continue;
        uint32_t sampleSize = 0, length = 0;
        if (!file.u32(sl.strhPos + 8 + 44, &sampleSize) || !file.u32(sl.strhPos + 8 + 32, &length)) continue;
        // A stream of fixed-size samples counts samples, others chunks. A
        // length the data bears out stays (muxers differ by one at the
        // end); one it does not, or none, becomes what is there.
        const uint64_t there = sampleSize != 0 ? bytesPerStream[s] / sampleSize : perStream[s];
        if (length == 0 || length > there) ok = ok && w.patch32(sl.strhPos + 8 + 32, static_cast<uint32_t>(there));
    }
    if (fclose(f) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), out.c_str()) != 0) {
        fprintf(stderr, "zvavi: %s: %s\n", out.c_str(), strerror(errno != 0 ? errno : EIO));
        unlink(tmp.c_str());
        return kExitFailed;
    }
    uint64_t dropped = 0;
    for (const Gap& g : scan.gaps) dropped += g.size;
    printf("%s: %zu chunks (%u video, %zu key frames%s), %llu bytes; dropped %llu damaged bytes%s\n", out.c_str(),
           plan.chunks.size(), frames, keysWritten,
           !recovered ? "" : (guessed != 0 ? ", recovered, some guessed" : ", recovered from the chunks"),
           static_cast<unsigned long long>(total), static_cast<unsigned long long>(dropped),
           !scan.chunks.empty() && !scan.chunks.back().whole ? " and a cut last chunk" : "");
    return kExitOk;
}

}  // namespace

Command addRepairCommand(CLI::App& parent) {
    struct Options {
        std::string in, out;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("repair", "Write a copy with whole chunks, right sizes and a fresh idx1");
    app->add_option("in", o->in, "AVI file or http:// URL to repair")->required();
    app->add_option("out", o->out, "the repaired copy (never the input)")->required();
    return {app, [o] { return repairCommand(o->in, o->out); }};
}

}  // namespace zvtool
