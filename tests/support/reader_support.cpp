// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "support/reader_support.h"

#include "platform/testhooks.h"

#include <gtest/gtest.h>

namespace zvtest {

// Opens a demuxer with its packet reader for a test and copies packets into values that outlast
// the next read; a failed open or reader creation leaves a null pointer in the fixture.
OpenedBytes::OpenedBytes(const Bytes& bytes, bool hideSize) : mem(bytes) {
    if (hideSize) ZVTestHideFileSize(mem.get(), 1);
    ZVAviDemux* demux = nullptr;
    if (ZVAviPushOpenExternal(mem.get(), &demux) != STATUS_OK) demux = nullptr;
    fixture.reset(new ReaderFixture(demux));
}

ReaderFixture::ReaderFixture(ZVAviDemux* demux) : d(demux), r(nullptr) {
    if (d != nullptr && ZVAviReaderCreate(d, &r) != STATUS_OK) r = nullptr;
}

ReaderFixture::~ReaderFixture() {
    // The reader was created from the demuxer, so it goes first.
    ZVAviReaderDestroy(r);
    ZVAviPushClose(d);
}

ReaderFixture ReaderFixture::openPath(const std::string& path) {
    ZVAviDemux* demux = nullptr;
    if (ZVAviPushOpen(path.c_str(), &demux) != STATUS_OK) demux = nullptr;
    return ReaderFixture(demux);
}

ReadPacket toValue(const ZVAviPacket& p, bool keepData) {
    ReadPacket v;
    v.stream = p.stream;
    v.kind = p.kind;
    v.flags = p.flags;
    v.chunkId = p.chunkId;
    v.ptsUs = p.ptsUs;
    v.durationUs = p.durationUs;
    v.chunkPos = p.chunkPos;
    v.chunkSize = p.chunkSize;
    if (keepData && p.data != nullptr) v.data.assign(p.data, p.data + p.size);
    // Without the bytes, data still gets the packet's length, filled with zeros, so sizes can be
    // compared.
    if (!keepData) v.data.resize(p.size);
    v.number = p.number;
    return v;
}

std::vector<ReadPacket> ReaderFixture::readAll(size_t limit, ZVStatus* last, bool keepData) {
    std::vector<ReadPacket> out;
    // What last receives when there is no reader or limit is 0. A walk stopped by the limit
    // reports STATUS_OK, otherwise the status that ended it.
    ZVStatus st = STATUS_ERROR;
    if (r == nullptr) {
        if (last != nullptr) *last = st;
        return out;
    }
    ZVAviPacket p;
    while (out.size() < limit && (st = ZVAviReaderRead(r, &p)) == STATUS_OK) out.push_back(toValue(p, keepData));
    if (last != nullptr) *last = st;
    return out;
}

}  // namespace zvtest
