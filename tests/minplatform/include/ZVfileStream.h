// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The suite's second platform: the buffered little-endian reader, with the
// virtual slots of the contract and nothing else public. Its fields differ
// from the built-in stream's in order and size on purpose.
#ifndef MINPLATFORM_ZVFILESTREAM_H
#define MINPLATFORM_ZVFILESTREAM_H

#include <stdint.h>

#include "ZVobject.h"
#include "zvplatform.h"

struct MinSource;

class MINP_API ZVfileStream : public ZVobject {
public:
    ZVfileStream();
    ~ZVfileStream() override;

    virtual ZVfileStream* Clone();
    virtual uint32_t Unused1();
    virtual uint32_t Open(const char* path, uint32_t bufferSize, uint32_t mode);
    virtual uint32_t OpenHandle(_ZVfile* file, uint32_t bufferSize, uint32_t mode);
    virtual uint32_t OpenWithOps(void* handle, uint32_t bufferSize, uint32_t mode, MinFileOps ops);
    virtual uint64_t GetPosition();
    virtual uint32_t Seek(uint64_t position);
    virtual uint32_t SeekToEnd();
    virtual uint32_t ReadUInt64LE(uint64_t* value);
    virtual uint32_t ReadUInt32LE(uint32_t* value);
    virtual uint32_t Unused2();
    virtual uint32_t ReadUInt16LE(uint16_t* value);
    virtual uint32_t ReadUInt8(uint8_t* value);
    virtual uint32_t Unused3();
    virtual uint32_t Read(uint32_t count, void* buffer);

private:
    bool fill(uint64_t at);
    uint32_t take(void* dst, uint32_t count);

    uint64_t pos;
    uint64_t windowPos;
    uint32_t windowLen;
    uint32_t capacity;
    uint8_t* window;
    MinSource* src;
    uint64_t refills;
    uint8_t spare[24];

    friend uint64_t minStreamRefills(const ZVfileStream* stream);
};

#endif
