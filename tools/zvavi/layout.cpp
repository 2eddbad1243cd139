// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "layout.h"

#include "ZVfileStream.h"
#include "common.h"
#include "zvplatform.h"

namespace zvtool {

namespace {

// Walks an AVI file's RIFF structure with bounds checks and records where things lie, without
// decoding any media. readLayout goes first: it fills a Layout with forms, top-level chunks,
// stream lists and "movi" ranges. scanMovi, readIdx1 and readOdml then start from those positions.
// All of them fetch bytes by absolute position through a FileReader, so they share no read cursor.
// Declared sizes are clamped to what encloses them before use, and index offsets are turned into
// absolute chunk header positions that can be compared with the scanned chunks.
const uint32_t kRiff = 0x46464952;  // "RIFF"
const uint32_t kList = 0x5453494C;  // "LIST"

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isAlnum(uint8_t c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RIFF pads odd chunks to an even length without counting the pad byte in the size: 5 takes 6
// bytes, 6 stays 6. The sum is 64-bit, so a size of 0xFFFFFFFF cannot wrap to 0 and stall a walk.
uint64_t padded(uint32_t size) { return static_cast<uint64_t>(size) + (size & 1u); }

// A header that may start a chunk of "movi" data: a stream's data chunk,
// an OpenDML standard index, JUNK or a list.
bool plausibleMoviId(uint32_t id, uint32_t streams) {
    // These ids carry no stream number, so they pass whatever the stream count is.
    if (id == kList || id == fcc("JUNK") || id == fcc("idx1")) return true;
    // The lowest byte of the value is the first character in the file, so c0 to c3 are in reading
    // order.
    const uint8_t c0 = id & 0xFF, c1 = (id >> 8) & 0xFF, c2 = (id >> 16) & 0xFF, c3 = id >> 24;
    if (c0 == 'i' && c1 == 'x') return isDigit(c2) && isDigit(c3);
    if (!isDigit(c0) || !isDigit(c1) || !isAlnum(c2) || !isAlnum(c3)) return false;
    // The stream limit rejects digits that merely look like an id: with 2 streams "01wb" passes,
    // since 1 < 2, and "05dc" does not.
    return static_cast<uint32_t>((c0 - '0') * 10 + (c1 - '0')) < streams;
}

void readStreamList(FileReader& file, uint64_t pos, uint64_t end, StreamList* s) {
    uint8_t h[8];
    // The test pos < end must come first: the subtraction is unsigned and would wrap once padding
    // or a large size has carried pos past the end.
    while (pos < end && end - pos >= 8 && file.read(pos, 8, h)) {
        const uint32_t id = le32(h), size = le32(h + 4);
        const uint64_t data = pos + 8;
        // The part of the payload that lies inside the list. The 8 header bytes are known to fit,
        // so end - data cannot go below zero.
        const uint32_t avail = static_cast<uint32_t>(end - data < size ? end - data : size);
        uint8_t buf[256];
        if (id == fcc("strh") && avail >= 4) {
            s->strhPos = pos;
            file.u32(data, &s->fccType);
        } else if (id == fcc("strn") && avail > 0) {
            const uint32_t n = avail < sizeof buf ? avail : sizeof buf;
            if (file.read(data, n, buf)) {
                std::string name;
                // The name ends at the first NUL or after the bytes read, at most 256, so a string
                // without a terminator is still bounded.
                for (uint32_t i = 0; i < n && buf[i] != 0; ++i) name += static_cast<char>(buf[i]);
                s->name = name;
            }
        } else if (id == fcc("vprp") && avail >= 24) {
            // VideoFormatToken, VideoStandard, refresh rate, HTotal, VTotal,
            // then dwFrameAspectRatio: x in the high half, y in the low.
            uint32_t ratio = 0;
            if (file.u32(data + 20, &ratio)) {
                // A ratio of 0x00040003 gives 4 and 3, that is 4:3.
                s->aspectX = ratio >> 16;
                s->aspectY = ratio & 0xFFFF;
            }
        } else if (id == fcc("indx")) {
            s->superIndexPos = pos;
        }
        // The step uses the declared size, not avail; a chunk that overruns the list puts pos
        // beyond end and ends the loop.
        pos = data + padded(size);
    }
}

void readHeaderList(FileReader& file, uint64_t pos, uint64_t end, Layout* out) {
    uint8_t h[12];
    while (pos < end && end - pos >= 8 && file.read(pos, 8, h)) {
        const uint32_t id = le32(h), size = le32(h + 4);
        // The second read loads the list type behind the 8-byte header into h + 8, which the
        // "odml" test below also relies on.
        if (id == kList && size >= 4 && file.read(pos, 12, h) && le32(h + 8) == fcc("strl")) {
            StreamList s;
            const uint64_t listEnd = pos + 8 + size;
            // The walk starts past "LIST", size and type, 12 bytes in, and is held to the parent's
            // end even if the list declares more.
            readStreamList(file, pos + 12, listEnd < end ? listEnd : end, &s);
            // A list is pushed even when it held none of the known chunks, so an index into
            // streams stays the stream's number in file order.
            out->streams.push_back(s);
        } else if (id == fcc("avih")) {
            out->avihPos = pos;
        } else if (id == kList && size >= 4 && le32(h + 8) == fcc("odml")) {
            if (file.read(pos + 12, 4, h) && le32(h) == fcc("dmlh")) out->dmlhPos = pos + 12;
        }
        pos += 8 + padded(size);
    }
}

}  // namespace

uint32_t le32(const uint8_t* p) {
    // Shifting single bytes makes the result independent of host byte order and alignment. The
    // casts keep the top byte from being shifted into the sign bit of an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }
// The text must have at least four readable bytes; comparisons with le32 of file bytes then work
// directly.
uint32_t fcc(const char* t) { return le32(reinterpret_cast<const uint8_t*>(t)); }

int streamOfId(uint32_t id) {
    const uint8_t c0 = id & 0xFF, c1 = (id >> 8) & 0xFF;
    // Ids such as "ix00" or "JUNK" fail here, so callers can use a negative result to set aside
    // chunks that are not stream data.
    if (!isDigit(c0) || !isDigit(c1)) return -1;
    return (c0 - '0') * 10 + (c1 - '0');
}

std::string idText(uint32_t id) { return fourccText(id); }

FileReader::~FileReader() {
    if (stream_ != nullptr) stream_->Release();
}

bool FileReader::open(const std::string& path) {
    stream_ = new ZVfileStream();
    if (stream_ == nullptr) return false;
    ZVStatus st = STATUS_ERROR;
    if (isUrl(path)) {
        void* h = fetchOpen(path.c_str(), 32);
        if (h == nullptr) return false;
        st = stream_->OpenWithOps(h, 65536, 2, httpFileOps);
        // When the stream could not be opened over the handle, it is closed here.
        if (st != STATUS_OK && httpFileOps.close != nullptr) httpFileOps.close(h);
    } else {
        st = stream_->Open(path.c_str(), 65536, 2);
    }
    if (st != STATUS_OK) return false;
    sizeKnown_ = stream_->SeekToEnd() == STATUS_OK;
    // With an unknown size the maximum value lets room() pass practically any position, and the
    // stream's own Read then decides whether the bytes exist.
    size_ = sizeKnown_ ? stream_->GetPosition() : UINT64_MAX;
    return true;
}

bool FileReader::read(uint64_t pos, uint32_t count, uint8_t* out) {
    // An empty read succeeds at any position, even past the end, and leaves out untouched.
    if (count == 0) return true;
    // Comparing against the remaining room, instead of adding pos and count, avoids overflow for
    // wild positions taken from a damaged index.
    if (room(pos) < count) return false;
    stream_->Seek(pos);
    return stream_->Read(count, out) == STATUS_OK;
}

bool FileReader::u32(uint64_t pos, uint32_t* v) {
    uint8_t b[4];
    if (!read(pos, 4, b)) return false;
    *v = le32(b);
    return true;
}

bool readLayout(FileReader& file, Layout* out) {
    uint64_t pos = 0;
    uint8_t h[12];
    // Forms follow one another in large files. Anything other than another "RIFF" header ends the
    // walk without an error.
    while (file.read(pos, 12, h) && le32(h) == kRiff) {
        RiffForm form;
        form.pos = pos;
        form.size = le32(h + 4);
        form.type = le32(h + 8);
        // The type is checked on the first form alone; later ones are recorded with whatever type
        // they have.
        if (out->forms.empty() && form.type != fcc("AVI ")) return false;
        const uint64_t declaredEnd = pos + 8 + form.size;
        form.cut = declaredEnd > file.size();
        const uint64_t end = form.cut ? file.size() : declaredEnd;
        const uint32_t formIndex = static_cast<uint32_t>(out->forms.size());
        out->forms.push_back(form);
        uint64_t p = pos + 12;
        // A form of size 0 at position 0 has end 8 while p is 12, so p < end has to guard the
        // unsigned subtraction.
        while (p < end && end - p >= 8 && file.read(p, 8, h)) {
            TopChunk c;
            c.pos = p;
            c.id = le32(h);
            c.size = le32(h + 4);
            c.form = formIndex;
            const uint64_t chunkEnd = p + 8 + c.size;
            c.cut = chunkEnd > end;
            if (c.id == kList && c.size >= 4 && file.read(p, 12, h)) c.listType = le32(h + 8);
            if (c.listType == fcc("hdrl")) {
                readHeaderList(file, p + 12, c.cut ? end : chunkEnd, out);
                // The header list's end is clamped to the form like the walk itself.
                out->headerEnd = c.cut ? end : chunkEnd;
            } else if (c.listType == fcc("movi")) {
                out->movi.push_back({p, c.size, formIndex, c.cut ? end : chunkEnd});
            } else if (c.id == fcc("idx1") && !out->hasIdx1) {
                out->hasIdx1 = true;
                out->idx1Pos = p;
                out->idx1Size = c.size;
            }
            out->chunks.push_back(c);
            // A cut chunk reaches past the form's end, so no further header can follow it here.
            if (c.cut) break;
            p = chunkEnd + (c.size & 1u);
        }
        if (form.cut) break;
        pos = declaredEnd + (form.size & 1u);
    }
    return !out->forms.empty();
}

void scanMovi(FileReader& file, const Layout& layout, uint32_t streams, MoviScan* out) {
    uint8_t h[12];
    for (const MoviList& list : layout.movi) {
        uint64_t p = list.pos + 12;
        const uint64_t end = list.end;
        while (p < end && end - p >= 8 && file.read(p, 8, h)) {
            const uint32_t id = le32(h), size = le32(h + 4);
            if (!plausibleMoviId(id, streams)) {
                // Step byte by byte to the next header that may start a chunk.
                const uint64_t from = p;
                // The search window is capped, while the reads below may look past it up to the
                // list's end, so an id near the limit is still seen whole.
                const uint64_t limit = end - p > kResyncLimit ? p + kResyncLimit : end;
                bool found = false;
                // The 3 extra bytes let a full block test 4096 start positions, each needing 4
                // bytes.
                uint8_t block[4096 + 3];
                for (uint64_t q = p + 1; q < limit && limit - q >= 8 && !found;) {
                    const uint64_t left = end - q;
                    const uint32_t n = left < sizeof block ? static_cast<uint32_t>(left) : sizeof block;
                    if (!file.read(q, n, block)) break;
                    for (uint32_t i = 0; i + 4 <= n && q + i < limit; ++i) {
                        if (plausibleMoviId(le32(block + i), streams)) {
                            p = q + i;
                            found = true;
                            break;
                        }
                    }
                    // Blocks overlap by 3 bytes so that an id across a boundary is not missed:
                    // 4099 bytes read advance q by 4096.
                    if (!found) q += n - 3;
                }
                // A failed search gives up the rest of the list, so the gap runs to its end,
                // beyond the bytes searched.
                if (!found) p = end;
                out->gaps.push_back({from, p - from});
                continue;
            }
            if (id == kList) {
                // A "rec " list groups chunks: walk into it.
                if (size >= 4 && file.read(p, 12, h) && le32(h + 8) == fcc("rec ")) {
                    // Skipping just the list header makes the grouped chunks appear as ordinary
                    // ones in the same walk.
                    p += 12;
                    continue;
                }
            }
            MoviChunk c;
            c.pos = p;
            c.id = id;
            c.size = size;
            // The size is compared with the bytes left after the header, so an exact fit counts as
            // whole.
            c.whole = end - (p + 8) >= size;
            out->chunks.push_back(c);
            if (!c.whole) break;
            p += 8 + padded(size);
        }
    }
}

bool readIdx1(FileReader& file, const Layout& layout, Idx1* out) {
    if (!layout.hasIdx1) return false;
    const uint64_t data = layout.idx1Pos + 8;
    out->declared = layout.idx1Size / 16;
    uint64_t avail = file.room(data);
    if (avail > layout.idx1Size) avail = layout.idx1Size;
    const uint64_t count = avail / 16;
    out->entries.reserve(count);
    // The position of the "movi" FourCC, 8 bytes into the list. For a list at 500 it is 508, and a
    // stored offset of 4 leads to 512, the first chunk header.
    const uint64_t moviBase = layout.movi.empty() ? 0 : layout.movi[0].pos + 8;
    std::vector<uint8_t> block(16 * 4096);
    for (uint64_t i = 0; i < count;) {
        const uint32_t n = static_cast<uint32_t>(count - i < 4096 ? count - i : 4096);
        if (!file.read(data + i * 16, n * 16, block.data())) break;
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t* e = block.data() + 16 * k;
            // The offset is kept twice: pos may be rebased below, while stored keeps the index's
            // own value.
            out->entries.push_back({le32(e), le32(e + 4), le32(e + 8), le32(e + 12), le32(e + 8)});
        }
        i += n;
    }
    // Offsets count from the first list's "movi" FourCC (most muxers) or
    // from the file start (GStreamer's avimux): the first entry whose id
    // lies at one of the two places tells.
    out->relative = true;
    for (const IndexEntry& e : out->entries) {
        uint32_t id = 0;
        if (file.u32(moviBase + e.pos, &id) && id == e.id) break;
        if (file.u32(e.pos, &id) && id == e.id) {
            out->relative = false;
            break;
        }
    }
    if (out->relative) {
        for (IndexEntry& e : out->entries) e.pos += moviBase;
    }
    return true;
}

void readOdml(FileReader& file, const Layout& layout, OdmlIndex* out) {
    uint8_t h[32];
    for (const StreamList& s : layout.streams) {
        // Position 0 holds the file's RIFF header, so 0 can stand for a missing super index.
        if (s.superIndexPos == 0 || !file.read(s.superIndexPos, 32, h)) continue;
        const uint32_t size = le32(h + 4);
        const uint8_t type = h[11];
        uint32_t inUse = le32(h + 12);
        // Super index entries are 4 longs, 16 bytes each.
        if (type != 0 || le16(h + 8) != 4 || size < 24) continue;  // an index of indexes
        // The 24 bytes are the index fields after the chunk header. A size of 56 has room for (56
        // - 24) / 16 = 2 entries, whatever the count field claims.
        if (inUse > (size - 24) / 16) inUse = (size - 24) / 16;
        for (uint32_t i = 0; i < inUse; ++i) {
            uint8_t e[16];
            if (!file.read(s.superIndexPos + 32 + 16ull * i, 16, e)) break;
            const uint64_t ix = le64(e);
            ++out->standardIndexes;
            uint8_t x[32];
            // A standard index has type 1 and 2 longs per entry: a 32-bit offset and a 32-bit
            // size.
            if (!file.read(ix, 32, x) || x[0] != 'i' || x[1] != 'x' || x[11] != 1 || le16(x + 8) != 2) {
                ++out->badStandardIndexes;
                continue;
            }
            const uint32_t xsize = le32(x + 4);
            uint32_t n = le32(x + 12);
            const uint32_t id = le32(x + 16);
            const uint64_t base = le64(x + 20);
            if (xsize < 24) continue;
            // The same clamp with 8-byte entries also bounds the buffer by the declared chunk
            // size.
            if (n > (xsize - 24) / 8) n = (xsize - 24) / 8;
            std::vector<uint8_t> block(8ull * n);
            if (!file.read(ix + 32, static_cast<uint32_t>(block.size()), block.data())) {
                ++out->badStandardIndexes;
                continue;
            }
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t off = le32(block.data() + 8 * k), sz = le32(block.data() + 8 * k + 4);
                // Going back to the header would wrap below zero for such an entry, so it is
                // dropped.
                if (base + off < 8) continue;
                // Offsets point at the data, past the 8-byte header; the top
                // bit of the size marks a frame that is not a key frame.
                out->entries.push_back({id, (sz & 0x80000000u) ? 0u : kIndexKeyFrame, base + off - 8, sz & 0x7FFFFFFFu, 0});
            }
        }
    }
}

}  // namespace zvtool
