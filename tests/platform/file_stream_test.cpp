// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// ZVfileStream: typed little-endian reads, the buffered window, clones and
// the sources behind a stream (path, host handle, file-operations table).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "ZVfileStream.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"

using namespace zvtest;

namespace {

// A file-operations table over memory that counts what the stream asks of it,
// independently of the stream's own counter.
struct OpsSource {
    // Belongs to the test and must outlive the streams over it, which hold only its address.
    Bytes data;
    // False makes opsSize fail, giving a source that can be read but has no known size.
    bool sizeKnown = true;
    int reads = 0;
    // Tells whether the stream released its handle: 0 while a stream still uses it, 1 after the
    // last one has gone.
    int closes = 0;
};

ZVStatus opsRead(void* h, uint64_t pos, void* buffer, uint32_t size, uint32_t* got) {
    OpsSource* s = static_cast<OpsSource*>(h);
    ++s->reads;
    *got = 0;
    // At or past the end the answer is STATUS_END with no bytes; a read that only crosses the end
    // is cut short and succeeds.
    if (pos >= s->data.size()) return STATUS_END;
    uint64_t left = s->data.size() - pos;
    uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
    std::copy(s->data.begin() + static_cast<std::ptrdiff_t>(pos),
              s->data.begin() + static_cast<std::ptrdiff_t>(pos + n), static_cast<uint8_t*>(buffer));
    *got = n;
    return STATUS_OK;
}

ZVStatus opsSize(void* h, uint64_t* size) {
    OpsSource* s = static_cast<OpsSource*>(h);
    if (!s->sizeKnown) return STATUS_ERROR;
    *size = s->data.size();
    return STATUS_OK;
}

// Frees nothing, so the counts can still be checked after the streams are gone.
void opsClose(void* h) { ++static_cast<OpsSource*>(h)->closes; }

const ZVFileOps kOps = {opsRead, opsSize, opsClose};

ZVfileStream* openOps(OpsSource& src, uint32_t bufferSize = 4096) {
    ZVfileStream* s = new ZVfileStream();
    // A refused open deletes the stream and gives null, so the tests have a single result to
    // check.
    if (s != nullptr && s->OpenWithOps(&src, bufferSize, 2, kOps) != STATUS_OK) {
        delete s;
        return nullptr;
    }
    return s;
}

struct AllocationSwitchOff {
    // Runs even when an ASSERT leaves the test early; otherwise the planned failure would carry
    // over into the next test.
    ~AllocationSwitchOff() { ZVTestFailAllocation(0, 0); }
};

}  // namespace

TEST(FileStream, TypedReadsDecodeLittleEndian) {
    // The bytes differ from one another, so a wrong order or a skipped byte changes the value. The
    // last ten have the high bit set.
    Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
               0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0x80, 0x81};
    MemoryStream s(b);
    ASSERT_NE(nullptr, s.get());
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    EXPECT_EQ(1u, s->ReadUInt8(&u8));
    EXPECT_EQ(0x01u, u8);
    EXPECT_EQ(2u, s->ReadUInt16LE(&u16));
    EXPECT_EQ(0x0302u, u16);
    EXPECT_EQ(4u, s->ReadUInt32LE(&u32));
    EXPECT_EQ(0x07060504u, u32);
    EXPECT_EQ(8u, s->ReadUInt64LE(&u64));
    EXPECT_EQ(0x0F0E0D0C0B0A0908ull, u64);
    // 1 + 2 + 4 + 8 bytes have been read, so the next read starts at the first high byte.
    EXPECT_EQ(15u, s->GetPosition());
    // High bits must not sign-extend.
    EXPECT_EQ(8u, s->ReadUInt64LE(&u64));
    EXPECT_EQ(0xF8F9FAFBFCFDFEFFull, u64);
    EXPECT_EQ(2u, s->ReadUInt16LE(&u16));
    EXPECT_EQ(0x8180u, u16);
}

