// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers

#include "avi_builder.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace zvtest {

// ---- byte writers ----

void putU8(Bytes& b, uint8_t v) { b.push_back(v); }

// Least significant byte first, the byte order RIFF uses, whatever the host's own order: 0x1234
// becomes 34 12.
void putU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putU64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Null gives four zero bytes and a short code is filled up with zeros, not spaces, so a code that
// ends in a space, such as "AVI ", has to be passed with it. Characters after the fourth are
// ignored.
void putFourcc(Bytes& b, const char* four) {
    size_t n = four != nullptr ? strnlen(four, 4) : 0;
    for (size_t i = 0; i < 4; ++i) b.push_back(i < n ? static_cast<uint8_t>(four[i]) : 0);
}

void putBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes u16le(uint16_t v) {
    Bytes b;
    putU16(b, v);
    return b;
}

Bytes u32le(uint32_t v) {
    Bytes b;
    putU32(b, v);
    return b;
}

Bytes u64le(uint64_t v) {
    Bytes b;
    putU64(b, v);
    return b;
}

Bytes fourccBytes(const char* four) {
    Bytes b;
    putFourcc(b, four);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) putBytes(b, p);
    return b;
}

Bytes cat(const std::vector<Bytes>& parts) {
    Bytes b;
    for (const Bytes& p : parts) putBytes(b, p);
    return b;
}

// Byte i is seed + i modulo 256, so the data repeats after 256 bytes: seed 250 and n 8 give 250 to
// 255, then 0 and 1. Different seeds make chunks of equal size distinguishable.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i);
    return b;
}

// ---- readers ----

uint16_t getU16(const Bytes& b, size_t pos) {
    // at() throws when the position lies beyond the data, so a wrong position in a test ends in an
    // exception instead of a stray read.
    return static_cast<uint16_t>(b.at(pos) | (b.at(pos + 1) << 8));
}

uint32_t getU32(const Bytes& b, size_t pos) {
    uint32_t v = 0;
    // Starts at the highest byte and shifts it up as the lower ones follow: 78 56 34 12 gives
    // 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(pos + static_cast<size_t>(i));
    return v;
}

uint64_t getU64(const Bytes& b, size_t pos) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b.at(pos + static_cast<size_t>(i));
    return v;
}

std::string fourccAt(const Bytes& b, size_t pos) {
    std::string s;
    for (size_t i = 0; i < 4; ++i) s.push_back(static_cast<char>(b.at(pos + i)));
    return s;
}

// The first character lands in the lowest byte, as when the four bytes are read from a file as a
// little-endian number: "RIFF" is 0x46464952.
uint32_t fourccValue(const char* four) { return getU32(fourccBytes(four), 0); }

// ---- RIFF framing ----

Bytes chunk(const char* id, const Bytes& payload) {
    Bytes b = chunkWithSize(id, static_cast<uint32_t>(payload.size()), payload);
    // The pad byte keeps the next chunk on an even offset and is not counted in the size field: 5
    // bytes of payload declare 5 and take 14 bytes with the header.
    if (payload.size() % 2 != 0) putU8(b, 0);
    return b;
}

// Writes the size as given, even if it disagrees with the payload, and adds no pad byte. That lets
// a test declare a chunk longer or shorter than it is; a caller that needs even alignment uses
// chunk().
Bytes chunkWithSize(const char* id, uint32_t declaredSize, const Bytes& payload) {
    Bytes b;
    b.reserve(8 + payload.size());
    putFourcc(b, id);
    putU32(b, declaredSize);
    putBytes(b, payload);
    return b;
}

namespace {

// The type code is part of the body, so the computed size is 4 plus the children: one child of 12
// bytes gives 16. A null declaredSize asks for that true size; a pointer is used so that 0 can
// also be declared. The children are joined as they are, so each must bring its own pad byte.
Bytes framed(const char* tag, const char* type, const uint32_t* declaredSize,
             const std::vector<Bytes>& children) {
    Bytes body = fourccBytes(type);
    for (const Bytes& c : children) putBytes(body, c);
    return chunkWithSize(tag, declaredSize != nullptr ? *declaredSize : static_cast<uint32_t>(body.size()),
                         body);
}

}  // namespace

Bytes list(const char* type, std::initializer_list<Bytes> children) {
    return framed("LIST", type, nullptr, std::vector<Bytes>(children));
}

Bytes list(const char* type, const std::vector<Bytes>& children) {
    return framed("LIST", type, nullptr, children);
}

