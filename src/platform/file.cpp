// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Raw file handles over a file descriptor or a block of memory.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_internal.h"
#include "testhooks.h"
#include "zvavi_open.h"
#include "zvplatform.h"

// Without 64-bit offsets a 32-bit build cannot read past 2 GiB, and fstat
// fails on larger files.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

// Serves reads from one of three sources behind a single handle: a descriptor opened from a path,
// a caller's block of memory, or a caller's table of operations. The kind is not stored: a
// non-null ops.read marks an operations handle, then a non-negative fd a file, and what is left is
// memory. ZVReadFile keeps a moving position on top of zvFileReadAt, which takes its offset as an
// argument. Seeks, reads and position queries share that one position without a lock.
struct _ZVfile {
    int fd;                     // -1 for a memory or operations handle
    const uint8_t* data;        // memory handle
    uint64_t size;              // memory handle
    uint64_t position;
    void* opsHandle;            // operations handle (owned: ops.close runs at the close)
    ZVFileOps ops;              // read is null for the other kinds
#if defined(ZV_TEST_HOOKS)
    // Only the suite's copy of the platform carries injection state.
    uint32_t callCount[3];
    uint32_t failAt[3];         // 0 = off
    ZVStatus failStatus[3];
    bool sizeHidden;
    bool sizeLies;
    uint64_t liedSize;
#endif
};

namespace {

_ZVfile* newHandle() {
    _ZVfile* file = static_cast<_ZVfile*>(ZVCalloc(1, sizeof(_ZVfile)));
    // Zero is a valid descriptor, so a handle left at 0 would pass for an open file, and its close
    // would close descriptor 0.
    if (file != nullptr) file->fd = -1;
    return file;
}

// True when the test hooks asked this call to fail; *status is then its result.
#if defined(ZV_TEST_HOOKS)
bool injectedFailure(_ZVfile* file, ZVFileCall call, ZVStatus* status) {
    // Counted even with no failure armed, because ZVTestFailFileCall sets its target relative to
    // the calls already made.
    uint32_t n = ++file->callCount[call];
    if (file->failAt[call] != 0 && n == file->failAt[call]) {
        *status = file->failStatus[call];
        return true;
    }
    return false;
}
#else
inline bool injectedFailure(_ZVfile*, ZVFileCall, ZVStatus*) { return false; }
#endif

// An errno outside the list, such as EMFILE, becomes a read error; zvOpenFile also hands out the
// raw number as the detail.
int32_t reasonOfErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ZVAVI_REASON_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ZVAVI_REASON_PERMISSION;
    // Opening a socket's path fails with ENXIO, so the S_ISREG check in zvOpenFile never gets to
    // see it.
    case ENXIO:
    case ENODEV:
        return ZVAVI_REASON_NOT_REGULAR;
    case ENOMEM:
        return ZVAVI_REASON_NO_MEMORY;
    default:
        return ZVAVI_REASON_READ_ERROR;
    }
}

ZVStatus openFailed(int32_t* reason, int32_t* detail, int32_t why, int32_t error) {
    *reason = why;
    *detail = error;
    return STATUS_ERROR;
}

}  // namespace

ZVStatus zvOpenFile(const char* path, _ZVfile** outFile, int32_t* reason, int32_t* detail) {
    *outFile = nullptr;
    if (path == nullptr) return openFailed(reason, detail, ZVAVI_REASON_INVALID_ARGUMENT, 0);
    // Non-blocking, so that a FIFO without a writer (or a device that waits
    // for a carrier) cannot hold the open; only regular files are read, and
    // on those the flag has no effect.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        return openFailed(reason, detail, reasonOfErrno(e), e);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        const int e = errno;
        ::close(fd);
        return openFailed(reason, detail, reasonOfErrno(e), e);
    }
    // A directory opens read-only without an error and is turned away here. Asking the descriptor
    // rather than the path means that the file checked is the file read, even if the path is
    // replaced meanwhile.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return openFailed(reason, detail, ZVAVI_REASON_NOT_REGULAR, 0);
    }
    _ZVfile* file = newHandle();
    if (file == nullptr) {
        ::close(fd);
        return openFailed(reason, detail, ZVAVI_REASON_NO_MEMORY, 0);
    }
    // From here ZVCloseFile closes the descriptor; each failure above had to close it itself.
    file->fd = fd;
    *outFile = file;
    return STATUS_OK;
}

