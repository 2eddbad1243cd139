// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Why an open failed: every file-side and walk-side cause made for real, the
// reason and detail it gives, and that the plain opens keep their results.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>

#include <set>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

// Checks the reason and detail that a failed open reports, by making the failures happen: bad
// paths, cut or foreign files, a file without read permission, failing allocations and wrong
// arguments. Most tests build an AVI in memory, damage it at a known offset, write it to a
// temporary file and open it through the path helper; others open a host handle over the same kind
// of bytes. Outputs are mostly filled with values the library should replace, so a field left
// unwritten shows up as a mismatch.
ZVAviOpenFailure openPath(const std::string& path, ZVStatus* status = nullptr) {
    ZVAviOpenFailure failure = {-1, -1};
    // A handle that is not null beforehand proves that a failed open clears it; the value is never
    // dereferenced.
    ZVAviDemux* h = reinterpret_cast<ZVAviDemux*>(1);
    const ZVStatus s = ZVAviPushOpenEx(path.c_str(), nullptr, &h, &failure);
    if (status != nullptr) *status = s;
    if (s == STATUS_OK) {
        ZVAviPushClose(h);
    } else {
        EXPECT_EQ(nullptr, h);
    }
    return failure;
}

// The failure of an open made by an unprivileged user, in a child process:
// root reads every file, so a permission failure needs another user.
ZVAviOpenFailure openPathAsNobody(const std::string& path) {
    // The pipe carries the failure record back, since the child's memory is its own after the
    // fork.
    int fds[2];
    if (pipe(fds) != 0) return {-1, errno};
    const pid_t pid = fork();
    if (pid == 0) {
        ZVAviOpenFailure f = {-1, -1};
        // The group has to change first: once setuid has given up root, setgid would be refused.
        // If either call fails the record keeps its -1 reason, which the caller takes as a sign to
        // skip.
        if (setgid(65534) == 0 && setuid(65534) == 0) f = openPath(path);
        (void)!write(fds[1], &f, sizeof(f));
        // _exit leaves without running the exit handlers or flushing the stdio buffers the child
        // inherited from the test process.
        _exit(0);
    }
    // With the parent's copy of the write end closed, the read below sees the end of the pipe if
    // the child dies before writing, instead of waiting forever.
    close(fds[1]);
    ZVAviOpenFailure f = {-1, -1};
    if (read(fds[0], &f, sizeof(f)) != static_cast<ssize_t>(sizeof(f))) f = {-1, -1};
    close(fds[0]);
    int status = 0;
    // Reaps the child so that it does not stay behind as a zombie; its exit status is not used.
    waitpid(pid, &status, 0);
    return f;
}

Bytes goodFile() { return build(videoAudio(10, 5)).bytes; }

// A platform without the extensions (the suite's second one) cannot say why
// a file did not open: NOT_KNOWN, no detail.
bool platformTells() { return (ZVAviGetPlatformFeatures() & ZVAVI_PLATFORM_REASONS) != 0; }
int32_t fileReason(int32_t reason) { return platformTells() ? reason : ZVAVI_REASON_NOT_KNOWN; }
int32_t fileDetail(int32_t detail) { return platformTells() ? detail : 0; }

// One failing path and what its open must report; the name labels the row in a test failure.
struct Row {
    const char* name;
    std::string path;
    int32_t reason;
    int32_t detail;  // -1: not checked
};

}  // namespace

