// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The byte decoding and the index record decoders every reader of the
// indexes shares: values assembled from bytes (the suite runs on big-endian
// MIPS too), the bounded cursor, and one record of each kind with its
// edges (the not-key bit, stream digits that are not digits, a base past
// 4 GiB), and the masked test of an entry's stream and key flag.
#include <gtest/gtest.h>

#include <stdint.h>

#include "format/avi.h"
#include "format/bytes.h"
#include "format/index_records.h"

namespace {

TEST(Bytes, LittleEndianFromBytes) {
    const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x85, 0x86, 0x87, 0xF8};
    EXPECT_EQ(0x0201u, zv::le16(b));
    EXPECT_EQ(0x04030201u, zv::le32(b));
    EXPECT_EQ(0xF887868504030201ull, zv::le64(b));
    EXPECT_EQ(0x46464952u, zv::fourccFromBytes(reinterpret_cast<const uint8_t*>("RIFF")));
}

TEST(Bytes, CursorTakesOnlyWhatIsLeft) {
    const uint8_t b[7] = {1, 2, 3, 4, 5, 6, 7};
    zv::ByteCursor c(b, sizeof(b));
    uint32_t v32 = 0xAAAAAAAAu;
    ASSERT_TRUE(c.u32(&v32));
    EXPECT_EQ(0x04030201u, v32);
    EXPECT_EQ(3u, c.left());
    // A failed read moves nothing and writes nothing.
    v32 = 0xAAAAAAAAu;
    EXPECT_FALSE(c.u32(&v32));
    EXPECT_EQ(0xAAAAAAAAu, v32);
    EXPECT_EQ(3u, c.left());
    uint64_t v64 = 9;
    EXPECT_FALSE(c.u64(&v64));
    EXPECT_EQ(9u, v64);
    // A count that would wrap a pointer past the end is refused.
    EXPECT_FALSE(c.has(SIZE_MAX));
    EXPECT_EQ(nullptr, c.take(SIZE_MAX - 1));
    uint16_t v16 = 0;
    ASSERT_TRUE(c.u16(&v16));
    EXPECT_EQ(0x0605u, v16);
    EXPECT_TRUE(c.skip(1));
    EXPECT_FALSE(c.skip(1));
    EXPECT_EQ(0u, c.left());
    EXPECT_TRUE(c.skip(0));
}

TEST(IndexRecords, Idx1Entry) {
    // "01wb", flags 0x10 | 0x100, stored offset 0x1000, size 0x80000001.
    const uint8_t e[16] = {'0', '1', 'w', 'b', 0x10, 0x01, 0, 0, 0x00, 0x10, 0, 0, 0x01, 0, 0, 0x80};
    const zv::Idx1Entry relative{e, zv::idx1Rebase(true, 2048)};
    EXPECT_EQ(1u, relative.streamNumber());
    EXPECT_EQ(zv::kTypeWb, relative.chunkType());
    EXPECT_EQ(0x110u, relative.flags());
    EXPECT_TRUE(relative.keyFrame());
    EXPECT_EQ(0x1000u + 2044u, relative.offset());
    EXPECT_EQ(0x80000001u, relative.size());
    const zv::Idx1Entry absolute{e, zv::idx1Rebase(false, 2048)};
    EXPECT_EQ(0x1000u, absolute.offset());
    // Only the digits' low nibbles count; a rebase wraps in 32 bits.
    const uint8_t ix[16] = {'i', 'x', '0', '0', 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const zv::Idx1Entry wraps{ix, zv::idx1Rebase(true, 8)};
    EXPECT_EQ(98u, wraps.streamNumber());
    EXPECT_FALSE(wraps.keyFrame());
    EXPECT_EQ(3u, wraps.offset());
    EXPECT_TRUE(zv::idx1OffsetsRelative(4, 2048));
    EXPECT_FALSE(zv::idx1OffsetsRelative(2048, 2048));
}

// The masked test of the first 8 bytes against the decoder, for every
// stream number a digit pair can give (and two none gives) and every pair
// of digit bytes, with the key flag alone and every flag but it.
TEST(IndexRecords, Idx1StreamDigitsAgreeWithTheDecoder) {
    const uint64_t keyMask = zv::Idx1StreamDigits::kDigits | zv::Idx1StreamDigits::kKey;
    const uint8_t flagBytes[] = {0x10, 0xEF};
    for (uint32_t number = 0; number <= 167; ++number) {
        const zv::Idx1StreamDigits d(number);
        uint32_t mismatches = 0;
        for (uint32_t first = 0; first < 256; ++first) {
            for (uint32_t second = 0; second < 256; ++second) {
                for (uint8_t flags : flagBytes) {
                    // Type "dc", the flags' other bytes set.
                    const uint8_t e[8] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second), 'd', 'c',
                                          flags, 0xFF, 0xFF, 0xFF};
                    const zv::Idx1Entry entry{e, 0};
                    const bool stream = entry.streamNumber() == number;
                    const uint64_t head = zv::le64(e);
                    const bool is = d.two ? d.is<true>(head & zv::Idx1StreamDigits::kDigits, 0)
                                          : d.is<false>(head & zv::Idx1StreamDigits::kDigits, 0);
                    const bool key = d.two ? d.is<true>(head & keyMask, zv::Idx1StreamDigits::kKey)
                                           : d.is<false>(head & keyMask, zv::Idx1StreamDigits::kKey);
                    if (is != stream || key != (stream && entry.keyFrame())) ++mismatches;
                }
            }
        }
        EXPECT_EQ(0u, mismatches) << "stream " << number;
        // Two pairs exactly where a tens nibble of 10 to 15 reaches it too.
        EXPECT_EQ(number >= 10 && number <= 159 && number % 10 <= 5, d.two) << "stream " << number;
    }
}

TEST(IndexRecords, StandardAndSuperIndexEntries) {
    // dwOffset 0x208 (the data; the header 8 bytes before), dwSize 0x1000
    // with bit 31 set and clear.
    const uint8_t notKey[8] = {0x08, 0x02, 0, 0, 0x00, 0x10, 0, 0x80};
    const zv::StandardIndexEntry a = zv::standardIndexEntryAt(notKey, 0x10000);
    EXPECT_EQ(0x10200u, a.chunkPos);
    EXPECT_EQ(0x1000u, a.size);
    EXPECT_EQ(0, a.keyFrame);
    const uint8_t key[8] = {0x08, 0x02, 0, 0, 0x00, 0x10, 0, 0x00};
    const zv::StandardIndexEntry b = zv::standardIndexEntryAt(key, 0x100000000ull);
    EXPECT_EQ(0x100000200ull, b.chunkPos);
    EXPECT_EQ(1, b.keyFrame);
    // The sums are 64-bit: a base past 4 GiB and a dwOffset near 2^32.
    EXPECT_EQ(0x1FFFFFFF7ull, zv::standardIndexEntry(0x100000000ull, 0xFFFFFFFFu, 0).chunkPos);

    const uint8_t super[16] = {0x10, 0, 0, 0, 0x01, 0, 0, 0, 0x20, 0, 0, 0, 0x19, 0, 0, 0};
    const zv::SuperIndexEntry s = zv::superIndexEntryAt(super);
    EXPECT_EQ(0x100000010ull, s.chunkPos);
    EXPECT_EQ(0x20u, s.size);
    EXPECT_EQ(25u, s.duration);
}

}  // namespace
