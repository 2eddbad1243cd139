// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// repair: a copy of a cut, index-less or damaged file that players read and
// seek. The headers are kept as they are but for the sizes, counts, flags
// and super indexes that must match the data; "movi" gets every whole chunk
// the library's walk finds, in order, without the damage between them (a
// chunk whose grown size swallowed the next one ends where that begins),
// and the chunk a cut ends with the bytes that are there. A plain file gets
// one form and an idx1; an OpenDML file keeps its forms, each with standard
// indexes, and an idx1 for the first. The bytes of IN are only copied, never
// decoded: every position, size and value comes from the library. Never
// writes over its input.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>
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

// The output, written in large sequential writes: the chunk headers and
// index entries between the copied data are gathered with it in one
// buffer (stdio's own would be a page: a write every 4 KiB).
class Writer {
public:
    explicit Writer(FILE* f) : fd_(fileno(f)), buf_(kBytes) {}
    bool bytes(const void* p, size_t n) {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        pos_ += n;
        while (ok_ && n > 0) {
            const size_t k = n < kBytes - used_ ? n : kBytes - used_;
            memcpy(buf_.data() + used_, q, k);
            used_ += k;
            q += k;
            n -= k;
            if (used_ == kBytes) flush();
        }
        return ok_;
    }
    bool u32(uint32_t v) {
        uint8_t b[4];
        put32(b, v);
        return bytes(b, 4);
    }
    bool fourcc(const char* t) { return bytes(t, 4); }
    // Writes over what was written at `at`.
    bool patch(uint64_t at, const void* p, size_t n) {
        flush();
        const uint8_t* q = static_cast<const uint8_t*>(p);
        while (ok_ && n > 0) {
            const ssize_t k = pwrite(fd_, q, n, static_cast<off_t>(at));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) ok_ = false;
            if (k <= 0) break;
            q += k;
            at += static_cast<uint64_t>(k);
            n -= static_cast<size_t>(k);
        }
        return ok_;
    }
    bool patch32(uint64_t at, uint32_t v) {
        uint8_t b[4];
        put32(b, v);
        return patch(at, b, 4);
    }
    bool flush() {
        size_t done = 0;
        while (ok_ && done < used_) {
            const ssize_t k = write(fd_, buf_.data() + done, used_ - done);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) ok_ = false;
            if (k > 0) done += static_cast<size_t>(k);
        }
        used_ = 0;
        return ok_;
    }
    uint64_t pos() const { return pos_; }
    bool ok() const { return ok_; }

private:
    static const size_t kBytes = 1u << 20;
    int fd_;
    std::vector<uint8_t> buf_;
    size_t used_ = 0;
    uint64_t pos_ = 0;
    bool ok_ = true;
};

// An index entry: the chunk it names and the size it gives.
struct Named {
    uint64_t pos;
    uint32_t id;
    uint32_t size;
};

