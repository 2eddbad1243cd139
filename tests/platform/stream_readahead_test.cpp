// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// ZVfileStream's fast paths: read-ahead (sequential source reads double up
// to 64 KiB, any other read takes the opened window size) and typed reads
// decoded straight from the window. The bytes are the file's whatever the
// read sizes were.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ZVfileStream.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"

using namespace zvtest;

namespace {

// Records (position, size) of every read the stream asks of its source.
struct RecordingSource {
    Bytes data;
    std::vector<std::pair<uint64_t, uint32_t>> reads;
};

ZVStatus recRead(void* h, uint64_t pos, void* buffer, uint32_t size, uint32_t* got) {
    RecordingSource* s = static_cast<RecordingSource*>(h);
    s->reads.emplace_back(pos, size);
    *got = 0;
    if (pos >= s->data.size()) return STATUS_END;
    const uint64_t left = s->data.size() - pos;
    const uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
    std::copy(s->data.begin() + static_cast<std::ptrdiff_t>(pos),
              s->data.begin() + static_cast<std::ptrdiff_t>(pos + n), static_cast<uint8_t*>(buffer));
    *got = n;
    return STATUS_OK;
}

ZVStatus recSize(void* h, uint64_t* size) {
    *size = static_cast<RecordingSource*>(h)->data.size();
    return STATUS_OK;
}

const ZVFileOps kRecOps = {recRead, recSize, nullptr};

struct Stream {
    explicit Stream(RecordingSource& src) : s(new ZVfileStream()) {
        if (s != nullptr && s->OpenWithOps(&src, 4096, 2, kRecOps) != STATUS_OK) {
            delete s;
            s = nullptr;
        }
    }
    ~Stream() { delete s; }
    ZVfileStream* s;
};

std::vector<uint32_t> sizesOf(const RecordingSource& src) {
    std::vector<uint32_t> v;
    for (const auto& r : src.reads) v.push_back(r.second);
    return v;
}

// Reads the whole stream from `from` as an index reader does: 16-byte
// entries, each a seek and four typed reads; checks every value.
void readEntries(ZVfileStream* s, const Bytes& data, uint64_t from) {
    for (uint64_t p = from; p + 16 <= data.size(); p += 16) {
        s->Seek(p);
        uint16_t a = 0, b = 0;
        uint32_t c = 0, d = 0;
        ASSERT_EQ(2u, s->ReadUInt16LE(&a));
        ASSERT_EQ(2u, s->ReadUInt16LE(&b));
        ASSERT_EQ(4u, s->ReadUInt32LE(&c));
        ASSERT_EQ(4u, s->ReadUInt32LE(&d));
        ASSERT_EQ(getU16(data, p), a);
        ASSERT_EQ(getU16(data, p + 2), b);
        ASSERT_EQ(getU32(data, p + 4), c);
        ASSERT_EQ(getU32(data, p + 8), d);
    }
}

}  // namespace

TEST(StreamReadAhead, SequentialReadsDoubleUpToTheBoundAndRandomOnesDoNot) {
    RecordingSource src;
    src.data = pattern(400 * 1024, 3);
    Stream st(src);
    ASSERT_NE(nullptr, st.s);
    readEntries(st.s, src.data, 0);
    // 400 KiB: 60 KiB in the first four reads, then six of 64 KiB (the last short).
    const std::vector<uint32_t> expected = {4096, 8192, 16384, 32768, 65536, 65536, 65536, 65536,
                                            65536, 65536};
    EXPECT_EQ(expected, sizesOf(src));
    // A read elsewhere is a random read: the opened window size again.
    src.reads.clear();
    uint32_t v = 0;
    st.s->Seek(1000);
    ASSERT_EQ(4u, st.s->ReadUInt32LE(&v));
    EXPECT_EQ(getU32(src.data, 1000), v);
    st.s->Seek(5000);
    ASSERT_EQ(4u, st.s->ReadUInt32LE(&v));
    EXPECT_EQ(getU32(src.data, 5000), v);
    ASSERT_EQ(1u, src.reads.size());
    EXPECT_EQ(std::make_pair(uint64_t{1000}, 4096u), src.reads[0]);
    // And it never reads past what the caller asked for at the end.
    st.s->Seek(src.data.size() - 2);
    EXPECT_EQ(2u, st.s->ReadUInt32LE(&v));
}