TEST(OpenReason, EachCauseGivesItsReason) {
    const AviLayout good = build(videoAudio(10, 5));
    const std::string dir = testing::TempDir() + "zvavi_reasons";
    ::mkdir(dir.c_str(), 0755);
    const std::string fifo = dir + "/fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));

    // The key read after the hdrl list fails: 4 bytes of a header are left.
    Bytes noMovi = good.bytes;
    truncate(noMovi, good.moviDataPos - 12 + 4);
    // A movi list and no stream list, then the start of a chunk header.
    const Bytes noStream = cat({riff("AVI ", {list("hdrl", {avih(MainHeader{})}),
                                              list("movi", {chunk("00dc", pattern(10))})}),
                                fourccBytes("JUNK")});
    Bytes cutInAvih = good.bytes;
    truncate(cutInAvih, good.avihDataPos + 20);
    Bytes wave = good.bytes;
    overwrite(wave, 8, fourccBytes("WAVE"));
    const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 'x', 'y', 'z', '\n'};

    std::vector<Row> rows = {
        {"missing file", dir + "/missing.avi", fileReason(ZVAVI_REASON_NOT_FOUND), fileDetail(ENOENT)},
        {"a file as a directory", writeTempFile(goodFile()) + "/x.avi", fileReason(ZVAVI_REASON_NOT_FOUND),
         fileDetail(ENOTDIR)},
        {"directory", dir, fileReason(ZVAVI_REASON_NOT_REGULAR), 0},
        {"FIFO without a writer", fifo, fileReason(ZVAVI_REASON_NOT_REGULAR), 0},
        {"character device", "/dev/zero", fileReason(ZVAVI_REASON_NOT_REGULAR), 0},
        {"empty file", writeTempFile({}), ZVAVI_REASON_NOT_AVI, 0},
        {"text file", writeTempFile(text), ZVAVI_REASON_NOT_AVI, 0},
        {"RIFF WAVE", writeTempFile(wave), ZVAVI_REASON_NOT_AVI, 0},
        {"cut inside avih", writeTempFile(cutInAvih), ZVAVI_REASON_HEADERS_DAMAGED, 0},
        {"cut before the movi list", writeTempFile(noMovi), ZVAVI_REASON_NO_MOVI, 0},
        {"movi list without a stream", writeTempFile(noStream), ZVAVI_REASON_NO_STREAM, 0},
    };
    // A regular file whose reads fail: the memory of a process, where
    // nothing is mapped at address 0. Without the platform's word the failed
    // read looks like the end of the data.
    if (::access("/proc/self/mem", R_OK) == 0) {
        rows.push_back({"read error", "/proc/self/mem",
                        platformTells() ? ZVAVI_REASON_READ_ERROR : ZVAVI_REASON_NOT_AVI, fileDetail(EIO)});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZVStatus status = 0;
        const ZVAviOpenFailure f = openPath(row.path, &status);
        EXPECT_EQ(STATUS_ERROR, status);
        EXPECT_EQ(row.reason, f.reason) << ZVAviReasonText(f.reason);
        if (row.detail >= 0) {
            EXPECT_EQ(row.detail, f.detail);
        }
        // The plain open keeps its result.
        ZVAviDemux* h = reinterpret_cast<ZVAviDemux*>(1);
        EXPECT_EQ(STATUS_ERROR, ZVAviPushOpen(row.path.c_str(), &h));
        EXPECT_EQ(nullptr, h);
    }
    ::unlink(fifo.c_str());
    ::rmdir(dir.c_str());

    ZVStatus status = 0;
    const ZVAviOpenFailure ok = openPath(writeTempFile(good.bytes), &status);
    EXPECT_EQ(STATUS_OK, status);
    EXPECT_EQ(ZVAVI_REASON_NONE, ok.reason);
    EXPECT_EQ(0, ok.detail);
}

TEST(OpenReason, UnreadableFile) {
    const std::string path = writeTempFile(goodFile());
    ASSERT_EQ(0, ::chmod(path.c_str(), 0));
    const ZVAviOpenFailure f = geteuid() == 0 ? openPathAsNobody(path) : openPath(path);
    if (geteuid() == 0 && f.reason == -1) GTEST_SKIP() << "cannot run as user 65534 here";
    EXPECT_EQ(fileReason(ZVAVI_REASON_PERMISSION), f.reason);
    EXPECT_EQ(fileDetail(EACCES), f.detail);
}

// The walk's reasons are the same over a host handle.
TEST(OpenReason, OverAHostHandle) {
    const AviLayout good = build(videoAudio(10, 5));
    Bytes cutInAvih = good.bytes;
    truncate(cutInAvih, good.avihDataPos + 20);
    const struct {
        const char* name;
        Bytes bytes;
        int32_t reason;
    } rows[] = {
        {"empty", {}, ZVAVI_REASON_NOT_AVI},
        {"cut inside avih", cutInAvih, ZVAVI_REASON_HEADERS_DAMAGED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryFile mem(row.bytes);
        ZVAviOpenFailure f = {-1, -1};
        ZVAviDemux* h = nullptr;
        EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenExternalEx(mem.get(), nullptr, &h, &f));
        EXPECT_EQ(nullptr, h);
        EXPECT_EQ(row.reason, f.reason);
    }
}