TEST(FileStream, ShortReadsAtTheEndReportTheBytesAndKeepTheValue) {
    struct Row {
        const char* name;
        uint64_t start;
        int width;      // 1, 2, 4, 8
        uint32_t got;
    };
    // The data is 5 bytes long: from offset 2 a four-byte read finds 3, and from offset 9 an
    // eight-byte read finds none.
    const Row rows[] = {
        {"u8 at end", 5, 1, 0},  {"u16 one short", 4, 2, 1}, {"u32 three left", 2, 4, 3},
        {"u64 five left", 0, 8, 5}, {"u64 past end", 9, 8, 0}, {"u32 exact", 1, 4, 4},
    };
    Bytes b = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MemoryStream s(b, 16);
        s->Seek(r.start);
        // Marker values: a short read that stored even part of its result would change one of
        // them.
        uint64_t v64 = 0x5555;
        uint32_t v32 = 0x5555;
        uint16_t v16 = 0x5555;
        uint8_t v8 = 0x55;
        uint32_t n = r.width == 8 ? s->ReadUInt64LE(&v64)
                   : r.width == 4 ? s->ReadUInt32LE(&v32)
                   : r.width == 2 ? s->ReadUInt16LE(&v16)
                                  : s->ReadUInt8(&v8);
        EXPECT_EQ(r.got, n);
        // The exact row gets all its bytes and does overwrite its variable, so it is left out of
        // this check.
        if (n < static_cast<uint32_t>(r.width)) {
            EXPECT_EQ(0x5555u, v64);
            EXPECT_EQ(0x5555u, v32);
            EXPECT_EQ(0x5555u, v16);
            EXPECT_EQ(0x55u, v8);
        }
        // The position moves by the bytes got, not by the width asked for; the row past the end
        // stays at 9.
        EXPECT_EQ(r.start + n, s->GetPosition());
    }

    MemoryStream s(b, 16);
    uint8_t out[8] = {0};
    s->Seek(2);
    // Only 3 of the 8 bytes exist after offset 2. Read reports an error, yet those 3 are delivered
    // and the position ends at 5.
    EXPECT_EQ(STATUS_ERROR, s->Read(8, out));
    EXPECT_EQ(0xA2u, out[0]);
    EXPECT_EQ(0xA4u, out[2]);
    EXPECT_EQ(5u, s->GetPosition());
    s->Seek(1);
    EXPECT_EQ(STATUS_OK, s->Read(4, out));
    // A null buffer is accepted when nothing is asked for.
    EXPECT_EQ(STATUS_OK, s->Read(0, nullptr));
}

TEST(FileStream, EveryReadReturnsTheFileBytesWhateverTheWindow) {
    // Reads that start inside, end inside, straddle or exceed the 16-byte
    // window, in every order the loop below produces.
    Bytes b = pattern(120, 7);
    MemoryStream s(b, 16);
    Bytes out(64);
    // The farthest read starts at 48 and takes 36 bytes, ending at 84, inside the 120 bytes of
    // data, so each read must succeed in full.
    for (uint32_t pos = 0; pos < 50; pos += 3) {
        for (uint32_t count = 1; count <= 40; count += 5) {
            SCOPED_TRACE(std::to_string(pos) + "+" + std::to_string(count));
            s->Seek(pos);
            ASSERT_EQ(STATUS_OK, s->Read(count, out.data()));
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + count, b.begin() + pos));
            EXPECT_EQ(pos + count, s->GetPosition());
        }
    }
    uint32_t v = 0;
    s->Seek(14);
    ASSERT_EQ(4u, s->ReadUInt32LE(&v));
    EXPECT_EQ(getU32(b, 14), v);
}