Bytes listWithSize(const char* type, uint32_t declaredSize, const std::vector<Bytes>& children) {
    return framed("LIST", type, &declaredSize, children);
}

Bytes riff(const char* form, std::initializer_list<Bytes> children) {
    return framed("RIFF", form, nullptr, std::vector<Bytes>(children));
}

Bytes riff(const char* form, const std::vector<Bytes>& children) {
    return framed("RIFF", form, nullptr, children);
}

Bytes riffWithSize(const char* form, uint32_t declaredSize, const std::vector<Bytes>& children) {
    return framed("RIFF", form, &declaredSize, children);
}

Bytes junk(size_t n) { return chunk("JUNK", Bytes(n, 0)); }

// ---- header records ----

Bytes avihPayload(const MainHeader& h) {
    Bytes b;
    // The list is in the order of the fields in the file; moving a name here moves the field in
    // every header built.
    for (uint32_t v : {h.microSecPerFrame, h.maxBytesPerSec, h.paddingGranularity, h.flags, h.totalFrames,
                       h.initialFrames, h.streams, h.suggestedBufferSize, h.width, h.height}) {
        putU32(b, v);
    }
    for (uint32_t v : h.reserved) putU32(b, v);
    return b;
}

Bytes avih(const MainHeader& h) { return chunk("avih", avihPayload(h)); }

StreamHeader videoHeader(uint32_t frames, uint32_t rate, uint32_t scale) {
    StreamHeader h;
    h.length = frames;
    h.rate = rate;
    h.scale = scale;
    return h;
}

// Rate divided by scale gives blocks per second: 176400 bytes per second with blocks of 4 bytes is
// 44100. The length is in the same unit, so callers pass blocks, not bytes or chunks.
StreamHeader audioHeader(uint32_t lengthBlocks, uint32_t bytesPerSec, uint32_t blockAlign) {
    StreamHeader h;
    h.fccType = "auds";
    // The explicit length keeps the three zero bytes; from the literal alone the string would end
    // after the first byte.
    h.fccHandler = std::string("\x01\0\0\0", 4);
    h.scale = blockAlign;
    h.rate = bytesPerSec;
    h.length = lengthBlocks;
    h.sampleSize = blockAlign;
    h.rcRight = 0;
    h.rcBottom = 0;
    return h;
}

namespace {

// A FourCC given as a std::string may hold zero bytes.
void putCode(Bytes& b, const std::string& four) {
    // Goes by the string's size, so bytes after a zero are kept, where putFourcc stops at the
    // first zero.
    for (size_t i = 0; i < 4; ++i) b.push_back(i < four.size() ? static_cast<uint8_t>(four[i]) : 0);
}

}  // namespace

Bytes strhPayload(const StreamHeader& h, size_t truncateTo) {
    Bytes b;
    putCode(b, h.fccType);
    putCode(b, h.fccHandler);
    putU32(b, h.flags);
    putU16(b, h.priority);
    putU16(b, h.language);
    for (uint32_t v : {h.initialFrames, h.scale, h.rate, h.start, h.length, h.suggestedBufferSize, h.quality,
                       h.sampleSize}) {
        putU32(b, v);
    }
    for (int16_t v : {h.rcLeft, h.rcTop, h.rcRight, h.rcBottom}) putU16(b, static_cast<uint16_t>(v));
    // The full record is 56 bytes. A smaller truncateTo cuts it, and since strh() frames the
    // result with chunk(), the declared size shrinks with it; a larger value changes nothing.
    if (truncateTo < b.size()) b.resize(truncateTo);
    return b;
}

Bytes strh(const StreamHeader& h, size_t truncateTo) { return chunk("strh", strhPayload(h, truncateTo)); }

Bytes strfVideoPayload(const VideoFormat& f) {
    Bytes b;
    // A size of 0 normally means "work it out": 40 for the fixed fields plus the extra bytes, so 4
    // extra bytes give 44. With sizeGiven set, even 0 is written as it stands, for headers that
    // misstate their size.
    uint32_t size = f.sizeGiven || f.size != 0 ? f.size : static_cast<uint32_t>(40 + f.extra.size());
    putU32(b, size);
    putU32(b, static_cast<uint32_t>(f.width));
    // The cast keeps the bit pattern, so a negative height, which marks a top-down picture, is
    // stored in two's complement.
    putU32(b, static_cast<uint32_t>(f.height));
    putU16(b, f.planes);
    putU16(b, f.bitCount);
    putCode(b, f.compression);
    putU32(b, f.sizeImage);
    putU32(b, static_cast<uint32_t>(f.xPelsPerMeter));
    putU32(b, static_cast<uint32_t>(f.yPelsPerMeter));
    putU32(b, f.clrUsed);
    putU32(b, f.clrImportant);
    putBytes(b, f.extra);
    return b;
}

