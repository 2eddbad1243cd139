// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers

#include "ZVfileStream.h"

#include "../format/bytes.h"
#include "stream_source.h"
#include "testhooks.h"
#include "zvavi_open.h"

namespace {
// The smallest window a stream keeps, so that typed reads never bypass it.
const uint32_t kMinBufferSize = 16;
// Read-ahead bound. A source read that starts where the last one ended
// (sequential reading) takes twice its bytes, up to this; any other takes
// the opened size again. The index readers walk "idx1" and
// "ix##" entries in order with small reads: with 4 KiB refills a system call
// per 256 entries, not the entries, is what a seek-table build waits for.
// From 64 KiB on, a read from the page cache costs about what a copy does.
const uint32_t kReadAheadBytes = 64 * 1024;

// The n bytes at pos when the window holds all of them, else null. Typed
// reads decode straight from the window: the index readers make millions of
// them, and a call per read into the general copy loop is what they cost.
const uint8_t* inWindow(const uint8_t* buffer, uint64_t start, uint32_t fill, uint64_t pos, uint32_t n) {
    if (pos < start || pos - start >= fill || fill - static_cast<uint32_t>(pos - start) < n) return nullptr;
    return buffer + static_cast<uint32_t>(pos - start);
}

void closeFetched(void* handle) {
    if (httpFileOps.close != nullptr) httpFileOps.close(handle);
}

void streamFailure(const void* stream, int32_t* reason, int32_t* detail) {
    static_cast<const ZVfileStream*>(stream)->GetFailure(reason, detail);
}

void streamPlanRun(const void* stream, uint64_t from, uint64_t to) {
    const_cast<ZVfileStream*>(static_cast<const ZVfileStream*>(stream))->PlanRun(from, to);
}
}  // namespace

// Here, beside the stream's constructor, so that a static link that pulls
// in the stream pulls in the table too: libzvavi's reference to it is weak,
// and a weak reference alone takes nothing from an archive.
extern "C" const ZVPlatformExtensionTable ZVPlatformExtensions = {
    sizeof(ZVPlatformExtensionTable), 0, fetchOpenWith, fetchLastFailure, closeFetched,
    fetchClockMs, ZVFailedAllocationCount, streamFailure, streamPlanRun};

ZVfileStream::ZVfileStream()
    : source(nullptr), buffer(nullptr), bufferSize(0), bufferStart(0), bufferFill(0),
      bufferCapacity(0), lastReadEnd(0), lastReadBytes(0), position(0), sourceReads(0),
      failReason(ZVAVI_REASON_NONE), failDetail(0) {}

ZVfileStream::~ZVfileStream() {
    ZVFree(buffer);
    if (source != nullptr) source->Release();
}

const char* ZVfileStream::GetObjectName() const { return "ZVfileStream"; }

ZVStatus ZVfileStream::attach(ZVStreamSource* s, uint32_t size) {
    if (size < kMinBufferSize) size = kMinBufferSize;
    uint8_t* b = static_cast<uint8_t*>(ZVMalloc(size));
    if (b == nullptr) return STATUS_ERROR;
    source = s;
    buffer = b;
    bufferSize = size;
    bufferCapacity = size;
    lastReadEnd = 0;
    lastReadBytes = 0;
    bufferStart = 0;
    bufferFill = 0;
    position = 0;
    return STATUS_OK;
}

void ZVfileStream::noteReadFailure() {
    // The first failure is kept: what follows it is often its consequence.
    if (failReason == ZVAVI_REASON_NONE) {
        failReason = ZVAVI_REASON_READ_ERROR;
        failDetail = source->lastError();
    }
}

ZVStatus ZVfileStream::failed(int32_t reason, int32_t detail) {
    failReason = reason;
    failDetail = detail;
    return STATUS_ERROR;
}

ZVfileStream* ZVfileStream::Clone() {
    if (source == nullptr) return nullptr;
    ZVfileStream* clone = new ZVfileStream();
    if (clone == nullptr) return nullptr;
    source->Acquire();
    if (clone->attach(source, bufferSize) != STATUS_OK) {
        source->Release();
        delete clone;
        return nullptr;
    }
    return clone;
}

ZVStatus ZVfileStream::Reserved1() { return STATUS_ERROR; }
ZVStatus ZVfileStream::Reserved2() { return STATUS_ERROR; }
ZVStatus ZVfileStream::Reserved3() { return STATUS_ERROR; }

ZVStatus ZVfileStream::Open(const char* path, uint32_t size, uint32_t mode) {
    (void)mode;
    if (source != nullptr || path == nullptr) return failed(ZVAVI_REASON_INVALID_ARGUMENT, 0);
    int32_t reason = ZVAVI_REASON_NONE;
    int32_t detail = 0;
    ZVStreamSource* s = ZVStreamSource::openPath(path, &reason, &detail);
    if (s == nullptr) return failed(reason, detail);
    if (attach(s, size) != STATUS_OK) {
        s->Release();
        return failed(ZVAVI_REASON_NO_MEMORY, 0);
    }
    return STATUS_OK;
}

ZVStatus ZVfileStream::OpenHandle(_ZVfile* file, uint32_t size, uint32_t mode) {
    (void)mode;
    if (source != nullptr || file == nullptr) return failed(ZVAVI_REASON_INVALID_ARGUMENT, 0);
    ZVStreamSource* s = ZVStreamSource::overHandle(file);
    if (s == nullptr) return failed(ZVAVI_REASON_NO_MEMORY, 0);
    if (attach(s, size) != STATUS_OK) {
        s->Release();
        return failed(ZVAVI_REASON_NO_MEMORY, 0);
    }
    return STATUS_OK;
}