TEST(FileStream, SeekAwayAndBackInsideTheWindowReadsNothing) {
    OpsSource src;
    src.data = pattern(20000, 1);
    ZVfileStream* s = openOps(src);
    ASSERT_NE(nullptr, s);
    uint32_t v = 0;
    s->Seek(100);
    ASSERT_EQ(4u, s->ReadUInt32LE(&v));
    // The one source read fills the window from offset 100, not from a rounded block start.
    EXPECT_EQ(1u, s->GetSourceReadCount());
    // Seek does no I/O; the window [100, 4196) is still there when we return.
    s->Seek(15000);
    s->Seek(200);
    ASSERT_EQ(4u, s->ReadUInt32LE(&v));
    EXPECT_EQ(getU32(src.data, 200), v);
    // 4192 to 4195 are the last four bytes of the window, so this read checks its upper edge.
    s->Seek(4192);
    ASSERT_EQ(4u, s->ReadUInt32LE(&v));
    EXPECT_EQ(1u, s->GetSourceReadCount());
    // The table's own count must agree with the stream's, so a wrong counter in the stream cannot
    // hide a read.
    EXPECT_EQ(1, src.reads);
    // A read as large as the window goes straight through and keeps it.
    Bytes big(8192);
    s->Seek(10000);
    // 8192 bytes exceed the 4096-byte window, so they come in one direct source read.
    ASSERT_EQ(STATUS_OK, s->Read(8192, big.data()));
    EXPECT_EQ(src.data[10000], big[0]);
    EXPECT_EQ(2u, s->GetSourceReadCount());
    // Offset 300 lies in the old window; a direct read that had replaced it would cost a third
    // source read here.
    s->Seek(300);
    ASSERT_EQ(4u, s->ReadUInt32LE(&v));
    EXPECT_EQ(2u, s->GetSourceReadCount());
    // Outside the window: one refill.
    s->Seek(5000);
    ASSERT_EQ(4u, s->ReadUInt32LE(&v));
    EXPECT_EQ(getU32(src.data, 5000), v);
    EXPECT_EQ(3u, s->GetSourceReadCount());
    EXPECT_EQ(3, src.reads);
    delete s;
    // Deleting the only stream releases the handle once.
    EXPECT_EQ(1, src.closes);
}

TEST(FileStream, ClonesKeepIndependentPositionsAndShareTheSource) {
    OpsSource src;
    src.data = pattern(300, 0);
    ZVfileStream* a = openOps(src, 64);
    ASSERT_NE(nullptr, a);
    uint8_t v = 0;
    a->Seek(50);
    ASSERT_EQ(1u, a->ReadUInt8(&v));

    ZVfileStream* b = a->Clone();
    ASSERT_NE(nullptr, b);
    // A clone starts at 0, not at the 51 its original has reached.
    EXPECT_EQ(0u, b->GetPosition());
    ASSERT_EQ(1u, b->ReadUInt8(&v));
    EXPECT_EQ(0u, v);
    ASSERT_EQ(1u, a->ReadUInt8(&v));
    // The original goes on from 51 although the clone has read from the same source in between.
    EXPECT_EQ(51u, v);
    b->Seek(200);
    EXPECT_EQ(52u, a->GetPosition());

    ZVfileStream* c = b->Clone();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0u, c->GetPosition());
    delete a;
    delete b;
    // c still uses the source, so deleting the stream that opened it and the one c was cloned from
    // must not close it.
    EXPECT_EQ(0, src.closes);
    c->Seek(299);
    ASSERT_EQ(1u, c->ReadUInt8(&v));
    // The pattern repeats every 256 bytes, so offset 299 holds 43.
    EXPECT_EQ(static_cast<uint8_t>(299), v);
    // Release stands in for delete here: it drops the only reference, which destroys the stream
    // and closes the source.
    c->Release();
    EXPECT_EQ(1, src.closes);
}

TEST(FileStream, SeekToEndGivesTheSize) {
    Bytes b = pattern(777);
    std::string path = writeTempFile(b);
    ASSERT_FALSE(path.empty());
    MemoryFile mem(b);
    OpsSource src;
    src.data = b;

    ZVfileStream* overPath = new ZVfileStream();
    ZVfileStream* overHandle = new ZVfileStream();
    ASSERT_EQ(STATUS_OK, overPath->Open(path.c_str(), 4096, 2));
    ASSERT_EQ(STATUS_OK, overHandle->OpenHandle(mem.get(), 4096, 2));
    ZVfileStream* overOps = openOps(src);
    ZVfileStream* cases[] = {overPath, overHandle, overOps};
    const char* names[] = {"path", "memory handle", "ops"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        ZVfileStream* s = cases[i];
        ASSERT_NE(nullptr, s);
        ZVfileStream* clone = s->Clone();
        ASSERT_NE(nullptr, clone);
        // The seek is made on a clone, so the original's untouched position can be checked as
        // well.
        EXPECT_EQ(STATUS_OK, clone->SeekToEnd());
        EXPECT_EQ(777u, clone->GetPosition());
        uint8_t v = 0;
        EXPECT_EQ(0u, clone->ReadUInt8(&v));
        // The original stays where it was.
        EXPECT_EQ(0u, s->GetPosition());
        delete clone;
        delete s;
    }

    // A source without a known size: ops without a length, or a handle
    // whose size the test hook hides.
    src.sizeKnown = false;
    ZVTestHideFileSize(mem.get(), 1);
    ZVfileStream* overHidden = new ZVfileStream();
    ASSERT_EQ(STATUS_OK, overHidden->OpenHandle(mem.get(), 4096, 2));
    for (ZVfileStream* unknown : {openOps(src), overHidden}) {
        ASSERT_NE(nullptr, unknown);
        unknown->Seek(5);
        EXPECT_EQ(STATUS_ERROR, unknown->SeekToEnd());
        // A failed SeekToEnd must leave the position alone, so the read below still gets byte 5.
        EXPECT_EQ(5u, unknown->GetPosition());
        uint8_t v = 0;
        EXPECT_EQ(1u, unknown->ReadUInt8(&v));
        EXPECT_EQ(b[5], v);
        delete unknown;
    }
}