Bytes strfVideo(const VideoFormat& f) { return chunk("strf", strfVideoPayload(f)); }

Bytes strfAudioPayload(const AudioFormat& f) {
    Bytes b;
    putU16(b, f.formatTag);
    putU16(b, f.channels);
    putU32(b, f.samplesPerSec);
    putU32(b, f.avgBytesPerSec);
    putU16(b, f.blockAlign);
    putU16(b, f.bitsPerSample);
    // Without cbSize the record is the plain 16 bytes, and f.extra is left out too. With it, a
    // negative cbSize stands for the real length of extra, while any other value is written even
    // if it disagrees with the bytes that follow.
    if (f.withCbSize) {
        putU16(b, f.cbSize >= 0 ? static_cast<uint16_t>(f.cbSize) : static_cast<uint16_t>(f.extra.size()));
        putBytes(b, f.extra);
    }
    return b;
}

Bytes strfAudio(const AudioFormat& f) { return chunk("strf", strfAudioPayload(f)); }

Bytes strl(const Bytes& strhChunk, const Bytes& strfChunk, std::initializer_list<Bytes> extra) {
    return strl(strhChunk, strfChunk, std::vector<Bytes>(extra));
}

Bytes strl(const Bytes& strhChunk, const Bytes& strfChunk, const std::vector<Bytes>& extra) {
    // The stream header comes first and the format second, with extra chunks behind them; isAudio
    // relies on the header being the first child when it looks into a raw list.
    std::vector<Bytes> children{strhChunk, strfChunk};
    children.insert(children.end(), extra.begin(), extra.end());
    return list("strl", children);
}

// ---- indexes ----

Bytes idx1Payload(const std::vector<Idx1Entry>& entries) {
    Bytes b;
    // Each entry takes 16 bytes. Offsets are written as given: whether they count from the file
    // start or from the movi list is settled by the caller.
    for (const Idx1Entry& e : entries) {
        putFourcc(b, e.id.c_str());
        putU32(b, e.flags);
        putU32(b, e.offset);
        putU32(b, e.size);
    }
    return b;
}

Bytes idx1(const std::vector<Idx1Entry>& entries) { return chunk("idx1", idx1Payload(entries)); }

namespace {

// The 24 bytes common to every OpenDML index after the chunk header, up to
// and including dwChunkId.
void putIndexHeader(Bytes& b, uint16_t longs, uint8_t subType, uint8_t type, uint32_t entries,
                    const char* dataChunkId, const IndexOverrides& o) {
    // A negative override keeps the value the caller passed, and zero or more replaces it, so a
    // test can make a header that contradicts its entries. After these 12 bytes each caller adds
    // 12 more, which puts the first entry 24 bytes into the payload.
    putU16(b, o.longsPerEntry >= 0 ? static_cast<uint16_t>(o.longsPerEntry) : longs);
    putU8(b, o.indexSubType >= 0 ? static_cast<uint8_t>(o.indexSubType) : subType);
    putU8(b, o.indexType >= 0 ? static_cast<uint8_t>(o.indexType) : type);
    putU32(b, o.entriesInUse >= 0 ? static_cast<uint32_t>(o.entriesInUse) : entries);
    putFourcc(b, dataChunkId);
}

// The top bit marks a chunk that is not a key frame; a clear bit means key frame. A size of 100
// becomes 0x80000064 for a delta frame, so real sizes have to stay below 2^31.
uint32_t sizeWithFlag(uint32_t size, bool keyFrame) { return keyFrame ? size : (size | 0x80000000u); }

}  // namespace

Bytes indxSuper(const char* dataChunkId, const std::vector<SuperEntry>& entries, const IndexOverrides& o,
                size_t slots) {
    Bytes b;
    // Four 32-bit words per entry: the 64-bit offset takes two, size and duration one each. Type 0
    // is an index of indexes, whose offsets are absolute file positions.
    putIndexHeader(b, 4, 0, 0, static_cast<uint32_t>(entries.size()), dataChunkId, o);
    for (int i = 0; i < 3; ++i) putU32(b, 0);
    for (const SuperEntry& e : entries) {
        putU64(b, e.offset);
        putU32(b, e.size);
        putU32(b, e.duration);
    }
    // Spare slots are zeroed and not counted in the header's entry count, as a recorder leaves
    // room to fill in later. Two entries in 4 slots give 24 + 4 * 16 = 88 bytes; fewer slots than
    // entries add nothing.
    for (size_t i = entries.size(); i < slots; ++i) putBytes(b, Bytes(16, 0));
    return chunk("indx", b);
}

