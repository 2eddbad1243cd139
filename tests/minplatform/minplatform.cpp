// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The suite's second platform: memory, raw handles over a descriptor or a
// block of memory, the base object and a buffered stream. Plain on purpose:
// one window per stream, refilled wherever a read falls outside it.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "minplatform_internal.h"

extern "C" {

void* ZVMalloc(size_t size) {
    // The hook is asked before malloc, so an injected failure counts as an attempt but never as a
    // live block.
    if (minAllocationFails()) return nullptr;
    // A size of 0 asks for one byte, so a null result means failure and nothing else.
    void* p = malloc(size == 0 ? 1 : size);
    if (p != nullptr) minBlockAllocated();
    return p;
}

void* ZVCalloc(size_t count, size_t size) {
    if (minAllocationFails()) return nullptr;
    // Refuses a product that does not fit size_t. Testing size first keeps the division from
    // dividing by zero.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* p = calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (p != nullptr) minBlockAllocated();
    return p;
}

void ZVFree(void* block) {
    // Null returns before the live count drops; counting it would unbalance the allocations
    // against the frees.
    if (block == nullptr) return;
    minBlockFreed();
    free(block);
}

void ZVMemset(void* dst, int value, size_t size) {
    // memset and memcpy need valid pointers even for zero bytes, so an empty request does not
    // reach them.
    if (size != 0) memset(dst, value, size);
}

void ZVMemcpy(void* dst, const void* src, size_t size) {
    if (size != 0) memcpy(dst, src, size);
}

// Returns 1 for equal and 0 for different, unlike strncmp. At most n characters count, and a
// terminator reached in both strings ends the compare early as equal.
int ZVNCompareAsciiCaseInsensitively(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Going through unsigned char keeps bytes above 0x7F positive; only A to Z are folded,
        // whatever the locale.
        int x = static_cast<unsigned char>(a[i]);
        int y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return 0;
        if (x == 0) return 1;
    }
    return 1;
}

}  // extern "C"

namespace {

_ZVfile* makeHandle() {
    _ZVfile* f = static_cast<_ZVfile*>(ZVCalloc(1, sizeof(_ZVfile)));
    // The zeroed block would leave fd at 0, which is a valid descriptor. -1 marks a handle over
    // memory until ZVOpenFile stores a real one.
    if (f != nullptr) f->fd = -1;
    return f;
}

// Reads at pos without moving the handle: STATUS_OK with *got (0 at the end).
uint32_t readAtHandle(_ZVfile* f, uint64_t pos, void* buffer, uint32_t size, uint32_t* got) {
    *got = 0;
    if (f->fd < 0) {
        if (pos >= f->memSize) return STATUS_OK;
        // With memSize 100, pos 90 and size 16, left is 10 and n becomes 10. The check above keeps
        // this subtraction from wrapping.
        const uint64_t left = f->memSize - pos;
        const uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
        memcpy(buffer, f->mem + pos, n);
        *got = n;
        return STATUS_OK;
    }
    // Keeps pos + size within a signed 64-bit file offset. A position beyond that counts as past
    // the end: OK with no bytes.
    if (pos > static_cast<uint64_t>(INT64_MAX) - size) return STATUS_OK;
    // pread may give fewer bytes than asked, so the loop goes on until the request is full or the
    // file ends. It takes its own offset and leaves the descriptor's alone.
    while (*got < size) {
        const ssize_t r = pread(f->fd, static_cast<uint8_t*>(buffer) + *got, size - *got,
                                static_cast<off_t>(pos + *got));
        if (r < 0 && errno == EINTR) continue;
        // Bytes already read are reported as a short success; the error shows only if a later read
        // at that point fails as well.
        if (r < 0) return *got != 0 ? STATUS_OK : STATUS_ERROR;
        if (r == 0) break;
        *got += static_cast<uint32_t>(r);
    }
    return STATUS_OK;
}

uint32_t handleSize(_ZVfile* f, uint64_t* size) {
    // Hiding is tested before lying, so a handle with both hooks set has no size.
    if (f->sizeHidden) return STATUS_ERROR;
    if (f->sizeLies) {
        *size = f->liedSize;
        return STATUS_OK;
    }
    if (f->fd < 0) {
        *size = f->memSize;
        return STATUS_OK;
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) return STATUS_ERROR;
    *size = static_cast<uint64_t>(st.st_size);
    return STATUS_OK;
}

}  // namespace