// Every allocation of the open failing in turn: each failed open says it
// ran out of memory, none is taken for a damaged file. A platform that
// counts no failed allocation leaves those inside it, or inside the walk,
// not known or the walk's.
TEST(OpenReason, AllocationFailures) {
    const std::string path = writeTempFile(build(openDmlFile(4, 2, 2)).bytes);
    MemoryFile mem(build(openDmlFile(4, 2, 2)).bytes);
    for (int external = 0; external < 2; ++external) {
        uint32_t failed = 0;
        for (uint32_t nth = 1; nth < 200; ++nth) {
            SCOPED_TRACE(nth);
            ZVAviOpenFailure f = {-1, -1};
            ZVAviDemux* h = nullptr;
            ZVTestFailAllocation(nth, 0);
            const ZVStatus s = external ? ZVAviPushOpenExternalEx(mem.get(), nullptr, &h, &f)
                                        : ZVAviPushOpenEx(path.c_str(), nullptr, &h, &f);
            ZVTestFailAllocation(0, 0);
            if (s == STATUS_OK) {
                ZVAviPushClose(h);
                EXPECT_EQ(ZVAVI_REASON_NONE, f.reason);
                continue;
            }
            ++failed;
            if (platformTells()) {
                EXPECT_EQ(ZVAVI_REASON_NO_MEMORY, f.reason) << ZVAviReasonText(f.reason);
            } else {
                EXPECT_NE(ZVAVI_REASON_NONE, f.reason);
            }
        }
        EXPECT_GT(failed, 5u);
    }
}

TEST(OpenReason, InvalidArguments) {
    const std::string path = writeTempFile(goodFile());
    // The first version's record ends with the abort token: one shorter is
    // refused, one of that size (a host built before the request bound) taken.
    const uint32_t firstVersion = offsetof(ZVAviOpenOptions, abort) + sizeof(void*);
    ZVAviOpenOptions small = {};
    small.structSize = firstVersion - 4;
    ZVAviOpenOptions first = {};
    first.structSize = firstVersion;
    // A longer record from a newer host: taken when what it adds is zero.
    struct Longer {
        ZVAviOpenOptions known;
        uint32_t added;
    } longer = {};
    longer.known.structSize = sizeof(longer);
    ZVAviOpenOptions exact = {};
    exact.structSize = sizeof(exact);

    ZVAviOpenFailure f = {-1, -1};
    ZVAviDemux* h = reinterpret_cast<ZVAviDemux*>(1);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenEx(nullptr, nullptr, &h, &f));
    EXPECT_EQ(ZVAVI_REASON_INVALID_ARGUMENT, f.reason);
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenExternalEx(nullptr, nullptr, &h, &f));
    EXPECT_EQ(ZVAVI_REASON_INVALID_ARGUMENT, f.reason);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenEx(path.c_str(), nullptr, nullptr, &f));
    EXPECT_EQ(ZVAVI_REASON_INVALID_ARGUMENT, f.reason);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenEx(path.c_str(), &small, &h, &f));
    EXPECT_EQ(ZVAVI_REASON_INVALID_ARGUMENT, f.reason);
    longer.added = 1;
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenEx(path.c_str(), &longer.known, &h, &f));
    EXPECT_EQ(ZVAVI_REASON_INVALID_ARGUMENT, f.reason);

    longer.added = 0;
    for (const ZVAviOpenOptions* o : {&exact, &longer.known, &first}) {
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenEx(path.c_str(), o, &h, &f));
        EXPECT_EQ(ZVAVI_REASON_NONE, f.reason);
        ZVAviPushClose(h);
    }
    // The failure record is optional.
    ASSERT_EQ(STATUS_OK, ZVAviPushOpenEx(path.c_str(), nullptr, &h, nullptr));
    ZVAviPushClose(h);
}

TEST(OpenReason, Texts) {
    std::set<std::string> seen;
    for (int32_t r = ZVAVI_REASON_NONE; r <= ZVAVI_REASON_BAD_REPLY; ++r) {
        const char* t = ZVAviReasonText(r);
        ASSERT_NE(nullptr, t);
        EXPECT_TRUE(seen.insert(t).second) << t;
    }
    EXPECT_STREQ("unknown reason", ZVAviReasonText(-1));
    EXPECT_STREQ("unknown reason", ZVAviReasonText(ZVAVI_REASON_BAD_REPLY + 1));
    EXPECT_STREQ("ok", ZVAviStatusText(STATUS_OK));
    EXPECT_STREQ("error", ZVAviStatusText(STATUS_ERROR));
    EXPECT_STREQ("no further entry", ZVAviStatusText(STATUS_END));
    EXPECT_STREQ("unknown status", ZVAviStatusText(0x5A5A));
}