Bytes ixStandard(const char* ixId, const char* dataChunkId, uint64_t baseOffset,
                 const std::vector<StdEntry>& entries, const IndexOverrides& o) {
    Bytes b;
    // Two words per entry, type 1 for an index of chunks. The entry offsets are relative to
    // baseOffset, and the caller has to subtract it beforehand, because nothing is adjusted here.
    putIndexHeader(b, 2, 0, 1, static_cast<uint32_t>(entries.size()), dataChunkId, o);
    putU64(b, baseOffset);
    putU32(b, 0);
    for (const StdEntry& e : entries) {
        putU32(b, e.offset);
        putU32(b, sizeWithFlag(e.size, e.keyFrame));
    }
    return chunk(ixId, b);
}

Bytes ixField(const char* chunkId, const char* dataChunkId, uint64_t baseOffset,
              const std::vector<FieldEntry>& entries, const IndexOverrides& o) {
    Bytes b;
    // Three words per entry and sub-type 1: the third word is the offset of the second field,
    // counted from the same base as the first.
    putIndexHeader(b, 3, 1, 1, static_cast<uint32_t>(entries.size()), dataChunkId, o);
    putU64(b, baseOffset);
    putU32(b, 0);
    for (const FieldEntry& e : entries) {
        putU32(b, e.offset);
        putU32(b, sizeWithFlag(e.size, e.keyFrame));
        putU32(b, e.offsetField2);
    }
    return chunk(chunkId, b);
}

// ---- whole files ----

namespace {

// Writes framing in place, so every position is known as it is written.
struct Writer {
    Bytes b;

    uint64_t pos() const { return b.size(); }

    // Returns the position of the size field, for end().
    size_t begin(const char* tag, const char* type) {
        putFourcc(b, tag);
        size_t sizePos = b.size();
        // A placeholder until end() knows the length.
        putU32(b, 0);
        putFourcc(b, type);
        return sizePos;
    }