extern "C" {

uint32_t ZVOpenFile(const char* path, _ZVfile** out) {
    if (out == nullptr) return STATUS_ERROR;
    *out = nullptr;
    if (path == nullptr) return STATUS_ERROR;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one, before the type check below turns both away.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return STATUS_ERROR;
    struct stat st;
    // Opening a directory read-only can succeed, so the type is checked on the open descriptor and
    // only a regular file gets a handle.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return STATUS_ERROR;
    }
    _ZVfile* f = makeHandle();
    if (f == nullptr) {
        close(fd);
        return STATUS_ERROR;
    }
    f->fd = fd;
    *out = f;
    return STATUS_OK;
}

uint32_t ZVOpenMemoryFile(const void* data, uint64_t size, _ZVfile** out) {
    if (out == nullptr) return STATUS_ERROR;
    *out = nullptr;
    if (data == nullptr && size != 0) return STATUS_ERROR;
    _ZVfile* f = makeHandle();
    if (f == nullptr) return STATUS_ERROR;
    // The bytes are borrowed, not copied: they must outlive the handle and any stream reading
    // through it. Null data is accepted only with size 0, as an empty file.
    f->mem = static_cast<const uint8_t*>(data);
    f->memSize = size;
    *out = f;
    return STATUS_OK;
}

uint32_t ZVCloseFile(_ZVfile* f) {
    if (f == nullptr) return STATUS_OK;
    if (f->fd >= 0) close(f->fd);
    ZVFree(f);
    return STATUS_OK;
}

uint32_t ZVReadFile(_ZVfile* f, void* buffer, uint32_t size, uint32_t* bytesRead) {
    if (f == nullptr || bytesRead == nullptr) return STATUS_ERROR;
    *bytesRead = 0;
    uint32_t injected;
    // The hook comes before the zero-size return, so an empty read still counts as a call; one
    // refused for a null argument does not.
    if (minFileCallFails(f, 0, &injected)) return injected;
    if (size == 0) return STATUS_OK;
    uint32_t got = 0;
    if (readAtHandle(f, f->pos, buffer, size, &got) != STATUS_OK) return STATUS_ERROR;
    // readAtHandle reports the end as success with no bytes. size is not 0 here, so that can only
    // mean the end, and this call gives it a status of its own.
    if (got == 0) return STATUS_END;
    f->pos += got;
    *bytesRead = got;
    return STATUS_OK;
}

uint32_t ZVSeekFile(_ZVfile* f, uint64_t position, uint32_t mode) {
    if (f == nullptr || mode != 0) return STATUS_ERROR;
    uint32_t injected;
    if (minFileCallFails(f, 1, &injected)) return injected;
    // No range check: a position past the end is accepted and the next non-empty read answers
    // STATUS_END.
    f->pos = position;
    return STATUS_OK;
}

uint32_t ZVGetCurrentPositionOfFile(_ZVfile* f, uint64_t* position) {
    if (f == nullptr || position == nullptr) return STATUS_ERROR;
    uint32_t injected;
    if (minFileCallFails(f, 2, &injected)) return injected;
    *position = f->pos;
    return STATUS_OK;
}

void* fetchOpen(const char* url, uint32_t flags) {
    (void)url;
    (void)flags;
    return nullptr;
}

// No handle ever comes from fetchOpen to go with this table, so its entries stay null; OpenWithOps
// refuses a table without readAt.
MinFileOps httpFileOps = {nullptr, nullptr, nullptr};

}  // extern "C"

// ---- ZVobject ----

void* ZVobject::operator new(size_t size) noexcept { return ZVMalloc(size); }
void ZVobject::operator delete(void* block) noexcept { ZVFree(block); }
// The creator holds the first reference, so one Release without an Acquire destroys the object.
ZVobject::ZVobject() : count(1), magic(0x4D494E50u) {}
ZVobject::~ZVobject() { magic = 0; }
uint32_t ZVobject::Acquire() { return static_cast<uint32_t>(++count); }
uint32_t ZVobject::Release() {
    // The count is copied out first because delete this ends the object's life, and the return
    // must not read a member after that.
    const int32_t left = --count;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}
const char* ZVobject::GetObjectName() const { return "ZVobject"; }
void ZVobject::PrintRefCount() {}

// ---- ZVfileStream ----