TEST(FileStream, NeverMovesTheHostHandlesPosition) {
    Bytes b = pattern(10000, 9);
    std::string path = writeTempFile(b);
    _ZVfile* onDisk = nullptr;
    ASSERT_EQ(STATUS_OK, ZVOpenFile(path.c_str(), &onDisk));
    MemoryFile mem(b);
    _ZVfile* handles[] = {onDisk, mem.get()};
    for (_ZVfile* h : handles) {
        SCOPED_TRACE(h == onDisk ? "path handle" : "memory handle");
        // A position other than 0 shows up a stream that moves the handle as well as one that
        // rewinds it.
        ASSERT_EQ(STATUS_OK, ZVSeekFile(h, 7, 0));
        ZVfileStream* s = new ZVfileStream();
        ASSERT_EQ(STATUS_OK, s->OpenHandle(h, 4096, 2));
        ZVfileStream* clone = s->Clone();
        ASSERT_NE(nullptr, clone);
        Bytes out(6000);
        // 6000 bytes exceed the 4096-byte window while the clone's 100 do not, so both large and
        // small reads are tried against the handle.
        ASSERT_EQ(STATUS_OK, s->Read(6000, out.data()));
        clone->Seek(9000);
        ASSERT_EQ(STATUS_OK, clone->Read(100, out.data()));
        EXPECT_EQ(STATUS_OK, s->SeekToEnd());
        delete clone;
        delete s;

        uint64_t pos = 0;
        ASSERT_EQ(STATUS_OK, ZVGetCurrentPositionOfFile(h, &pos));
        EXPECT_EQ(7u, pos);
        uint8_t v = 0;
        uint32_t got = 0;
        // Reading through the handle checks the place it really reads from, not just the position
        // it reports.
        ASSERT_EQ(STATUS_OK, ZVReadFile(h, &v, 1, &got));
        EXPECT_EQ(b[7], v);
    }
    // The handle stays the host's: it is still open after the streams are gone.
    EXPECT_EQ(STATUS_OK, ZVCloseFile(onDisk));
}

TEST(FileStream, RefusesWhatItCannotOpen) {
    ZVfileStream* s = new ZVfileStream();
    ASSERT_NE(nullptr, s);
    uint32_t v = 0;
    // Until something is opened, each call must fail without a source to work on, and the failed
    // opens below must leave the stream fit for a later one.
    EXPECT_EQ(nullptr, s->Clone());
    EXPECT_EQ(STATUS_ERROR, s->Seek(3));
    EXPECT_EQ(STATUS_ERROR, s->SeekToEnd());
    EXPECT_EQ(0u, s->ReadUInt32LE(&v));
    EXPECT_EQ(STATUS_ERROR, s->Open("/nonexistent/zvavi/file.avi", 4096, 2));
    EXPECT_EQ(STATUS_ERROR, s->Open(nullptr, 4096, 2));
    EXPECT_EQ(STATUS_ERROR, s->OpenHandle(nullptr, 4096, 2));
    OpsSource src;
    EXPECT_EQ(STATUS_ERROR, s->OpenWithOps(&src, 4096, 2, ZVFileOps{nullptr, opsSize, opsClose}));
    // A refused table must not have its close called: the handle is still the caller's.
    EXPECT_EQ(0, src.closes);
    EXPECT_EQ(STATUS_ERROR, s->Reserved1());

    MemoryFile mem(pattern(10));
    // The earlier refusals do not spoil the stream: this open works, and only the second one on
    // top of it is refused.
    ASSERT_EQ(STATUS_OK, s->OpenHandle(mem.get(), 4096, 2));
    EXPECT_EQ(STATUS_ERROR, s->OpenHandle(mem.get(), 4096, 2));
    delete s;
}