struct Plan {
    std::vector<MoviChunk> chunks;          // whole data chunks to keep, in file order
    std::vector<uint64_t> keyFrames;  // positions in the input, ascending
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

// A chunk of palette changes ("##pc"): idx1 names it, a standard index,
// which holds one kind of chunk, does not.
bool paletteChange(uint32_t id) { return (id >> 16) == (static_cast<uint32_t>('p') | static_cast<uint32_t>('c') << 8); }

// One RIFF form of the output.
struct OutForm {
    size_t first = 0, end = 0;   // its chunks, plan.chunks[first, end)
    uint64_t dataBytes = 0;      // their headers, data and pad bytes
    std::vector<uint32_t> ixEntries;  // per stream: entries of its standard index
    uint64_t ixBytes() const {
        uint64_t n = 0;
        for (uint32_t e : ixEntries) n += e != 0 ? 32 + 8ull * e : 0;
        return n;
    }
};

// An OpenDML form ends once its data has passed this, as the writers do:
// players of plain AVI read the first form alone.
const uint64_t kFormBytes = 1ull << 30;

void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

int repairCommand(const std::string& in, const std::string& out, bool force) {
    Demuxer d;
    if (int rc = openDemuxer(in, d)) return rc;
    OutputFile output;
    if (int rc = output.open(in, out, force, "repair")) return rc;
    Structure L;
    ByteSource file;
    if (!readStructure(d.handle, &L) || !file.open(in)) return refuse(in, "its RIFF structure cannot be read");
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
    std::vector<Named> named;
    for (uint32_t kind : {ZVAVI_INDEX_WALK_IDX1, ZVAVI_INDEX_WALK_OPENDML}) {
        IndexEntries index;
        readIndex(d.handle, kind, &index);
        named.reserve(named.size() + index.entries.size());
        for (const ZVAviIndexEntry& e : index.entries) named.push_back({e.position, e.id, e.size});
    }
    auto byPos = [](const Named& a, const Named& b) { return a.pos < b.pos; };
    if (!std::is_sorted(named.begin(), named.end(), byPos)) std::stable_sort(named.begin(), named.end(), byPos);
    // The first entry naming the chunk at pos, or null. The chunks are
    // asked for in file order: a cursor steps on, a search when one goes back.
    size_t cursor = 0;
    auto namedAt = [&](uint64_t pos) -> const Named* {
        if (cursor < named.size() && named[cursor].pos > pos) {
            cursor = static_cast<size_t>(
                std::lower_bound(named.begin(), named.end(), Named{pos, 0, 0}, byPos) - named.begin());
        }
        while (cursor < named.size() && named[cursor].pos < pos) ++cursor;
        return cursor < named.size() && named[cursor].pos == pos ? &named[cursor] : nullptr;
    };
    plan.chunks.reserve(scan.chunks.size());
    uint32_t shortened = 0;
    const uint64_t fileSize = describe(d.handle).fileSize;
    bool keptCut = false;
    for (size_t i = 0; i < scan.chunks.size(); ++i) {
        MoviChunk c = scan.chunks[i];
        if (c.stream == ZVAVI_CHUNK_NO_STREAM || c.stream >= L.streams.size()) continue;
        if (!c.whole) {
            // A chunk the cut ends: its bytes that are there, as players
            // read them from the cut file (audio of fixed-size samples
            // whole samples only; a video frame for what it shows).
            const uint64_t end = i + 1 < scan.chunks.size() ? scan.chunks[i + 1].pos : fileSize;
            uint64_t there = end > c.pos + 8 ? end - (c.pos + 8) : 0;
            if (there > c.size) there = c.size;
            tagStreamHeader sh;
            if (streamHeader(d.handle, c.stream, &sh) && sh.dwSampleSize != 0) there -= there % sh.dwSampleSize;
            if (there == 0 || fileSize == 0) continue;
            c.size = static_cast<uint32_t>(there);
            keptCut = true;
            plan.chunks.push_back(c);
            continue;
        }
        if (c.overlaps) {
            // A size grown by damage: the data ends where the next chunk
            // begins, less a pad byte when the index's size says so.
            const Named* e = namedAt(c.pos);
            const bool padded = e != nullptr && e->id == c.id && e->size + 1 == c.room && (e->size & 1u) != 0;
            c.size = padded ? e->size : c.room;
            ++shortened;
        }
        plan.chunks.push_back(c);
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
            if (static_cast<int>(c.stream) == plan.videoStream && namedAt(c.pos) == nullptr) complete = false;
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
        plan.keyFrames.reserve(keys.size());
        for (const KeyFrame& k : keys) plan.keyFrames.push_back(k.pos);
        if (!std::is_sorted(plan.keyFrames.begin(), plan.keyFrames.end())) {
            std::sort(plan.keyFrames.begin(), plan.keyFrames.end());
        }
    }

    const size_t streams = L.streams.size();
    // The kind of chunk each stream's standard indexes hold: its first.
    std::vector<uint32_t> ixChunkId(streams, 0);
    for (const MoviChunk& c : plan.chunks) {
        if (ixChunkId[c.stream] == 0 && !paletteChange(c.id)) ixChunkId[c.stream] = c.id;
    }
    // An OpenDML file stays one: its forms are kept (a form past 1 GiB is
    // split, as are the forms whose headers were lost), each with standard
    // indexes that the super indexes in the header name. That needs a
    // super index with a slot per form for every stream with data; a file
    // without them gets one form and an idx1 over all of it.
    bool openDml = false;
    for (const StreamList& sl : L.streams) openDml = openDml || sl.indxPos != 0;
    std::vector<OutForm> forms;
    auto layOut = [&](bool split) {
        forms.clear();
        uint32_t list = 0;
        for (size_t i = 0; i < plan.chunks.size(); ++i) {
            const MoviChunk& c = plan.chunks[i];
            if (forms.empty() || (split && (c.list != list || forms.back().dataBytes >= kFormBytes))) {
                if (!forms.empty()) forms.back().end = i;
                forms.emplace_back();
                forms.back().first = i;
                forms.back().ixEntries.assign(streams, 0);
            }
            list = c.list;
            OutForm& f = forms.back();
            f.dataBytes += 8 + static_cast<uint64_t>(c.size) + (c.size & 1u);
            if (split && !paletteChange(c.id)) ++f.ixEntries[c.stream];
        }
        forms.back().end = plan.chunks.size();
    };
    std::string whyNotOpenDml;
    if (openDml) {
        layOut(true);
        for (size_t s = 0; s < streams && whyNotOpenDml.empty(); ++s) {
            uint64_t used = 0;
            for (const OutForm& f : forms) used += f.ixEntries[s] != 0 ? 1 : 0;
            const StreamList& sl = L.streams[s];
            const uint64_t slots = sl.indxSize >= 24 ? (sl.indxSize - 24) / 16 : 0;
            const bool inHeader = sl.indxPos != 0 && sl.indxPos + 8 + sl.indxSize <= moviPos;
            if (used != 0 && (!inHeader || slots < used)) {
                whyNotOpenDml = "stream " + std::to_string(s) + "'s super index has room for " + std::to_string(slots) +
                                " standard indexes, its data needs " + std::to_string(used);
            }
        }
        if (!whyNotOpenDml.empty()) openDml = false;
    }
    if (!openDml) layOut(false);
    std::vector<uint64_t> formSize(forms.size());
    uint64_t total = 0;
    size_t idx1Entries = 0;
    for (size_t k = 0; k < forms.size(); ++k) {
        const OutForm& f = forms[k];
        formSize[k] = (k == 0 ? moviPos : 12) + 12 + f.dataBytes + f.ixBytes();
        if (k == 0) {
            idx1Entries = f.end - f.first;
            formSize[k] += 8 + 16ull * idx1Entries;
        }
        if (formSize[k] - 8 > 0xFFFFFFFFull) {
            return refuse(in, whyNotOpenDml.empty() ? std::string("the repaired data would not fit one RIFF form")
                                                    : "the repaired data would not fit one RIFF form, and " + whyNotOpenDml);
        }
        total += formSize[k];
    }

    // What the strh of each stream the library keeps says.
    std::vector<tagStreamHeader> headers(streams);
    std::vector<bool> known(streams, false);
    for (size_t s = 0; s < streams; ++s) {
        known[s] = L.streams[s].strhPos != 0 && streamHeader(d.handle, static_cast<uint32_t>(s), &headers[s]);
    }
    // A stream of fixed-size samples counts samples, others chunks.
    auto length = [&](size_t s, uint64_t chunks, uint64_t bytes) -> uint64_t {
        return known[s] && headers[s].dwSampleSize != 0 ? bytes / headers[s].dwSampleSize : chunks;
    };

    Writer w(output.stream());
    std::vector<uint8_t> buf(1u << 20);
    std::vector<uint32_t> perStream(streams, 0);
    std::vector<uint64_t> bytesPerStream(streams, 0);
    // Per stream, the super index's entries: ix## position, size, duration.
    std::vector<std::vector<uint8_t>> superEntries(streams);
    std::vector<uint8_t> idx1;
    idx1.reserve(16 * idx1Entries);
    size_t keysWritten = 0;
    uint32_t firstFormFrames = 0;
    bool ok = true;
    for (size_t k = 0; k < forms.size() && ok; ++k) {
        const OutForm& form = forms[k];
        const uint64_t formStart = w.pos();
        if (k == 0) {
            // The headers as they are; the counts that must match the data
            // are written over them at the end.
            ok = copyBytes(file, 0, moviPos, w, buf);
        } else {
            ok = w.fourcc("RIFF") && w.u32(static_cast<uint32_t>(formSize[k] - 8)) && w.fourcc("AVIX");
        }
        const uint64_t movi = w.pos();
        ok = ok && w.fourcc("LIST") && w.u32(static_cast<uint32_t>(4 + form.dataBytes + form.ixBytes())) &&
             w.fourcc("movi");
        std::vector<std::vector<uint8_t>> ix(streams);
        std::vector<uint32_t> ixFrames(streams, 0);
        std::vector<uint64_t> ixBytesOf(streams, 0);
        for (size_t i = form.first; i < form.end && ok; ++i) {
            const MoviChunk& c = plan.chunks[i];
            const uint64_t at = w.pos();
            const bool video = static_cast<int>(c.stream) == plan.videoStream;
            // Empty chunks are never key frames; every other chunk of a stream
            // that is not the video is one, as muxers flag them.
            const bool key = c.size != 0 && (!video || std::binary_search(plan.keyFrames.begin(), plan.keyFrames.end(), c.pos));
            if (key && video) ++keysWritten;
            ++perStream[c.stream];
            bytesPerStream[c.stream] += c.size;
            if (k == 0) {
                uint8_t e[16];
                put32(e, c.id);
                put32(e + 4, key ? kIdx1KeyFrame : 0);
                put32(e + 8, static_cast<uint32_t>(at - (movi + 8)));
                put32(e + 12, c.size);
                idx1.insert(idx1.end(), e, e + 16);
                if (video) ++firstFormFrames;
            }
            if (openDml && !paletteChange(c.id)) {
                // Offsets from the "movi" FourCC to the data, as the writers
                // count them; the top bit marks a chunk that is no key frame.
                uint8_t e[8];
                put32(e, static_cast<uint32_t>(at + 8 - (movi + 8)));
                put32(e + 4, c.size | (key ? 0 : 0x80000000u));
                ix[c.stream].insert(ix[c.stream].end(), e, e + 8);
                ++ixFrames[c.stream];
                ixBytesOf[c.stream] += c.size;
            }
            ok = w.u32(c.id) && w.u32(c.size) && copyBytes(file, c.pos + 8, c.size, w, buf);
            if (c.size & 1u) ok = ok && w.bytes("", 1);
        }
        for (size_t s = 0; s < streams && ok; ++s) {
            const uint32_t n = form.ixEntries[s];
            if (n == 0) continue;
            uint8_t e[16];
            put64(e, w.pos());
            put32(e + 8, 32 + 8 * n);
            put32(e + 12, static_cast<uint32_t>(length(s, ixFrames[s], ixBytesOf[s])));
            superEntries[s].insert(superEntries[s].end(), e, e + 16);
            uint8_t h[32] = {};
            h[0] = 'i';
            h[1] = 'x';
            h[2] = static_cast<uint8_t>('0' + s / 10);
            h[3] = static_cast<uint8_t>('0' + s % 10);
            put32(h + 4, 24 + 8 * n);
            h[8] = 2;  // longs per entry
            h[11] = 1;  // an index of chunks
            put32(h + 12, n);
            put32(h + 16, ixChunkId[s]);
            put64(h + 20, movi + 8);
            ok = w.bytes(h, sizeof h) && w.bytes(ix[s].data(), ix[s].size());
        }
        if (k == 0) {
            ok = ok && w.fourcc("idx1") && w.u32(static_cast<uint32_t>(idx1.size())) &&
                 w.bytes(idx1.data(), idx1.size());
        }
        // The sizes above come from the plan: the bytes written must bear them out.
        if (ok && w.pos() - formStart != formSize[k]) ok = false;
    }
    ok = ok && w.patch32(4, static_cast<uint32_t>(formSize[0] - 8));
    // Main header: the index flag and the frame count (of the first form in
    // an OpenDML file, whose header counts them all); each stream a length
    // its data bears out; the super indexes those of the forms written.
    const ZVAviDescription desc = describe(d.handle);
    const uint32_t frames = plan.videoStream >= 0 && static_cast<size_t>(plan.videoStream) < perStream.size()
                                ? perStream[static_cast<size_t>(plan.videoStream)]
                                : 0;
    ok = ok && w.patch32(L.avihPos + 8 + 12, desc.mainHeader.flags | kAvifHasIndex);
    // A count one off what is there stays, as for the stream lengths below:
    // writers differ by one at the end.
    const uint32_t mainFrames = openDml ? firstFormFrames : frames;
    const uint32_t declared = desc.mainHeader.totalFrames;
    if (declared == 0 || declared + 1 < mainFrames || declared > mainFrames + 1) {
        ok = ok && w.patch32(L.avihPos + 8 + 16, mainFrames);
    }
    if (L.dmlhPos != 0) ok = ok && w.patch32(L.dmlhPos + 8, frames);
    for (size_t s = 0; s < streams; ++s) {
        const StreamList& sl = L.streams[s];
        if (sl.indxPos != 0) {
            if (openDml && !superEntries[s].empty()) {
                std::vector<uint8_t> indx(sl.indxSize, 0);
                indx[0] = 4;  // longs per entry
                put32(indx.data() + 4, static_cast<uint32_t>(superEntries[s].size() / 16));
                put32(indx.data() + 8, ixChunkId[s]);
                std::copy(superEntries[s].begin(), superEntries[s].end(), indx.begin() + 24);
                ok = ok && w.patch(sl.indxPos + 8, indx.data(), indx.size());
            } else {
                // It would name standard indexes that are not there.
                ok = ok && w.patch32(sl.indxPos, fourcc("JUNK"));
            }
        }
        if (!known[s]) continue;
        // A length the data bears out stays (muxers differ by one at the
        // end); one it does not, or none, becomes what is there.
        const uint64_t there = length(s, perStream[s], bytesPerStream[s]);
        if (headers[s].dwLength == 0 || headers[s].dwLength > there) {
            ok = ok && w.patch32(sl.strhPos + 8 + 32, static_cast<uint32_t>(there));
        }
    }
    ok = w.flush() && ok;
    if (int rc = output.commit(ok)) return rc;
    uint64_t dropped = 0;
    for (const Gap& g : scan.gaps) dropped += g.size;
    std::string cutShort;
    if (shortened != 0) cutShort = "; " + std::to_string(shortened) + " chunks cut to the chunk after them";
    const std::string inForms = forms.size() > 1 ? " in " + std::to_string(forms.size()) + " RIFF forms" : "";
    printf("%s: %zu chunks (%u video, %zu key frames%s), %llu bytes%s; dropped %llu damaged bytes%s%s\n",
           terminalText(out).c_str(),
           plan.chunks.size(), frames, keysWritten,
           !recovered ? "" : (guessed != 0 ? ", recovered, some guessed" : ", recovered from the chunks"),
           static_cast<unsigned long long>(total), inForms.c_str(), static_cast<unsigned long long>(dropped),
           keptCut ? "; the cut last chunk kept to the cut" : "", cutShort.c_str());
    return kExitOk;
}

}  // namespace

Command addRepairCommand(CLI::App& parent) {
    struct Options {
        std::string in, out;
        bool force = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("repair", "Write a copy with whole chunks, right sizes and fresh indexes (OpenDML kept)");
    app->add_option("in", o->in, "AVI file or http:// URL to repair")->required();
    app->add_option("out", o->out, "the repaired copy (never the input)")->required();
    app->add_flag("-f,--force", o->force, "replace OUT when it exists (a regular file only)");
    return {app, [o] { return repairCommand(o->in, o->out, o->force); }};
}

}  // namespace zvtool
