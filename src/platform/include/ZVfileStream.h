// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// ZVfileStream: a buffered little-endian reader over a path, a host's
// _ZVfile handle or a file-operations table.
//
// Seek only records the position; it does no I/O and keeps the buffer. A
// read inside the buffered window costs no I/O; a read outside it refills
// the buffer at the read position. Clones share the source (reference
// counted) and have their own position and buffer. A stream never moves a
// host handle's own position: it reads at positions of its own.
#ifndef ZVAVI_ZVFILESTREAM_H
#define ZVAVI_ZVFILESTREAM_H

#include <stdint.h>

#include "ZVobject.h"
#include "zvplatform.h"

class ZVStreamSource;

class ZV_EXPORT ZVfileStream : public ZVobject {
public:
    ZVfileStream();
    ~ZVfileStream() override;

    const char* GetObjectName() const override;

    // Virtual slots in the platform's order; the Reserved ones keep the
    // places of operations this library never calls and return STATUS_ERROR.

    // A new stream on the same source at position 0, or null.
    virtual ZVfileStream* Clone();
    virtual ZVStatus Reserved1();
    // mode: 2 = read only (the only mode). bufferSize: bytes of the window.
    virtual ZVStatus Open(const char* path, uint32_t bufferSize, uint32_t mode);
    virtual ZVStatus OpenHandle(_ZVfile* file, uint32_t bufferSize, uint32_t mode);
    // On success the stream owns the handle: ops.close runs when the last
    // stream over it is gone. On failure the handle stays the caller's.
    virtual ZVStatus OpenWithOps(void* handle, uint32_t bufferSize, uint32_t mode, ZVFileOps ops);
    virtual uint64_t GetPosition();
    // Records the position; always STATUS_OK on an open stream.
    virtual ZVStatus Seek(uint64_t position);
    // STATUS_OK when the size is known; then GetPosition gives it.
    virtual ZVStatus SeekToEnd();
    // Typed reads return the number of bytes read: the full width on
    // success, fewer at the end of the data. The value is written only when
    // complete. The position advances by the bytes read.
    virtual uint32_t ReadUInt64LE(uint64_t* value);
    virtual uint32_t ReadUInt32LE(uint32_t* value);
    virtual ZVStatus Reserved2();
    virtual uint32_t ReadUInt16LE(uint16_t* value);
    virtual uint32_t ReadUInt8(uint8_t* value);
    virtual ZVStatus Reserved3();
    // STATUS_OK when all count bytes were read, else STATUS_ERROR (the
    // bytes that could be read are in the buffer and the position moved
    // past them).
    virtual ZVStatus Read(uint32_t count, void* buffer);

    // Source reads this stream made (buffer refills and direct reads), for
    // tests and benchmarks.
    uint64_t GetSourceReadCount() const { return sourceReads; }

    // Why the last Open, OpenHandle or OpenWithOps failed, or else why the
    // first failed source read since failed: a ZVAVI_REASON_* code (0 when
    // nothing failed) and an errno (0 when there is none). A read that only
    // finds the end of the data is no failure.
    void GetFailure(int32_t* reason, int32_t* detail) const {
        *reason = failReason;
        *detail = failDetail;
    }

    // Reads will run forward over [from, to), seeing most of it: a fetched
    // source reads it in long requests. A hint; from == to ends it.
    void PlanRun(uint64_t from, uint64_t to);

private:
    uint32_t readBytes(void* dst, uint32_t count);
    ZVStatus attach(ZVStreamSource* source, uint32_t bufferSize);
    ZVStatus failed(int32_t reason, int32_t detail);
    void noteReadFailure();

    ZVStreamSource* source;
    uint8_t* buffer;
    uint32_t bufferSize;
    uint64_t bufferStart;   // file position of buffer[0]
    uint32_t bufferFill;    // valid bytes in buffer
    uint32_t bufferCapacity;  // bytes allocated: bufferSize, more once reading is sequential
    uint64_t lastReadEnd;     // file position after the last source read
    uint32_t lastReadBytes;   // bytes that read gave
    uint64_t position;
    uint64_t sourceReads;
    int32_t failReason;
    int32_t failDetail;
};

#endif