extern "C" {

ZVStatus ZVOpenFile(const char* path, _ZVfile** outFile) {
    if (outFile == nullptr) return STATUS_ERROR;
    int32_t reason, detail;
    return zvOpenFile(path, outFile, &reason, &detail);
}

// The block is borrowed, not copied: it must outlive the handle, and closing the handle does not
// free it.
ZVStatus ZVOpenMemoryFile(const void* data, uint64_t size, _ZVfile** outFile) {
    if (outFile == nullptr) return STATUS_ERROR;
    *outFile = nullptr;
    // Null with size 0 is accepted and makes an empty file.
    if (data == nullptr && size != 0) return STATUS_ERROR;
    _ZVfile* file = newHandle();
    if (file == nullptr) return STATUS_ERROR;
    file->data = static_cast<const uint8_t*>(data);
    file->size = size;
    *outFile = file;
    return STATUS_OK;
}

// Ownership of the caller's handle passes only on success; on a failure its close operation is not
// run. The table is copied, so the caller's own need not stay alive.
ZVStatus ZVOpenFileWithOps(void* handle, const ZVFileOps* ops, _ZVfile** outFile) {
    if (outFile == nullptr) return STATUS_ERROR;
    *outFile = nullptr;
    if (ops == nullptr || ops->read == nullptr) return STATUS_ERROR;
    _ZVfile* file = newHandle();
    if (file == nullptr) return STATUS_ERROR;
    file->opsHandle = handle;
    file->ops = *ops;
    *outFile = file;
    return STATUS_OK;
}

ZVStatus ZVCloseFile(_ZVfile* file) {
    // Null is accepted, as by every close function of the library.
    if (file == nullptr) return STATUS_OK;
    if (file->fd >= 0) ::close(file->fd);
    if (file->ops.read != nullptr && file->ops.close != nullptr) file->ops.close(file->opsHandle);
    ZVFree(file);
    return STATUS_OK;
}

// A short read is a success; STATUS_END comes only when nothing was read. With 10 bytes and the
// position at 8, a read of 4 gives 2 bytes and STATUS_OK, and the next gives 0 and STATUS_END. A
// failed read leaves the position where it was.
ZVStatus ZVReadFile(_ZVfile* file, void* buffer, uint32_t size, uint32_t* bytesRead) {
    if (file == nullptr || bytesRead == nullptr || (buffer == nullptr && size != 0)) return STATUS_ERROR;
    *bytesRead = 0;
    ZVStatus injected;
    if (injectedFailure(file, ZV_FILE_CALL_READ, &injected)) return injected;
    if (size == 0) return STATUS_OK;
    uint32_t got = 0;
    if (zvFileReadAt(file, file->position, buffer, size, &got) != STATUS_OK) return STATUS_ERROR;
    if (got == 0) return STATUS_END;
    file->position += got;
    *bytesRead = got;
    return STATUS_OK;
}

// Mode 0, an absolute position, is the only one accepted. The position is not compared with the
// size: in a file or memory handle a seek past the end succeeds, and the next non-empty read
// returns STATUS_END.
ZVStatus ZVSeekFile(_ZVfile* file, uint64_t position, uint32_t mode) {
    if (file == nullptr || mode != 0) return STATUS_ERROR;
    ZVStatus injected;
    if (injectedFailure(file, ZV_FILE_CALL_SEEK, &injected)) return injected;
    file->position = position;
    return STATUS_OK;
}

ZVStatus ZVGetCurrentPositionOfFile(_ZVfile* file, uint64_t* position) {
    if (file == nullptr || position == nullptr) return STATUS_ERROR;
    ZVStatus injected;
    if (injectedFailure(file, ZV_FILE_CALL_GETPOS, &injected)) return injected;
    *position = file->position;
    return STATUS_OK;
}

#if defined(ZV_TEST_HOOKS)
void ZVTestFailFileCall(_ZVfile* file, enum ZVFileCall call, uint32_t nth, ZVStatus status) {
    if (file == nullptr || call < 0 || call > 2) return;
    // Turns "the nth call from now" into an absolute call number: after 3 reads, nth = 2 stores 5,
    // so the next read passes and the one after it fails, once.
    file->failAt[call] = nth == 0 ? 0 : file->callCount[call] + nth;
    file->failStatus[call] = status;
}

void ZVTestHideFileSize(_ZVfile* file, int hidden) {
    if (file != nullptr) file->sizeHidden = hidden != 0;
}

// Changes only what zvFileSize reports; reads still end where the data does.
void ZVTestLieAboutFileSize(_ZVfile* file, int lie, uint64_t size) {
    if (file == nullptr) return;
    file->sizeLies = lie != 0;
    file->liedSize = size;
}

uint32_t ZVTestFileCallCount(_ZVfile* file, enum ZVFileCall call) {
    if (file == nullptr || call < 0 || call > 2) return 0;
    return file->callCount[call];
}
#endif

}  // extern "C"

