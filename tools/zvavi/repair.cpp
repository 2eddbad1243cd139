// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// repair: a copy of a cut, index-less or damaged file that players read and
// seek. The headers are kept as they are but for the counts and flags that
// must match the data; "movi" gets every whole chunk the library's walk
// finds, in order, without the damage between them (a chunk whose grown size
// swallowed the next one ends where that begins); a fresh idx1 follows.
// The bytes of IN are only copied, never decoded: every position, size and
// value comes from the library. Never writes over its input.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common.h"
#include "escape.h"
#include "output.h"
#include "health.h"
#include "ZVfileStream.h"
#include "view.h"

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

// The input's bytes, read to be copied: over a path or a URL.
class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource() {
        if (stream_ != nullptr) stream_->Release();
    }
    bool open(const std::string& path) {
        stream_ = new ZVfileStream();
        if (stream_ == nullptr) return false;
        ZVStatus st = STATUS_ERROR;
        if (isUrl(path)) {
            void* h = fetchOpen(path.c_str(), 32);
            if (h == nullptr) return false;
            st = stream_->OpenWithOps(h, 65536, 2, httpFileOps);
            if (st != STATUS_OK && httpFileOps.close != nullptr) httpFileOps.close(h);
        } else {
            st = stream_->Open(path.c_str(), 65536, 2);
        }
        return st == STATUS_OK;
    }
    bool read(uint64_t pos, uint32_t count, uint8_t* out) {
        stream_->Seek(pos);
        return stream_->Read(count, out) == STATUS_OK;
    }

private:
    ZVfileStream* stream_ = nullptr;
};

// The stream header the library keeps for stream number n (the video
// stream or an audio stream); false for a stream it does not keep, whose
// header then stays as it is.
bool streamHeader(ZVAviDemux* h, uint32_t n, tagStreamHeader* out) {
    if (ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_VIDEO, out, nullptr) == STATUS_OK && ZVAviPushGetVideoStreamID(h) == n)
        return true;
    const int32_t selected = describe(h).selectedAudio;
    bool found = false;
    for (uint32_t i = 0; i < ZVaviPushGetAudioStreamCount(h) && !found; ++i) {
        found = ZVaviPushSelectAudioStream(h, i) == STATUS_OK && ZVAviPushGetAudioStreamID(h) == n &&
                ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_AUDIO, out, nullptr) == STATUS_OK;
    }
    if (selected >= 0) ZVaviPushSelectAudioStream(h, static_cast<uint32_t>(selected));
    return found;
}

int refuse(const std::string& in, const std::string& why) {
    fprintf(stderr, "zvavi: %s: cannot repair: %s\n", named(in).c_str(), why.c_str());
    return kExitFailed;
}

// Copies [from, from + n) of the input to the output.
bool copyBytes(ByteSource& file, uint64_t from, uint64_t n, Writer& w, std::vector<uint8_t>& buf) {
    while (n > 0) {
        const uint32_t k = static_cast<uint32_t>(n < buf.size() ? n : buf.size());
        if (!file.read(from, k, buf.data()) || !w.bytes(buf.data(), k)) return false;
        from += k;
        n -= k;
    }
    return true;
}