TEST(FileStream, AllocationFailuresFailCleanly) {
    AllocationSwitchOff off;
    MemoryFile mem(pattern(100));
    // Taken after the memory file exists, so its own blocks are part of the baseline.
    int64_t live = ZVTestLiveAllocations();
    // Opening takes a few allocations (stream, source, window); fail each.
    for (uint32_t nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        ZVTestFailAllocation(nth, 0);
        ZVfileStream* s = new ZVfileStream();
        if (s != nullptr) {
            ZVStatus st = s->OpenHandle(mem.get(), 4096, 2);
            if (st == STATUS_OK) {
                // Sticky, so Clone fails whichever of its allocations comes first. This also
                // replaces a planned failure that has not struck yet.
                ZVTestFailAllocation(1, 1);
                EXPECT_EQ(nullptr, s->Clone());
                ZVTestFailAllocation(0, 0);
            }
            delete s;
        }
        ZVTestFailAllocation(0, 0);
        // The stream is gone by now, so a block left over from a half-finished open would show as
        // a difference.
        EXPECT_EQ(live, ZVTestLiveAllocations());
    }
    OpsSource src;
    src.data = pattern(10);
    ZVfileStream* s = new ZVfileStream();
    ASSERT_NE(nullptr, s);
    // Set only after the stream itself exists, so the failure strikes inside OpenWithOps.
    ZVTestFailAllocation(1, 1);
    EXPECT_EQ(STATUS_ERROR, s->OpenWithOps(&src, 4096, 2, kOps));
    ZVTestFailAllocation(0, 0);
    EXPECT_EQ(0, src.closes);  // the handle stays the caller's on failure
    delete s;
    EXPECT_EQ(live, ZVTestLiveAllocations());
}

TEST(FileStream, ReadsBeyondFourGigabytesOnEveryTarget) {
    // A sparse file: 5 GiB long, 8 bytes written at 4 GiB + 4. On a 32-bit
    // target this needs 64-bit file offsets all the way down.
    std::string path = writeTempFile({}, ".big");
    ASSERT_FALSE(path.empty());
    // Cut to 32 bits this offset would be 4, where the file holds zeros, so a truncated offset
    // cannot read the marker by chance.
    const uint64_t at = 0x100000004ull;
    const uint64_t size = 0x140000000ull;
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    Bytes marker = u64le(0x1122334455667788ull);
    // ftruncate extends the file past the marker without writing the gap, so hardly any disk space
    // is needed where sparse files are supported.
    bool written = ::pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(at)) == 8 &&
                   ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!written) GTEST_SKIP() << "the temporary file system takes no 5 GiB sparse file";

    ZVfileStream* s = new ZVfileStream();
    ASSERT_EQ(STATUS_OK, s->Open(path.c_str(), 4096, 2));
    ASSERT_EQ(STATUS_OK, s->SeekToEnd());
    EXPECT_EQ(size, s->GetPosition());
    s->Seek(at);
    uint64_t v = 0;
    ASSERT_EQ(8u, s->ReadUInt64LE(&v));
    EXPECT_EQ(0x1122334455667788ull, v);
    delete s;

    _ZVfile* f = nullptr;
    ASSERT_EQ(STATUS_OK, ZVOpenFile(path.c_str(), &f));
    // The marker is stored low byte first, 88 77 66 and so on, so one byte further on the first
    // byte read is 0x77.
    ASSERT_EQ(STATUS_OK, ZVSeekFile(f, at + 1, 0));
    uint8_t b[2] = {0, 0};
    uint32_t got = 0;
    ASSERT_EQ(STATUS_OK, ZVReadFile(f, b, 2, &got));
    EXPECT_EQ(2u, got);
    EXPECT_EQ(0x77u, b[0]);
    // Adding the 2 bytes to this position would wrap past 64 bits. The seek is accepted, and the
    // read must answer the end instead of starting over at the front of the file.
    ASSERT_EQ(STATUS_OK, ZVSeekFile(f, UINT64_MAX - 1, 0));
    EXPECT_EQ(STATUS_END, ZVReadFile(f, b, 2, &got));
    ZVCloseFile(f);
}
