// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The records of the AVI indexes, one decoder each: an "idx1" entry, an
// OpenDML standard-index entry and a super-index entry. The entry-at-a-time
// readers (getIndexEntry, ZVaviINDX::GetEntry) read the fields with typed
// stream reads and the block walkers borrow the bytes, but both hand the
// fields to these decoders, so a record means the same on every path.
#ifndef ZVAVI_FORMAT_INDEX_RECORDS_H
#define ZVAVI_FORMAT_INDEX_RECORDS_H

#include <stdint.h>

#include "format/avi.h"
#include "format/bytes.h"

namespace zv {

// One "idx1" entry as the file holds it, decoded field by field on demand:
// a walk needs only a few fields of most entries. `rebase` turns a stored
// offset into the chunk header's absolute position (idx1Rebase).
struct Idx1Entry {
    const uint8_t* e;
    uint32_t rebase;

    uint32_t streamNumber() const { return streamNumberOf(e[0], e[1]); }
    uint16_t chunkType() const { return le16(e + 2); }
    uint32_t flags() const { return le32(e + 4); }
    // AVIIF_KEYFRAME lies in the flags' first byte: one load, no decode.
    bool keyFrame() const { return (e[4] & kAviifKeyFrame) != 0; }
    uint32_t storedOffset() const { return le32(e + 8); }
    // In 32 bits, as the index's offsets are.
    uint32_t offset() const { return storedOffset() + rebase; }
    uint32_t size() const { return le32(e + 12); }
};
static_assert(kAviifKeyFrame < 0x100, "the key-frame test reads the flags' first byte");

// Whether "idx1" entries are one stream's, from their first 8 bytes as le64
// gives them, without the decode: the low nibbles of the stream digits are
// one of at most two pairs that give the number (streamNumberOf; "10" and
// "0:" both give 10). With kKey in `extra` and in the mask, the test is
// also one of the entry's key flag. A walk over millions of entries pays
// a mask and one compare an entry (two when `two`).
struct Idx1StreamDigits {
    static constexpr uint64_t kDigits = 0x0F0Fu;
    static constexpr uint64_t kKey = static_cast<uint64_t>(kAviifKeyFrame) << 32;

    explicit Idx1StreamDigits(uint32_t number) {
        // A value the masked digits never take: no entry is the stream's.
        first = second = 0xF0F0u;
        uint32_t pairs = 0;
        for (uint32_t tens = 0; tens < 16 && pairs < 2; ++tens) {
            if (number < tens * 10 || number - tens * 10 > 15) continue;
            (pairs == 0 ? first : second) = tens | (number - tens * 10) << 8;
            ++pairs;
        }
        two = pairs == 2;
        if (!two) second = first;
    }
    // `masked`: le64 of the entry under kDigits, or kDigits | kKey.
    template <bool kTwo>
    bool is(uint64_t masked, uint64_t extra) const {
        return kTwo ? (masked == (first | extra)) | (masked == (second | extra)) : masked == (first | extra);
    }

    uint64_t first;
    uint64_t second;
    bool two;
};

constexpr uint32_t kSuperIndexEntryBytes = 16;
constexpr uint32_t kStandardIndexEntryBytes = 8;
constexpr uint32_t kFieldIndexEntryBytes = 12;

// A data chunk's header from a standard or field index's dwOffset, which
// points at the chunk's data, 8 bytes after the header (64-bit sums).
constexpr uint64_t odmlChunkPos(uint64_t baseOffset, uint32_t dwOffset) {
    return baseOffset + dwOffset - kChunkHeaderBytes;
}

// A standard-index entry (the first two fields of a field-index entry): the
// data chunk's header position, its size without the key-frame bit, and
// whether it is a key frame.
struct StandardIndexEntry {
    uint64_t chunkPos;
    uint32_t size;
    uint8_t keyFrame;
};

constexpr StandardIndexEntry standardIndexEntry(uint64_t baseOffset, uint32_t dwOffset,
                                                uint32_t dwSize) {
    return StandardIndexEntry{odmlChunkPos(baseOffset, dwOffset), dwSize & ~kOdmlNotKeyFrame,
                              static_cast<uint8_t>((dwSize & kOdmlNotKeyFrame) == 0 ? 1 : 0)};
}

// The entry from the file's 8 bytes.
constexpr StandardIndexEntry standardIndexEntryAt(const uint8_t* e, uint64_t baseOffset) {
    return standardIndexEntry(baseOffset, le32(e), le32(e + 4));
}

// A super-index entry: a standard index chunk's position (qwOffset) and
// size, and the duration it covers in stream ticks.
struct SuperIndexEntry {
    uint64_t chunkPos;
    uint32_t size;
    uint32_t duration;
};

// The entry from the file's 16 bytes.
constexpr SuperIndexEntry superIndexEntryAt(const uint8_t* e) {
    return SuperIndexEntry{le64(e), le32(e + 8), le32(e + 12)};
}

}  // namespace zv

#endif