struct MinSource {
    // Number of streams sharing this source; Clone adds one and each stream's destructor takes one
    // away.
    int refs;
    // Set only by Open. A handle given to OpenHandle stays the host's and is not closed here.
    bool ownsFile;
    _ZVfile* file;  // path or host handle
    // opsHandle and ops matter only while file is null; that test picks the kind of source
    // throughout.
    void* opsHandle;
    MinFileOps ops;
};

namespace {

MinSource* newSource() {
    MinSource* s = static_cast<MinSource*>(ZVCalloc(1, sizeof(MinSource)));
    if (s != nullptr) s->refs = 1;
    return s;
}

void dropSource(MinSource* s) {
    // Null is a stream that was never opened or whose opening failed. Otherwise only the last user
    // goes on to close the file or release the ops handle.
    if (s == nullptr || --s->refs > 0) return;
    if (s->file != nullptr && s->ownsFile) ZVCloseFile(s->file);
    if (s->file == nullptr && s->ops.release != nullptr) s->ops.release(s->opsHandle);
    ZVFree(s);
}

uint32_t sourceRead(MinSource* s, uint64_t pos, void* dst, uint32_t n, uint32_t* got) {
    if (s->file != nullptr) return readAtHandle(s->file, pos, dst, n, got);
    *got = 0;
    const uint32_t st = s->ops.readAt(s->opsHandle, pos, dst, n, got);
    // A table may report the end as STATUS_END. It is turned into success with no bytes, the form
    // readAtHandle uses, so fill and take know one kind of end.
    if (st == STATUS_END) {
        *got = 0;
        return STATUS_OK;
    }
    return st;
}

}  // namespace

ZVfileStream::ZVfileStream()
    : pos(0), windowPos(0), windowLen(0), capacity(0), window(nullptr), src(nullptr), refills(0), spare() {}

ZVfileStream::~ZVfileStream() {
    ZVFree(window);
    dropSource(src);
}

ZVfileStream* ZVfileStream::Clone() {
    if (src == nullptr) return nullptr;
    ZVfileStream* c = new ZVfileStream();
    // operator new is noexcept, so a failed allocation skips the constructor and yields null
    // instead of throwing.
    if (c == nullptr) return nullptr;
    c->window = static_cast<uint8_t*>(ZVMalloc(capacity));
    if (c->window == nullptr) {
        delete c;
        return nullptr;
    }
    c->capacity = capacity;
    // The source is shared only after the window exists, so the delete above drops no reference.
    // The clone starts at position 0 with an empty window of its own.
    c->src = src;
    ++src->refs;
    return c;
}

uint32_t ZVfileStream::Unused1() { return STATUS_ERROR; }
uint32_t ZVfileStream::Unused2() { return STATUS_ERROR; }
uint32_t ZVfileStream::Unused3() { return STATUS_ERROR; }

uint32_t ZVfileStream::Open(const char* path, uint32_t bufferSize, uint32_t mode) {
    (void)mode;
    if (src != nullptr || bufferSize == 0) return STATUS_ERROR;
    _ZVfile* f = nullptr;
    if (ZVOpenFile(path, &f) != STATUS_OK) return STATUS_ERROR;
    const uint32_t st = OpenHandle(f, bufferSize, mode);
    if (st != STATUS_OK) {
        // A failed OpenHandle has not kept the file, so it must be closed here. Ownership passes
        // to the source only after success.
        ZVCloseFile(f);
        return st;
    }
    src->ownsFile = true;
    return STATUS_OK;
}

uint32_t ZVfileStream::OpenHandle(_ZVfile* file, uint32_t bufferSize, uint32_t mode) {
    (void)mode;
    if (src != nullptr || file == nullptr || bufferSize == 0) return STATUS_ERROR;
    MinSource* s = newSource();
    window = static_cast<uint8_t*>(ZVMalloc(bufferSize));
    // Both allocations are tried before the check, and ZVFree takes null, so one branch undoes
    // either failure. src is still null then, and the stream can be opened again.
    if (s == nullptr || window == nullptr) {
        ZVFree(s);
        ZVFree(window);
        window = nullptr;
        return STATUS_ERROR;
    }
    s->file = file;
    src = s;
    capacity = bufferSize;
    return STATUS_OK;
}