int repairCommand(const std::string& in, const std::string& out, bool force) {
    Demuxer d;
    if (int rc = openDemuxer(in, d)) return rc;
    OutputFile output;
    if (int rc = output.open(in, out, force, "repair")) return rc;
    Structure L;
    ByteSource file;
    if (!readStructure(d.handle, &L) || !file.open(in)) return refuse(in, "its RIFF structure cannot be read");
    if (L.forms.size() > 1) {
        return refuse(in, "an OpenDML file of " + std::to_string(L.forms.size()) +
                              " RIFF forms; repair writes single-RIFF files only");
    }
    if (L.headerEnd == 0 || L.avihPos == 0) return refuse(in, "its header list is missing or incomplete");
    if (L.moviPos == 0) return refuse(in, "it has no movi list");
    const uint64_t moviPos = L.moviPos;
    if (moviPos < L.headerEnd) return refuse(in, "its movi list lies inside the header list");

    MoviScan scan;
    if (int rc = walkMovi(in, d.handle, &scan)) return rc;
    Plan plan;
    plan.videoStream = ZVAviPushGetStreamInfo(d.handle, ZVAVI_STREAM_VIDEO, nullptr, nullptr) == STATUS_OK
                           ? static_cast<int>(ZVAviPushGetVideoStreamID(d.handle))
                           : -1;
    // The index's sizes of the chunks it names, by position.
    std::unordered_map<uint64_t, ZVAviIndexEntry> named;
    for (uint32_t kind : {ZVAVI_INDEX_WALK_IDX1, ZVAVI_INDEX_WALK_OPENDML}) {
        IndexEntries index;
        readIndex(d.handle, kind, &index);
        for (const ZVAviIndexEntry& e : index.entries) named.emplace(e.position, e);
    }
    uint64_t moviBytes = 4;
    uint32_t shortened = 0;
    for (MoviChunk c : scan.chunks) {
        if (!c.whole || c.stream == ZVAVI_CHUNK_NO_STREAM) continue;  // a cut last chunk, ix##, JUNK
        if (c.overlaps) {
            // A size grown by damage: the data ends where the next chunk
            // begins, less a pad byte when the index's size says so.
            auto it = named.find(c.pos);
            const bool padded = it != named.end() && it->second.id == c.id && it->second.size + 1 == c.room &&
                                (it->second.size & 1u) != 0;
            c.size = padded ? it->second.size : c.room;
            ++shortened;
        }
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
        bool complete = true;
        for (const MoviChunk& c : plan.chunks) {
            if (static_cast<int>(c.stream) == plan.videoStream && named.count(c.pos) == 0) complete = false;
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

    FILE* f = output.stream();
    // Large sequential writes: the chunk headers and the index entries
    // between the copied data would otherwise each cost a write.
    setvbuf(f, nullptr, _IOFBF, 1u << 20);
    Writer w(f);
    std::vector<uint8_t> buf(1u << 20);
    // The headers as they are, then the counts that must match the data.
    bool ok = copyBytes(file, 0, moviPos, w, buf);
    std::vector<uint32_t> perStream(L.streams.size(), 0);
    std::vector<uint64_t> bytesPerStream(L.streams.size(), 0);
    for (const MoviChunk& c : plan.chunks) {
        if (c.stream < perStream.size()) {
            ++perStream[c.stream];
            bytesPerStream[c.stream] += c.size;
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
        const bool video = static_cast<int>(c.stream) == plan.videoStream;
        // Empty chunks are never key frames; every other chunk of a stream
        // that is not the video is one, as muxers flag them.
        const bool key = c.size != 0 && (!video || plan.keyFrames.count(c.pos) != 0);
        put32(e + 4, key ? kIdx1KeyFrame : 0);
        if (key && video) ++keysWritten;
        put32(e + 8, static_cast<uint32_t>(at - moviFourcc));
        put32(e + 12, c.size);
        index.insert(index.end(), e, e + 16);
        ok = ok && w.u32(c.id) && w.u32(c.size) && copyBytes(file, c.pos + 8, c.size, w, buf);
        if (c.size & 1u) ok = ok && w.bytes("", 1);
    }
    ok = ok && w.fourcc("idx1") && w.u32(static_cast<uint32_t>(indexBytes)) && w.bytes(index.data(), index.size());
    ok = ok && w.patch32(4, static_cast<uint32_t>(total - 8));
    // Main header: the index flag and the frame count; each stream a length
    // its data bears out; an OpenDML header its frame count. The OpenDML super indexes
    // would point at standard indexes that are no longer there: they become
    // JUNK of the same size, and players use the new idx1.
    const ZVAviDescription desc = describe(d.handle);
    const uint32_t frames = plan.videoStream >= 0 && static_cast<size_t>(plan.videoStream) < perStream.size()
                                ? perStream[static_cast<size_t>(plan.videoStream)]
                                : 0;
    ok = ok && w.patch32(L.avihPos + 8 + 12, desc.mainHeader.flags | kAvifHasIndex);
    ok = ok && w.patch32(L.avihPos + 8 + 16, frames);
    if (L.dmlhPos != 0) ok = ok && w.patch32(L.dmlhPos + 8, frames);
    for (size_t s = 0; s < L.streams.size(); ++s) {
        const StreamList& sl = L.streams[s];
        if (sl.indxPos != 0) ok = ok && w.patch32(sl.indxPos, fourcc("JUNK"));
        tagStreamHeader sh;
        if (sl.strhPos == 0 || !streamHeader(d.handle, static_cast<uint32_t>(s), &sh)) continue;
        // A stream of fixed-size samples counts samples, others chunks. A
        // length the data bears out stays (muxers differ by one at the
        // end); one it does not, or none, becomes what is there.
        const uint64_t there = sh.dwSampleSize != 0 ? bytesPerStream[s] / sh.dwSampleSize : perStream[s];
        if (sh.dwLength == 0 || sh.dwLength > there) {
            ok = ok && w.patch32(sl.strhPos + 8 + 32, static_cast<uint32_t>(there));
        }
    }
    if (int rc = output.commit(ok)) return rc;
    uint64_t dropped = 0;
    for (const Gap& g : scan.gaps) dropped += g.size;
    bool cutLast = false;
    for (const MoviChunk& c : scan.chunks) cutLast = cutLast || (!c.whole && c.stream != ZVAVI_CHUNK_NO_STREAM);
    std::string cutShort;
    if (shortened != 0) cutShort = "; " + std::to_string(shortened) + " chunks cut to the chunk after them";
    printf("%s: %zu chunks (%u video, %zu key frames%s), %llu bytes; dropped %llu damaged bytes%s%s\n",
           terminalText(out).c_str(),
           plan.chunks.size(), frames, keysWritten,
           !recovered ? "" : (guessed != 0 ? ", recovered, some guessed" : ", recovered from the chunks"),
           static_cast<unsigned long long>(total), static_cast<unsigned long long>(dropped),
           cutLast ? " and a cut last chunk" : "", cutShort.c_str());
    return kExitOk;
}

}  // namespace

Command addRepairCommand(CLI::App& parent) {
    struct Options {
        std::string in, out;
        bool force = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("repair", "Write a copy with whole chunks, right sizes and a fresh idx1");
    app->add_option("in", o->in, "AVI file or http:// URL to repair")->required();
    app->add_option("out", o->out, "the repaired copy (never the input)")->required();
    app->add_flag("-f,--force", o->force, "replace OUT when it exists (a regular file only)");
    return {app, [o] { return repairCommand(o->in, o->out, o->force); }};
}

}  // namespace zvtool