    void end(size_t sizePos) {
        // Counts everything after the size field, type code included: with the field at 4 and 112
        // bytes written, the size is 104. Call it before adding anything that belongs behind the
        // list, or the list takes that in as well.
        uint32_t size = static_cast<uint32_t>(b.size() - sizePos - 4);
        for (int i = 0; i < 4; ++i) b[sizePos + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    }

    void add(const Bytes& more) { putBytes(b, more); }
};

// Takes the stream number from the two leading digits: "01wb" is 1. Ids without them, such as
// "JUNK" or "ix01", give -1, which matches no stream index.
int streamOf(const std::string& id) {
    if (id.size() < 2 || id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
    return (id[0] - '0') * 10 + (id[1] - '0');
}

std::string twoDigits(size_t n) {
    // Only the last two digits are kept, so 100 would give "00" again.
    char s[3] = {static_cast<char>('0' + (n / 10) % 10), static_cast<char>('0' + n % 10), 0};
    return s;
}

bool isAudio(const StreamRecipe& s) {
    // A raw stream is taken to be a whole "strl" list with "strh" as its first child: 8 + 4 bytes
    // of list header and 8 of chunk header put fccType at 20. In a bare strh chunk it is at 8.
    // Data too short to hold the type counts as not audio.
    const Bytes& h = s.raw.empty() ? s.strhChunk : s.raw;
    size_t at = s.raw.empty() ? 8 : 20;  // fccType after the strl and strh headers
    return h.size() >= at + 4 && fourccAt(h, at) == "auds";
}

// The chunk id the indexes of stream s name: its first indexed chunk's id.
std::string dataIdOf(const AviRecipe& recipe, size_t s) {
    auto scan = [&](const std::vector<MoviChunk>& chunks) -> std::string {
        for (const MoviChunk& c : chunks)
            if (c.indexed && streamOf(c.id) == static_cast<int>(s)) return c.id;
        return "";
    };
    std::string id = scan(recipe.chunks);
    for (size_t i = 0; id.empty() && i < recipe.avixChunks.size(); ++i) id = scan(recipe.avixChunks[i]);
    // A stream without indexed chunks still gets a super index in an OpenDML file, and that needs
    // an id, so one is made from the stream number and kind, for example "01wb".
    if (id.empty()) id = twoDigits(s) + (isAudio(recipe.streams[s]) ? "wb" : "dc");
    return id;
}

// Carries one standard index from the movi list where it was written to the super index entry that
// points to it. The position is absolute, the size includes the 8-byte chunk header, and the
// duration is the number of chunks indexed, for audio as well.
struct IxPlacement {
    size_t stream;
    uint64_t headerPos;
    uint32_t totalSize;
    uint32_t duration;
};

// One movi list: its chunks (in "rec " groups when asked), then for OpenDML
// one standard index per stream that has chunks in it.
void writeMovi(Writer& w, const AviRecipe& recipe, const std::vector<MoviChunk>& chunks, AviLayout& out,
               std::vector<IxPlacement>& ix) {
    size_t sizePos = w.begin("LIST", "movi");
    // The "movi" code has just been written, so it starts 4 bytes back; the standard indexes below
    // use this position as their base.
    uint64_t moviTypePos = w.pos() - 4;
    out.moviDataPositions.push_back(w.pos());
    std::vector<uint64_t> headers;
    size_t recPos = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        // With recEvery 3 and 7 chunks the groups are 0 to 2, 3 to 5 and 6 alone. The test for the
        // last chunk further down closes that short group; without it, its size would stay 0.
        if (recipe.recEvery != 0 && i % recipe.recEvery == 0) recPos = w.begin("LIST", "rec ");
        headers.push_back(w.pos());
        w.add(chunk(chunks[i].id.c_str(), chunks[i].payload));
        if (recipe.recEvery != 0 && (i % recipe.recEvery == recipe.recEvery - 1 || i + 1 == chunks.size())) w.end(recPos);
    }
    // Appended, not assigned: the positions run on through the AVIX lists, with those of
    // recipe.chunks first.
    out.chunkHeaderPos.insert(out.chunkHeaderPos.end(), headers.begin(), headers.end());
    if (recipe.openDml) {
        for (size_t s = 0; s < recipe.streams.size(); ++s) {
            std::vector<StdEntry> entries;
            for (size_t i = 0; i < chunks.size(); ++i) {
                // A chunk marked as not indexed is in the file but in no index, so a reader can
                // find it only by walking the list.
                if (!chunks[i].indexed || streamOf(chunks[i].id) != static_cast<int>(s)) continue;
                // ffmpeg's base is the "movi" type code; entries point at the data.
                entries.push_back({static_cast<uint32_t>(headers[i] + 8 - moviTypePos),
                                   static_cast<uint32_t>(chunks[i].payload.size()),
                                   (chunks[i].idx1Flags & kIdx1KeyFrame) != 0});
            }
            if (entries.empty()) continue;
            // Written before the list is closed, so the index chunks lie inside the movi list and
            // count in its size.
            Bytes c = ixStandard(("ix" + twoDigits(s)).c_str(), dataIdOf(recipe, s).c_str(), moviTypePos, entries);
            ix.push_back({s, w.pos(), static_cast<uint32_t>(c.size()), static_cast<uint32_t>(entries.size())});
            out.ixHeaderPos.push_back(w.pos());
            w.add(c);
        }
    }
    w.end(sizePos);
    out.moviListSizes.push_back(getU32(w.b, sizePos));
}

// Counts the movi lists that will get a standard index for stream s. The test has to match the one
// in writeMovi: if the two differ, the first pass may reserve the wrong room and all positions
// after the super index shift in the second.
size_t countIx(const AviRecipe& recipe, size_t s) {
    auto has = [&](const std::vector<MoviChunk>& chunks) {
        for (const MoviChunk& c : chunks)
            if (c.indexed && streamOf(c.id) == static_cast<int>(s)) return true;
        return false;
    };
    size_t n = has(recipe.chunks) ? 1 : 0;
    for (const auto& form : recipe.avixChunks) n += has(form) ? 1 : 0;
    return n;
}

// Writes the whole file once. The super indexes sit in the header but point at index chunks
// further on, so they are filled from `known`, the placements an earlier pass collected in `ix`.
// This works only if both passes produce the same number of bytes.
AviLayout render(const AviRecipe& recipe, const std::vector<IxPlacement>& known, std::vector<IxPlacement>& ix) {
    AviLayout out;
    Writer w;
    size_t riffPos = w.begin("RIFF", "AVI ");
    size_t hdrlPos = w.begin("LIST", "hdrl");
    out.avihDataPos = w.pos() + 8;
    w.add(avih(recipe.mainHeader));
    for (size_t s = 0; s < recipe.streams.size(); ++s) {
        const StreamRecipe& st = recipe.streams[s];
        if (!st.raw.empty()) {
            // A raw stream's fields are not located, but the zeros keep these vectors indexed by
            // stream number.
            out.strhDataPos.push_back(0);
            out.strfDataPos.push_back(0);
            if (recipe.openDml) out.indxHeaderPos.push_back(0);
            w.add(st.raw);
            continue;
        }
        size_t strlPos = w.begin("LIST", "strl");
        out.strhDataPos.push_back(w.pos() + 8);
        w.add(st.strhChunk);
        out.strfDataPos.push_back(w.pos() + 8);
        w.add(st.strfChunk);
        if (recipe.openDml) {
            std::vector<SuperEntry> entries;
            // Placements were collected list by list, so the entries of one stream come out in
            // file order.
            for (const IxPlacement& p : known)
                if (p.stream == s) entries.push_back({p.headerPos, p.totalSize, p.duration});
            // The first pass has no positions yet: reserve the same room.
            if (known.empty()) entries.resize(countIx(recipe, s), SuperEntry{0, 0, 0});
            out.indxHeaderPos.push_back(w.pos());
            w.add(indxSuper(dataIdOf(recipe, s).c_str(), entries, {}, recipe.superIndexSlots));
        }
        for (const Bytes& e : st.extra) w.add(e);
        w.end(strlPos);
    }
    if (recipe.openDml) {
        Bytes dmlh;
        // dmlh holds the frame count of the whole file: the first video stream's chunks.
        int video = -1;
        for (size_t s = 0; s < recipe.streams.size() && video < 0; ++s)
            if (!isAudio(recipe.streams[s])) video = static_cast<int>(s);
        uint32_t frames = 0;
        auto countVideo = [&](const std::vector<MoviChunk>& chunks) {
            // Counts every chunk with the video stream's number, indexed or not, so a palette
            // chunk counts as a frame too. With no video stream the count stays 0.
            for (const MoviChunk& c : chunks)
                if (video >= 0 && streamOf(c.id) == video) ++frames;
        };
        countVideo(recipe.chunks);
        for (const auto& form : recipe.avixChunks) countVideo(form);
        putU32(dmlh, frames);
        // Zeros fill the payload up to 248 bytes after the 4-byte count.
        putBytes(dmlh, Bytes(244, 0));
        w.add(list("odml", {chunk("dmlh", dmlh)}));
    }
    for (const Bytes& e : recipe.hdrlExtra) w.add(e);
    w.end(hdrlPos);
    // Zero means no JUNK chunk at all, not an empty one.
    if (recipe.junkAfterHdrl != 0) w.add(junk(recipe.junkAfterHdrl));
    for (const Bytes& e : recipe.beforeMovi) w.add(e);

    writeMovi(w, recipe, recipe.chunks, out, ix);
    out.moviDataPos = out.moviDataPositions[0];
    out.moviListSize = out.moviListSizes[0];

    if (recipe.idx1 != Idx1Mode::None) {
        std::vector<Idx1Entry> entries;
        // Relative offsets count from the "movi" code, so the first chunk has offset 4, or 16 when
        // a "rec " list header of 12 bytes comes before it. In the other mode the base is 0 and
        // the offsets are file positions.
        uint64_t base = recipe.idx1 == Idx1Mode::Relative ? out.moviDataPos - 4 : 0;
        // Only the first movi list is covered. Index i fits chunkHeaderPos because the AVIX lists,
        // which append to it, are written later.
        for (size_t i = 0; i < recipe.chunks.size(); ++i) {
            const MoviChunk& c = recipe.chunks[i];
            if (!c.indexed) continue;
            entries.push_back({c.id, c.idx1Flags, static_cast<uint32_t>(out.chunkHeaderPos[i] - base),
                               static_cast<uint32_t>(c.payload.size())});
        }
        Bytes c = idx1(entries);
        out.idx1DataPos = w.pos() + 8;
        // Entries of 16 bytes need no pad byte, so the chunk less its header is exactly the
        // payload.
        out.idx1Size = static_cast<uint32_t>(c.size() - 8);
        w.add(c);
    }
    // Trailer chunks still belong to the first RIFF form, whose size is set only after them.
    for (const Bytes& e : recipe.trailer) w.add(e);
    w.end(riffPos);

    // The AVIX forms stand beside the first RIFF form, not inside it, so that one has to be closed
    // already.
    for (const auto& form : recipe.avixChunks) {
        size_t formPos = w.begin("RIFF", "AVIX");
        writeMovi(w, recipe, form, out, ix);
        w.end(formPos);
    }
    out.bytes = std::move(w.b);
    return out;
}

}  // namespace

AviLayout build(const AviRecipe& recipe) {
    std::vector<IxPlacement> ix;
    // The first pass writes zeroed super index entries and learns where the standard indexes land.
    // Without OpenDML nothing points forward, and its result is final.
    AviLayout first = render(recipe, {}, ix);
    if (!recipe.openDml) return first;
    std::vector<IxPlacement> again;
    // The same layout with the real entries filled in; the placements collected this time repeat
    // those of the first pass and are dropped.
    return render(recipe, ix, again);
}

namespace {

StreamRecipe videoStreamRecipe(uint32_t frames, uint32_t frameBytes) {
    StreamHeader h = videoHeader(frames);
    h.suggestedBufferSize = frameBytes;
    return {strh(h), strfVideo(VideoFormat{}), {}};
}

StreamRecipe audioStreamRecipe(uint32_t chunks, uint32_t audioBytes) {
    AudioFormat f;
    // The length is in blocks, rounded down: 4 chunks of 30 bytes with a block size of 4 give 120
    // / 4 = 30.
    StreamHeader h = audioHeader(chunks * audioBytes / f.blockAlign, f.avgBytesPerSec, f.blockAlign);
    h.suggestedBufferSize = audioBytes;
    return {strh(h), strfAudio(f), {}};
}

std::vector<MoviChunk> frames(int first, int count, int keyEvery, uint32_t frameBytes, uint32_t audioBytes,
                              bool withAudio) {
    std::vector<MoviChunk> chunks;
    for (int n = first; n < first + count; ++n) {
        // Goes by the frame's number in the whole file, so the key frame spacing runs on across
        // RIFF forms: from frame 10 with keyEvery 4, the first key frame is 12. Zero or less gives
        // no key frames.
        bool key = keyEvery > 0 && n % keyEvery == 0;
        // The frame number seeds the data, so neighbouring frames differ; the seed wraps, and
        // frame 256 looks like frame 0. With audio, frame n of a list that starts at 0 is chunk 2n
        // and its audio is chunk 2n + 1.
        chunks.push_back({"00dc", pattern(frameBytes, static_cast<uint8_t>(n)), key ? kIdx1KeyFrame : 0, true});
        if (withAudio)
            chunks.push_back({"01wb", pattern(audioBytes, static_cast<uint8_t>(0x80 + n)), kIdx1KeyFrame, true});
    }
    return chunks;
}

}  // namespace

AviRecipe videoOnly(int frameCount, int keyEvery, uint32_t frameBytes) {
    AviRecipe recipe;
    recipe.mainHeader.totalFrames = static_cast<uint32_t>(frameCount);
    recipe.mainHeader.streams = 1;
    recipe.mainHeader.suggestedBufferSize = frameBytes;
    recipe.streams.push_back(videoStreamRecipe(static_cast<uint32_t>(frameCount), frameBytes));
    recipe.chunks = frames(0, frameCount, keyEvery, frameBytes, 0, false);
    return recipe;
}

AviRecipe videoAudio(int frameCount, int keyEvery, uint32_t frameBytes, uint32_t audioBytes) {
    AviRecipe recipe = videoOnly(frameCount, keyEvery, frameBytes);
    recipe.mainHeader.streams = 2;
    recipe.streams.push_back(audioStreamRecipe(static_cast<uint32_t>(frameCount), audioBytes));
    // Replaces the video-only chunks with an interleaved list; the main header keeps its frame
    // count, since the audio adds no frames.
    recipe.chunks = frames(0, frameCount, keyEvery, frameBytes, audioBytes, true);
    return recipe;
}

AviRecipe openDmlFile(int framesPerRiff, int riffs, int keyEvery, uint32_t frameBytes, uint32_t audioBytes) {
    int total = framesPerRiff * riffs;
    AviRecipe recipe = videoAudio(framesPerRiff, keyEvery, frameBytes, audioBytes);
    // The stream headers are rebuilt with the length of the whole file, while the main header
    // still counts the frames of the first RIFF form only; the full count is in "dmlh".
    recipe.streams[0] = videoStreamRecipe(static_cast<uint32_t>(total), frameBytes);
    recipe.streams[1] = audioStreamRecipe(static_cast<uint32_t>(total), audioBytes);
    recipe.openDml = true;
    // Starts at 1 because the first form's chunks are already in recipe.chunks. Frame numbers run
    // on: with 10 frames per form, form 2 starts at frame 20.
    for (int r = 1; r < riffs; ++r)
        recipe.avixChunks.push_back(frames(r * framesPerRiff, framesPerRiff, keyEvery, frameBytes, audioBytes, true));
    return recipe;
}

// ---- damage ----

void truncate(Bytes& b, size_t size) {
    // Only shortens; a size beyond the end leaves the data as it is.
    if (size < b.size()) b.resize(size);
}

void overwrite(Bytes& b, size_t pos, const Bytes& with) {
    // Writing past the end extends the data, with zeros in any gap. Size fields elsewhere in the
    // file are not adjusted.
    if (b.size() < pos + with.size()) b.resize(pos + with.size());
    std::copy(with.begin(), with.end(), b.begin() + static_cast<std::ptrdiff_t>(pos));
}

void insert(Bytes& b, size_t pos, const Bytes& with) {
    // A position past the end appends. Everything behind the inserted bytes moves, so layout
    // positions taken before no longer fit from there on.
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(std::min(pos, b.size())), with.begin(), with.end());
}