uint32_t ZVfileStream::OpenWithOps(void* handle, uint32_t bufferSize, uint32_t mode, MinFileOps ops) {
    (void)mode;
    if (src != nullptr || ops.readAt == nullptr || bufferSize == 0) return STATUS_ERROR;
    MinSource* s = newSource();
    window = static_cast<uint8_t*>(ZVMalloc(bufferSize));
    if (s == nullptr || window == nullptr) {
        ZVFree(s);
        ZVFree(window);
        window = nullptr;
        return STATUS_ERROR;
    }
    // Nothing is stored before this point, so on failure the handle stays the caller's and release
    // is not called.
    s->opsHandle = handle;
    s->ops = ops;
    src = s;
    capacity = bufferSize;
    return STATUS_OK;
}

uint64_t ZVfileStream::GetPosition() { return pos; }

uint32_t ZVfileStream::Seek(uint64_t position) {
    // No I/O and no change to the window: coming back inside it costs no refill.
    pos = position;
    return STATUS_OK;
}

uint32_t ZVfileStream::SeekToEnd() {
    if (src == nullptr) return STATUS_ERROR;
    uint64_t size = 0;
    if (src->file != nullptr) {
        if (handleSize(src->file, &size) != STATUS_OK) return STATUS_ERROR;
    } else if (src->ops.length == nullptr || src->ops.length(src->opsHandle, &size) != STATUS_OK) {
        return STATUS_ERROR;
    }
    // The position moves only once the size is known; a failure leaves it where it was.
    pos = size;
    return STATUS_OK;
}

bool ZVfileStream::fill(uint64_t at) {
    ++refills;
    uint32_t got = 0;
    // The window is emptied before the read, since a failed read may already have overwritten part
    // of the buffer.
    windowLen = 0;
    if (sourceRead(src, at, window, capacity, &got) != STATUS_OK || got == 0) return false;
    windowPos = at;
    windowLen = got;
    return true;
}

uint32_t ZVfileStream::take(void* dstVoid, uint32_t count) {
    if (src == nullptr) return 0;
    uint8_t* dst = static_cast<uint8_t*>(dstVoid);
    uint32_t done = 0;
    while (done < count) {
        // With windowPos 100 and windowLen 64, pos 130 gives offset 30 and 34 bytes to copy.
        // Comparing first keeps the subtraction from wrapping, and an empty window never matches.
        if (pos >= windowPos && pos - windowPos < windowLen) {
            const uint32_t at = static_cast<uint32_t>(pos - windowPos);
            uint32_t n = windowLen - at;
            if (n > count - done) n = count - done;
            memcpy(dst + done, window + at, n);
            done += n;
            pos += n;
        } else if (count - done >= capacity) {
            // A remainder at least as large as the window goes straight to the caller and leaves
            // the window as it is. With capacity 16, window [0, 16), pos 10 and count 40, 6 bytes
            // are copied and 34 read directly.
            ++refills;
            uint32_t got = 0;
            if (sourceRead(src, pos, dst + done, count - done, &got) != STATUS_OK || got == 0) break;
            done += got;
            pos += got;
        } else if (!fill(pos)) {
            break;
        }
    }
    return done;
}

uint32_t ZVfileStream::ReadUInt64LE(uint64_t* value) {
    uint8_t b[8];
    const uint32_t n = take(b, 8);
    // A short read leaves *value alone, but the bytes it got are consumed and pos has moved past
    // them.
    if (n == 8 && value != nullptr) {
        uint64_t v = 0;
        // Starts at the last byte, so b[0] ends up lowest: 01 02 00 00 00 00 00 00 gives 0x0201.
        for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
        *value = v;
    }
    return n;
}

uint32_t ZVfileStream::ReadUInt32LE(uint32_t* value) {
    uint8_t b[4];
    const uint32_t n = take(b, 4);
    if (n == 4 && value != nullptr) {
        *value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                 (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    return n;
}

uint32_t ZVfileStream::ReadUInt16LE(uint16_t* value) {
    uint8_t b[2];
    const uint32_t n = take(b, 2);
    if (n == 2 && value != nullptr) *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return n;
}

uint32_t ZVfileStream::ReadUInt8(uint8_t* value) {
    uint8_t b = 0;
    const uint32_t n = take(&b, 1);
    if (n == 1 && value != nullptr) *value = b;
    return n;
}

uint32_t ZVfileStream::Read(uint32_t count, void* buffer) {
    if (buffer == nullptr && count != 0) return STATUS_ERROR;
    // The result is a status, not a count. On a short read the bytes found are already in buffer
    // and pos has moved; a count of 0 succeeds even without a source.
    return take(buffer, count) == count ? STATUS_OK : STATUS_ERROR;
}

uint64_t minStreamRefills(const ZVfileStream* stream) { return stream->refills; }
