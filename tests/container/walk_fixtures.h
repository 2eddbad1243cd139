// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Small files and openers shared by the walk and stream-list tests.
#ifndef ZVAVI_TESTS_CONTAINER_WALK_FIXTURES_H
#define ZVAVI_TESTS_CONTAINER_WALK_FIXTURES_H

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "ZVaviCore.h"
#include "support/avi_builder.h"

namespace zvtest {
namespace walk {

// Opens bytes over a memory handle, as a host holding the data would.
struct Opened {
    explicit Opened(const Bytes& bytes) : file(new MemoryFile(bytes)) {
        status = ZVAviPushOpenExternal(file->get(), &handle);
    }
    ~Opened() { ZVAviPushClose(handle); }
    ZVaviCore* core() const { return ZVaviCoreFromHandle(handle); }

    std::unique_ptr<MemoryFile> file;
    ZVAviDemux* handle = reinterpret_cast<ZVAviDemux*>(1);
    ZVStatus status = 0;
};

inline Bytes hdrl(std::vector<Bytes> strls, const MainHeader& mh = MainHeader{}) {
    std::vector<Bytes> children{avih(mh)};
    for (Bytes& s : strls) children.push_back(std::move(s));
    return list("hdrl", children);
}

inline Bytes videoStrl(const char* codec = "MJPG") {
    VideoFormat vf;
    vf.compression = codec;
    return strl(strh(videoHeader(10)), strfVideo(vf));
}

inline Bytes audioStrl(uint32_t avgBytesPerSec = 176400, uint16_t formatTag = 1) {
    AudioFormat af;
    af.avgBytesPerSec = avgBytesPerSec;
    af.formatTag = formatTag;
    return strl(strh(audioHeader(10)), strfAudio(af));
}

inline Bytes textStrl() {
    StreamHeader h;
    h.fccType = "txts";
    return strl(strh(h), chunk("strf", pattern(8)));
}

inline Bytes movi(std::initializer_list<Bytes> chunks) { return list("movi", chunks); }

inline Bytes simpleMovi() { return movi({chunk("00dc", pattern(10)), chunk("00dc", pattern(10, 1))}); }

// A byte source whose size cannot be learned, as some network streams are.
struct UnsizedSource {
    Bytes bytes;
    static ZVStatus read(void* h, uint64_t pos, void* buf, uint32_t size, uint32_t* got) {
        const Bytes& b = static_cast<UnsizedSource*>(h)->bytes;
        *got = 0;
        if (pos >= b.size()) return STATUS_END;
        uint64_t n = b.size() - pos;
        *got = static_cast<uint32_t>(n < size ? n : size);
        memcpy(buf, b.data() + pos, *got);
        return STATUS_OK;
    }
    static ZVStatus size(void*, uint64_t*) { return STATUS_ERROR; }
};

// Walks bytes whose size is unknown (fileSize 0).
inline ZVStatus walkUnsized(const Bytes& bytes, ZVaviCore** outCore) {
    static UnsizedSource source;
    source.bytes = bytes;
    ZVaviCore* core = new ZVaviCore(1);
    core->parseStream = new ZVfileStream();
    ZVFileOps ops{&UnsizedSource::read, &UnsizedSource::size, nullptr};
    EXPECT_EQ(STATUS_OK, core->parseStream->OpenWithOps(&source, 4096, 2, ops));
    *outCore = core;
    return core->init();
}

}  // namespace walk
}  // namespace zvtest

#endif