size_t find(const Bytes& b, const char* four, size_t from) {
    Bytes f = fourccBytes(four);
    if (b.size() < 4) return npos;
    // Looks at every byte offset, odd ones and chunk data included, so a match need not be a chunk
    // header; `from` lets a caller skip earlier ones.
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (std::equal(f.begin(), f.end(), b.begin() + static_cast<std::ptrdiff_t>(i))) return i;
    return npos;
}

// ---- files ----

MemoryFile::MemoryFile(const Bytes& bytes) : data(bytes), file(nullptr) {
    // The file is opened on this object's own copy of the bytes, so the caller's may go away. The
    // destructor closes the file in its body, before the copy is destroyed.
    ZVOpenMemoryFile(data.data(), data.size(), &file);
}

MemoryFile::~MemoryFile() {
    if (file != nullptr) ZVCloseFile(file);
}

OpenedDemux::OpenedDemux(const Bytes& bytes) : file(bytes) {
    if (ZVAviPushOpenExternal(file.get(), &handle) != STATUS_OK) handle = nullptr;
}

// The demuxer is closed here, while its file still exists: members are destroyed only after this
// body has run.
OpenedDemux::~OpenedDemux() { ZVAviPushClose(handle); }

MemoryStream::MemoryStream(const Bytes& bytes, uint32_t bufferSize) : mem(bytes), stream(new ZVfileStream()) {
    // If opening fails, the stream is deleted and left null, which is how a test can tell;
    // deleting null in the destructor does nothing.
    if (stream != nullptr && stream->OpenHandle(mem.get(), bufferSize, 2) != STATUS_OK) {
        delete stream;
        stream = nullptr;
    }
}