TEST(StreamReadAhead, WindowSizedBlockReadsJoinTheRun) {
    // A reader that takes whole 4096-byte blocks (the seek table): the first
    // block goes straight to the caller, the following ones are sequential
    // and come through the growing window.
    RecordingSource src;
    src.data = pattern(200 * 1024, 9);
    Stream st(src);
    ASSERT_NE(nullptr, st.s);
    Bytes block(4096);
    for (uint64_t p = 8192; p + 4096 <= src.data.size(); p += 4096) {
        SCOPED_TRACE(p);
        st.s->Seek(p);
        ASSERT_EQ(STATUS_OK, st.s->Read(4096, block.data()));
        ASSERT_TRUE(std::equal(block.begin(), block.end(), src.data.begin() + static_cast<std::ptrdiff_t>(p)));
    }
    const std::vector<uint32_t> expected = {4096, 8192, 16384, 32768, 65536, 65536, 65536};
    EXPECT_EQ(expected, sizesOf(src));
    EXPECT_EQ(8192u, src.reads[0].first);
}

TEST(StreamReadAhead, ALargerWindowThatCannotBeAllocatedKeepsTheOpenedOne) {
    RecordingSource src;
    src.data = pattern(64 * 1024, 5);
    const int64_t live = ZVTestLiveAllocations();
    {
        Stream st(src);
        ASSERT_NE(nullptr, st.s);
        ZVTestFailAllocation(1, 1);
        readEntries(st.s, src.data, 0);
        ZVTestFailAllocation(0, 0);
        for (uint32_t n : sizesOf(src)) EXPECT_EQ(4096u, n);
        EXPECT_EQ(16u, src.reads.size());
    }
    EXPECT_EQ(live, ZVTestLiveAllocations());
}

TEST(StreamTypedReads, DecodeInsideAtTheEdgeAndAcrossTheWindow) {
    // A 16-byte window over a pattern: every width at every position from 0
    // to 40 lies inside the window, ends on its edge or straddles it.
    RecordingSource src;
    src.data = pattern(64, 0x81);
    ZVfileStream* s = new ZVfileStream();
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(STATUS_OK, s->OpenWithOps(&src, 16, 2, kRecOps));
    for (uint64_t pos = 0; pos <= 40; ++pos) {
        SCOPED_TRACE(pos);
        uint16_t v16 = 0;
        uint32_t v32 = 0;
        uint64_t v64 = 0;
        s->Seek(pos);
        ASSERT_EQ(2u, s->ReadUInt16LE(&v16));
        EXPECT_EQ(getU16(src.data, pos), v16);
        EXPECT_EQ(pos + 2, s->GetPosition());
        s->Seek(pos);
        ASSERT_EQ(4u, s->ReadUInt32LE(&v32));
        EXPECT_EQ(getU32(src.data, pos), v32);
        EXPECT_EQ(pos + 4, s->GetPosition());
        s->Seek(pos);
        ASSERT_EQ(8u, s->ReadUInt64LE(&v64));
        EXPECT_EQ(getU64(src.data, pos), v64);
        EXPECT_EQ(pos + 8, s->GetPosition());
    }
    // A read wholly inside the window asks nothing of the source; a null
    // value pointer still moves the position.
    s->Seek(0);
    uint32_t v = 0;
    ASSERT_EQ(4u, s->ReadUInt32LE(&v));
    const size_t reads = src.reads.size();
    ASSERT_EQ(4u, s->ReadUInt32LE(nullptr));
    ASSERT_EQ(8u, s->ReadUInt64LE(nullptr));
    EXPECT_EQ(16u, s->GetPosition());
    EXPECT_EQ(reads, src.reads.size());
    // At the end: the bytes there, the value untouched.
    s->Seek(61);
    v = 0xDEADBEEF;
    EXPECT_EQ(3u, s->ReadUInt32LE(&v));
    EXPECT_EQ(0xDEADBEEFu, v);
    EXPECT_EQ(64u, s->GetPosition());
    delete s;
}