ZVStatus ZVfileStream::OpenWithOps(void* handle, uint32_t size, uint32_t mode, ZVFileOps ops) {
    (void)mode;
    if (source != nullptr || ops.read == nullptr) return failed(ZVAVI_REASON_INVALID_ARGUMENT, 0);
    ZVStreamSource* s = ZVStreamSource::overOps(handle, ops);
    if (s == nullptr) return failed(ZVAVI_REASON_NO_MEMORY, 0);
    if (attach(s, size) != STATUS_OK) {
        // The handle stays the caller's on failure.
        s->disown();
        s->Release();
        return failed(ZVAVI_REASON_NO_MEMORY, 0);
    }
    return STATUS_OK;
}

uint64_t ZVfileStream::GetPosition() { return position; }

void ZVfileStream::PlanRun(uint64_t from, uint64_t to) {
    if (source != nullptr) source->planRun(from, to);
}

ZVStatus ZVfileStream::Seek(uint64_t p) {
    if (source == nullptr) return STATUS_ERROR;
    position = p;
    return STATUS_OK;
}

ZVStatus ZVfileStream::SeekToEnd() {
    if (source == nullptr) return STATUS_ERROR;
    uint64_t size = 0;
    if (source->size(&size) != STATUS_OK) return STATUS_ERROR;
    position = size;
    return STATUS_OK;
}

uint32_t ZVfileStream::readBytes(void* dstVoid, uint32_t count) {
    if (source == nullptr) return 0;
    uint8_t* dst = static_cast<uint8_t*>(dstVoid);
    uint32_t done = 0;
    while (done < count) {
        if (position >= bufferStart && position - bufferStart < bufferFill) {
            uint32_t offset = static_cast<uint32_t>(position - bufferStart);
            uint32_t n = bufferFill - offset;
            if (n > count - done) n = count - done;
            ZVMemcpy(dst + done, buffer + offset, n);
            done += n;
            position += n;
            continue;
        }
        uint32_t want = bufferSize;
        if (lastReadBytes != 0 && position == lastReadEnd) {
            want = lastReadBytes < kReadAheadBytes / 2 ? lastReadBytes * 2 : kReadAheadBytes;
            if (want < bufferSize) want = bufferSize;
        }
        uint32_t got = 0;
        if (count - done >= want) {
            // A large read goes straight to the caller's memory.
            ++sourceReads;
            if (source->readAt(position, dst + done, count - done, &got) != STATUS_OK) {
                noteReadFailure();
                lastReadBytes = 0;
                break;
            }
            if (got == 0) {
                lastReadBytes = 0;
                break;
            }
            done += got;
            position += got;
            lastReadEnd = position;
            lastReadBytes = got;
            continue;
        }
        if (want > bufferCapacity) {
            // Without the larger block the stream reads on with the one it has.
            uint8_t* larger = static_cast<uint8_t*>(ZVMalloc(want));
            if (larger != nullptr) {
                ZVFree(buffer);
                buffer = larger;
                bufferCapacity = want;
                bufferFill = 0;
            } else {
                want = bufferCapacity;
            }
        }
        ++sourceReads;
        if (source->readAt(position, buffer, want, &got) != STATUS_OK) {
            noteReadFailure();
            bufferFill = 0;
            lastReadBytes = 0;
            break;
        }
        if (got == 0) {
            bufferFill = 0;
            lastReadBytes = 0;
            break;
        }
        bufferStart = position;
        bufferFill = got;
        lastReadEnd = position + got;
        lastReadBytes = got;
    }
    return done;
}

uint32_t ZVfileStream::ReadUInt64LE(uint64_t* value) {
    uint8_t copy[8];
    const uint8_t* b = inWindow(buffer, bufferStart, bufferFill, position, 8);
    uint32_t n = 8;
    if (b != nullptr) {
        position += 8;
    } else {
        n = readBytes(copy, 8);
        b = copy;
    }
    if (n == 8 && value != nullptr) *value = zv::le64(b);
    return n;
}

uint32_t ZVfileStream::ReadUInt32LE(uint32_t* value) {
    if (const uint8_t* w = inWindow(buffer, bufferStart, bufferFill, position, 4)) {
        position += 4;
        if (value != nullptr) *value = zv::le32(w);
        return 4;
    }
    uint8_t b[4];
    uint32_t n = readBytes(b, 4);
    if (n == 4 && value != nullptr) *value = zv::le32(b);
    return n;
}

uint32_t ZVfileStream::ReadUInt16LE(uint16_t* value) {
    if (const uint8_t* w = inWindow(buffer, bufferStart, bufferFill, position, 2)) {
        position += 2;
        if (value != nullptr) *value = zv::le16(w);
        return 2;
    }
    uint8_t b[2];
    uint32_t n = readBytes(b, 2);
    if (n == 2 && value != nullptr) *value = zv::le16(b);
    return n;
}

uint32_t ZVfileStream::ReadUInt8(uint8_t* value) {
    uint8_t b;
    uint32_t n = readBytes(&b, 1);
    if (n == 1 && value != nullptr) *value = b;
    return n;
}

ZVStatus ZVfileStream::Read(uint32_t count, void* out) {
    if (out == nullptr && count != 0) return STATUS_ERROR;
    return readBytes(out, count) == count ? STATUS_OK : STATUS_ERROR;
}

#if defined(ZV_TEST_HOOKS)
uint64_t ZVTestStreamSourceReads(const void* stream) {
    return static_cast<const ZVfileStream*>(stream)->GetSourceReadCount();
}
#endif