MemoryStream::~MemoryStream() { delete stream; }

namespace {

// Holds one directory for all temporary files, made when the first file is asked for. The
// destructor removes the files first, because rmdir works only on an empty directory.
class TempDir {
public:
    ~TempDir() {
        for (const std::string& f : files) unlink(f.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }

    std::string add(const Bytes& bytes, const char* suffix) {
        if (dir.empty()) {
            const char* base = getenv("TMPDIR");
            std::string tmpl = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/zvtest.XXXXXX";
            // mkdtemp writes the final name over the X characters, so it needs a writable buffer
            // that ends in a zero byte. If it fails, dir stays empty and the next call tries
            // again.
            std::vector<char> name(tmpl.begin(), tmpl.end());
            name.push_back(0);
            if (mkdtemp(name.data()) == nullptr) return "";
            dir = name.data();
        }
        std::string path = dir + "/f" + std::to_string(files.size()) + suffix;
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr) return "";
        bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose runs first, so the file is closed even after a short write, and an error that
        // shows only when buffered data is flushed counts as a failure too.
        ok = fclose(f) == 0 && ok;
        // Recorded even if the write failed, so the partial file is still removed and its number
        // is not used again.
        files.push_back(path);
        return ok ? path : "";
    }

private:
    std::string dir;
    std::vector<std::string> files;
};

TempDir& tempDir() {
    // Built on first use and destroyed at normal program exit, so the files stay readable until
    // then.
    static TempDir d;
    return d;
}

}  // namespace

// An empty string means that the directory or the file could not be made or written in full.
std::string writeTempFile(const Bytes& bytes, const char* suffix) { return tempDir().add(bytes, suffix); }

}  // namespace zvtest