ZVStatus zvFileReadAt(_ZVfile* file, uint64_t position, void* buffer, uint32_t size, uint32_t* got) {
    *got = 0;
    if (file->ops.read != nullptr) {
        if (size == 0) return STATUS_OK;
        const ZVStatus st = file->ops.read(file->opsHandle, position, buffer, size, got);
        // Bytes a callback reports together with STATUS_END are dropped, so a last short piece has
        // to come with STATUS_OK.
        if (st == STATUS_END) *got = 0;
        if (st == STATUS_OK || st == STATUS_END) return STATUS_OK;
        *got = 0;
        return STATUS_ERROR;
    }
    if (file->fd < 0) {
        // This also keeps the subtraction below from wrapping around.
        if (position >= file->size) return STATUS_OK;
        uint64_t left = file->size - position;
        // Compared in 64 bits before narrowing: 5 GiB left, cut to 32 bits first, would look like
        // 1 GiB.
        uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
        ZVMemcpy(buffer, file->data + position, n);
        *got = n;
        return STATUS_OK;
    }
    // pread takes a signed offset: a position beyond its range is past any
    // end, and the read must not run over it.
    const uint64_t maxOffset = static_cast<uint64_t>(INT64_MAX);
    if (position >= maxOffset) return STATUS_OK;
    // At 10 bytes below the largest offset, a read of 100 is cut to 10.
    if (size > maxOffset - position) size = static_cast<uint32_t>(maxOffset - position);
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    // pread may return fewer bytes than asked for, so the loop goes on until the buffer is full or
    // a read returns 0.
    while (*got < size) {
        ssize_t r = ::pread(file->fd, dst + *got, size - *got, static_cast<off_t>(position + *got));
        if (r < 0) {
            if (errno == EINTR) continue;
            // Bytes already read are handed over as a success; if the fault persists, a read from
            // where they stop reports it.
            return *got != 0 ? STATUS_OK : STATUS_ERROR;
        }
        if (r == 0) break;
        *got += static_cast<uint32_t>(r);
    }
    return STATUS_OK;
}

ZVStatus zvFileSize(_ZVfile* file, uint64_t* size) {
#if defined(ZV_TEST_HOOKS)
    if (file->sizeHidden) return STATUS_ERROR;
    if (file->sizeLies) {
        *size = file->liedSize;
        return STATUS_OK;
    }
#endif
    if (file->ops.read != nullptr) {
        // The size operation is optional; without it the size is unknown and the call fails,
        // though reads still work.
        return file->ops.size != nullptr ? file->ops.size(file->opsHandle, size) : STATUS_ERROR;
    }
    if (file->fd < 0) {
        *size = file->size;
        return STATUS_OK;
    }
    struct stat st;
    // Asked afresh at each call, so a file that has grown since the open reports its present size.
    if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return STATUS_ERROR;
    *size = static_cast<uint64_t>(st.st_size);
    return STATUS_OK;
}
