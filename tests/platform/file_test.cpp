// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Raw _ZVfile handles: the host-side reads, seeks and positions that the
// raw-file index family relies on, over a path and over memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "zvavi.h"
#include "zvplatform.h"

using namespace zvtest;

namespace {

// A host's byte source behind an operations handle: a vector, a read that
// can be told to fail, and a count of closes.
struct OpsSource {
    Bytes bytes;
    bool failReads = false;
    int closes = 0;
    static ZVStatus read(void* h, uint64_t pos, void* buffer, uint32_t size, uint32_t* got) {
        OpsSource* s = static_cast<OpsSource*>(h);
        *got = 0;
        if (s->failReads) return STATUS_ERROR;
        if (pos >= s->bytes.size()) return STATUS_END;
        const uint64_t n = std::min<uint64_t>(size, s->bytes.size() - pos);
        std::memcpy(buffer, s->bytes.data() + pos, n);
        *got = static_cast<uint32_t>(n);
        return STATUS_OK;
    }
    static ZVStatus size(void* h, uint64_t* out) {
        *out = static_cast<OpsSource*>(h)->bytes.size();
        return STATUS_OK;
    }
    static void close(void* h) { static_cast<OpsSource*>(h)->closes++; }
};

struct Handles {
    explicit Handles(const Bytes& b) : mem(b) {
        path = writeTempFile(b);
        ZVOpenFile(path.c_str(), &onDisk);
        ops.bytes = b;
        const ZVFileOps table = {OpsSource::read, OpsSource::size, OpsSource::close};
        ZVOpenFileWithOps(&ops, &table, &overOps);
    }
    ~Handles() {
        if (onDisk != nullptr) ZVCloseFile(onDisk);
        if (overOps != nullptr) ZVCloseFile(overOps);
    }
    MemoryFile mem;
    std::string path;
    _ZVfile* onDisk = nullptr;
    OpsSource ops;
    _ZVfile* overOps = nullptr;
};

}  // namespace

TEST(RawFile, ReadsToTheEndThenReportsEnd) {
    Bytes b = pattern(6, 1);
    Handles h(b);
    ASSERT_NE(nullptr, h.onDisk);
    ASSERT_NE(nullptr, h.overOps);
    for (_ZVfile* f : {h.onDisk, h.mem.get(), h.overOps}) {
        SCOPED_TRACE(f == h.onDisk ? "path" : f == h.overOps ? "operations" : "memory");
        uint8_t out[16] = {0};
        uint32_t got = 99;
        ASSERT_EQ(STATUS_OK, ZVReadFile(f, out, 4, &got));
        EXPECT_EQ(4u, got);
        EXPECT_EQ(1u, out[0]);
        ASSERT_EQ(STATUS_OK, ZVReadFile(f, out, 16, &got));
        EXPECT_EQ(2u, got);
        EXPECT_EQ(5u, out[0]);
        EXPECT_EQ(STATUS_END, ZVReadFile(f, out, 16, &got));
        EXPECT_EQ(0u, got);
        uint64_t pos = 0;
        ASSERT_EQ(STATUS_OK, ZVGetCurrentPositionOfFile(f, &pos));
        EXPECT_EQ(6u, pos);

        ASSERT_EQ(STATUS_OK, ZVSeekFile(f, 1000, 0));
        EXPECT_EQ(STATUS_END, ZVReadFile(f, out, 1, &got));
        ASSERT_EQ(STATUS_OK, ZVSeekFile(f, 3, 0));
        ASSERT_EQ(STATUS_OK, ZVReadFile(f, out, 1, &got));
        EXPECT_EQ(4u, out[0]);
        EXPECT_EQ(STATUS_OK, ZVReadFile(f, out, 0, &got));
        EXPECT_EQ(0u, got);
        EXPECT_EQ(STATUS_ERROR, ZVSeekFile(f, 0, 1));
    }
}

// A demuxer reads a host's source through an operations handle; the
// source's close runs once, at the handle's close, and a failing source read
// fails the open with a read error.
TEST(RawFile, OperationsHandleCarriesADemuxerAndClosesItsSource) {
    Handles h(build(videoOnly(3, 1)).bytes);
    ZVAviDemux* demux = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpenExternal(h.overOps, &demux));
    EXPECT_NE(0xFFFFFFFFu, ZVAviPushGetVideoStreamID(demux));
    ZVAviPushClose(demux);
    EXPECT_EQ(0, h.ops.closes);
    ZVCloseFile(h.overOps);
    h.overOps = nullptr;
    EXPECT_EQ(1, h.ops.closes);

    OpsSource failing;
    failing.bytes = h.ops.bytes;
    failing.failReads = true;
    const ZVFileOps noSize = {OpsSource::read, nullptr, nullptr};
    _ZVfile* f = nullptr;
    ASSERT_EQ(STATUS_OK, ZVOpenFileWithOps(&failing, &noSize, &f));
    ZVAviOpenFailure why;
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenExternalEx(f, nullptr, &demux, &why));
    EXPECT_EQ(ZVAVI_REASON_READ_ERROR, why.reason);
    ZVCloseFile(f);

    const ZVFileOps noRead = {nullptr, OpsSource::size, OpsSource::close};
    f = reinterpret_cast<_ZVfile*>(1);
    EXPECT_EQ(STATUS_ERROR, ZVOpenFileWithOps(&failing, &noRead, &f));
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(STATUS_ERROR, ZVOpenFileWithOps(&failing, nullptr, &f));
}

TEST(RawFile, RefusesBadArguments) {
    _ZVfile* f = reinterpret_cast<_ZVfile*>(1);
    EXPECT_EQ(STATUS_ERROR, ZVOpenFile("/nonexistent/zvavi", &f));
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(STATUS_ERROR, ZVOpenFile(nullptr, &f));
    EXPECT_EQ(STATUS_ERROR, ZVOpenMemoryFile(nullptr, 5, &f));
    ASSERT_EQ(STATUS_OK, ZVOpenMemoryFile(nullptr, 0, &f));
    uint32_t got = 0;
    uint8_t v = 0;
    EXPECT_EQ(STATUS_END, ZVReadFile(f, &v, 1, &got));
    EXPECT_EQ(STATUS_ERROR, ZVReadFile(f, &v, 1, nullptr));
    EXPECT_EQ(STATUS_ERROR, ZVReadFile(f, nullptr, 1, &got));
    EXPECT_EQ(STATUS_ERROR, ZVGetCurrentPositionOfFile(f, nullptr));
    EXPECT_EQ(STATUS_ERROR, ZVReadFile(nullptr, &v, 1, &got));
    EXPECT_EQ(STATUS_OK, ZVCloseFile(f));
}

// Only regular files are opened: a directory used to open (and fail at every
// read), a FIFO without a writer held the open for ever.
TEST(RawFile, RefusesWhatIsNotARegularFile) {
    const std::string dir = testing::TempDir() + "zvavi_not_regular";
    ::mkdir(dir.c_str(), 0700);
    const std::string fifo = dir + "/fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    for (const std::string& path : {dir, fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        _ZVfile* f = reinterpret_cast<_ZVfile*>(1);
        EXPECT_EQ(STATUS_ERROR, ZVOpenFile(path.c_str(), &f));
        EXPECT_EQ(nullptr, f);
    }
    ::unlink(fifo.c_str());
    ::rmdir(dir.c_str());
}

TEST(RawFile, EveryCloseTakesNull) {
    EXPECT_EQ(STATUS_OK, ZVCloseFile(nullptr));
    EXPECT_EQ(STATUS_OK, ZVAviPushClose(nullptr));
    EXPECT_EQ(STATUS_OK, ZVAviIndexClose(nullptr));
    AviIndexCursor* cursor = reinterpret_cast<AviIndexCursor*>(1);
    EXPECT_EQ(STATUS_ERROR, ZVAviIndexOpen(nullptr, 0, &cursor));
    EXPECT_EQ(nullptr, cursor);
}

TEST(RawFile, InjectedFailuresHitTheNthCallOnly) {
    MemoryFile mem(pattern(10));
    _ZVfile* f = mem.get();
    const ZVStatus kOdd = 0x1234;
    struct Row {
        const char* name;
        ZVFileCall call;
    };
    for (const Row& r : {Row{"read", ZV_FILE_CALL_READ}, Row{"seek", ZV_FILE_CALL_SEEK},
                         Row{"getpos", ZV_FILE_CALL_GETPOS}}) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(STATUS_OK, ZVSeekFile(f, 2, 0));
        uint32_t before = ZVTestFileCallCount(f, r.call);
        ZVTestFailFileCall(f, r.call, 2, kOdd);
        uint8_t v = 0;
        uint32_t got = 0;
        uint64_t pos = 0;
        auto call = [&]() -> ZVStatus {
            switch (r.call) {
            case ZV_FILE_CALL_READ: return ZVReadFile(f, &v, 1, &got);
            case ZV_FILE_CALL_SEEK: return ZVSeekFile(f, 5, 0);
            default: return ZVGetCurrentPositionOfFile(f, &pos);
            }
        };
        EXPECT_EQ(STATUS_OK, call());
        EXPECT_EQ(kOdd, call());
        EXPECT_EQ(STATUS_OK, call());
        EXPECT_EQ(before + 3, ZVTestFileCallCount(f, r.call));
        ZVTestFailFileCall(f, r.call, 0, 0);
    }
    // A failed read moves nothing.
    ASSERT_EQ(STATUS_OK, ZVSeekFile(f, 4, 0));
    ZVTestFailFileCall(f, ZV_FILE_CALL_READ, 1, STATUS_ERROR);
    uint8_t v = 0xEE;
    uint32_t got = 7;
    EXPECT_EQ(STATUS_ERROR, ZVReadFile(f, &v, 1, &got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(0xEEu, v);
    ASSERT_EQ(STATUS_OK, ZVReadFile(f, &v, 1, &got));
    EXPECT_EQ(4u, v);
}
