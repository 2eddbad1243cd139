// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// One stream description: the "strh" and "strf" records of a "strl" list.
#include "ZVAviStream.h"

#include "container/growing_read.h"
#include "format/avi.h"

ZVAviStream::ZVAviStream() : streamHeader(), videoFormat(nullptr), audioFormat(nullptr), audioExtra(nullptr) {}

ZVAviStream::~ZVAviStream() {
    ZVFree(audioFormat);
    if (videoFormat != nullptr) ZVFree(videoFormat->extraData);
    ZVFree(videoFormat);
    ZVFree(audioExtra);
}

namespace {

// Reads a FourCC as raw bytes. Bytes of 0x80 and above are packed unsigned,
// so such a byte never sets the bits of the characters after it.
bool readFourcc(ZVfileStream* stream, uint32_t* out) {
    uint8_t b[4];
    if (stream->Read(4, b) != STATUS_OK) return false;
    *out = zv::fourccFromBytes(b);
    return true;
}

bool read32(ZVfileStream* stream, uint32_t* out) { return stream->ReadUInt32LE(out) == 4; }
bool read16(ZVfileStream* stream, uint16_t* out) { return stream->ReadUInt16LE(out) == 2; }

bool readSigned32(ZVfileStream* stream, int32_t* out) {
    uint32_t v;
    if (stream->ReadUInt32LE(&v) != 4) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool readSigned16(ZVfileStream* stream, int16_t* out) {
    uint16_t v;
    if (stream->ReadUInt16LE(&v) != 2) return false;
    *out = static_cast<int16_t>(v);
    return true;
}

// Bytes left in the stream after its position, when the source's size is
// known. Used to refuse allocations that the file cannot fill.
bool bytesLeft(ZVfileStream* stream, uint64_t* left) {
    const uint64_t here = stream->GetPosition();
    bool known = stream->SeekToEnd() == STATUS_OK;
    const uint64_t end = stream->GetPosition();
    stream->Seek(here);
    if (!known) return false;
    *left = end > here ? end - here : 0;
    return true;
}

// Without a known size (a network source that does not tell it) a claimed
// byte count is tested by reading (readGrowing): a claim the source does not
// hold costs no more memory than what was read, and fails as it does against
// a known size. Null when the bytes are not all there or cannot be held.
bool growClaimed(zv::GrowingBlock& b, uint64_t bytes, uint64_t keep) {
    uint8_t* grown = static_cast<uint8_t*>(ZVMalloc(static_cast<size_t>(bytes)));
    if (grown == nullptr) return false;
    if (keep != 0) ZVMemcpy(grown, b.data, static_cast<size_t>(keep));
    ZVFree(b.data);
    b.data = grown;
    b.capacity = bytes;
    return true;
}

uint8_t* readClaimed(ZVfileStream* stream, uint32_t n) {
    zv::GrowingBlock block{nullptr, 0, growClaimed, nullptr};
    bool failed = false;
    const uint64_t got = zv::readGrowing(stream, stream->GetPosition(), n, 4096, block, &failed);
    if (!failed && got == n) return block.data;
    ZVFree(block.data);
    return nullptr;
}

// The fixed fields of a format record, read within the bytes its chunk
// holds. A field the chunk does not hold whole is left 0, and so is every
// field after it: the bytes past the chunk are the next chunk's. Each read
// returns false only for a field the chunk holds and the file does not.
class FieldReader {
public:
    FieldReader(ZVfileStream* stream, uint32_t room) : stream_(stream), room_(room) {}
    bool u16(uint16_t* out) { return !fits(2) || read16(stream_, out); }
    bool u32(uint32_t* out) { return !fits(4) || read32(stream_, out); }
    bool i32(int32_t* out) { return !fits(4) || readSigned32(stream_, out); }
    bool fourcc(uint32_t* out) { return !fits(4) || readFourcc(stream_, out); }
    uint32_t consumed() const { return used_; }

private:
    bool fits(uint32_t width) {
        if (room_ - used_ < width) {
            room_ = used_;
            return false;
        }
        used_ += width;
        return true;
    }

    ZVfileStream* stream_;
    uint32_t room_;
    uint32_t used_ = 0;
};

// Bytes a chunk holds after a record's fixed part.
uint32_t roomAfter(uint32_t chunkSize, uint32_t fixed) { return chunkSize > fixed ? chunkSize - fixed : 0; }

// AC-3 streams muxed without a data rate: assume a nominal one so that
// audio times can be computed.
void nominalAc3Rate(ZVAviAudioFormat& a) {
    if (a.wFormatTag == zv::kAudioFormatAC3 && a.nAvgBytesPerSec == 0) a.nAvgBytesPerSec = 1000;
}

}  // namespace

ZVStatus ZVAviStream::parseStreamHeader(ZVfileStream* stream, uint32_t* consumed) {
    return parseStreamHeader(stream, UINT32_MAX, consumed);
}

ZVStatus ZVAviStream::parseStreamHeader(ZVfileStream* stream, uint32_t chunkSize, uint32_t* consumed) {
    *consumed = 0;
    if (stream == nullptr) return STATUS_ERROR;
    tagStreamHeader& h = streamHeader;
    // Each field is stored right after its read, so a failure leaves the
    // fields read before it in place.
    uint32_t& used = *consumed;
    auto fits = [&](uint32_t width) { return chunkSize - used >= width; };
    if (!fits(4) || !readFourcc(stream, &h.fccType)) return STATUS_ERROR;
    used += 4;
    if (!fits(4) || !readFourcc(stream, &h.fccHandler)) return STATUS_ERROR;
    used += 4;
    if (!fits(4) || !read32(stream, &h.dwFlags)) return STATUS_ERROR;
    used += 4;
    if (!fits(2) || !read16(stream, &h.wPriority)) return STATUS_ERROR;
    used += 2;
    if (!fits(2) || !read16(stream, &h.wLanguage)) return STATUS_ERROR;
    used += 2;
    uint32_t* const u32Fields[] = {&h.dwInitialFrames, &h.dwScale,  &h.dwRate,
                                   &h.dwStart,         &h.dwLength, &h.dwSuggestedBufferSize,
                                   &h.dwQuality,       &h.dwSampleSize};
    for (uint32_t* field : u32Fields) {
        if (!fits(4) || !read32(stream, field)) return STATUS_ERROR;
        used += 4;
    }
    // The file holds left, top, right, bottom; the record keeps each pair
    // swapped: top, left, bottom, right. Writers of 48-byte headers leave
    // the rectangle out; what the chunk does not hold is 0, not the bytes
    // of the chunk after it.
    int16_t* const rectFields[] = {&h.rcFrameLeft, &h.rcFrameTop, &h.rcFrameRight, &h.rcFrameBottom};
    bool inChunk = true;
    for (int16_t* field : rectFields) {
        inChunk = inChunk && fits(2);
        if (!inChunk) {
            *field = 0;
            continue;
        }
        if (!readSigned16(stream, field)) return STATUS_ERROR;
        used += 2;
    }
    return STATUS_OK;
}

ZVStatus ZVAviStream::parseStreamFormat(ZVfileStream* stream, uint32_t* consumed) {
    return parseStreamFormat(stream, UINT32_MAX, consumed);
}

ZVStatus ZVAviStream::parseStreamFormat(ZVfileStream* stream, uint32_t chunkSize, uint32_t* consumed) {
    *consumed = 0;
    if (stream == nullptr) return STATUS_ERROR;
    const uint32_t type = streamHeader.fccType;
    if (type == zv::kVids) {
        videoFormat = static_cast<ZVAviVideoFormat*>(ZVCalloc(1, sizeof(ZVAviVideoFormat)));
        if (videoFormat == nullptr) return STATUS_ERROR;
        ZVAviVideoFormat& v = *videoFormat;
        FieldReader f(stream, chunkSize);
        if (!f.u32(&v.biSize) || !f.i32(&v.biWidth) || !f.i32(&v.biHeight) || !f.u16(&v.biPlanes) ||
            !f.u16(&v.biBitCount) || !f.fourcc(&v.biCompression) || !f.u32(&v.biSizeImage) ||
            !f.i32(&v.biXPelsPerMeter) || !f.i32(&v.biYPelsPerMeter) || !f.u32(&v.biClrUsed) ||
            !f.u32(&v.biClrImportant)) {
            return STATUS_ERROR;
        }
        *consumed = f.consumed();
        // A biSize beyond the chunk would hand the following chunks to the
        // decoder as its extra data; the record keeps what the chunk holds,
        // and biSize - 40 stays the size of the block it hands out.
        if (v.biSize > 40 && v.biSize - 40 > roomAfter(chunkSize, 40)) v.biSize = 40 + roomAfter(chunkSize, 40);
        if (v.biSize > 40) {
            const uint32_t extra = v.biSize - 40;
            // biSize comes from the file: never allocate more than the file
            // still holds. Such a header is as unusable as one whose extra
            // bytes cannot be allocated.
            uint64_t left = 0;
            const bool known = bytesLeft(stream, &left);
            if (known && extra > left) return STATUS_ERROR;
            if (!known) {
                v.extraData = readClaimed(stream, extra);
                if (v.extraData == nullptr) return STATUS_ERROR;
                v.extraSize = extra;
                *consumed = 40 + extra;
                return STATUS_OK;
            }
            v.extraData = static_cast<uint8_t*>(ZVMalloc(extra));
            if (v.extraData == nullptr) return STATUS_ERROR;
            v.extraSize = extra;
            // A short read leaves the tail of the block as the allocator
            // gave it; zero it so no stale heap bytes reach the host.
            ZVMemset(v.extraData, 0, extra);
            (void)stream->Read(extra, v.extraData);
            *consumed = 40 + extra;
        }
        return STATUS_OK;
    }
    if (type == zv::kAuds) {
        audioFormat = static_cast<ZVAviAudioFormat*>(ZVCalloc(1, sizeof(ZVAviAudioFormat)));
        if (audioFormat == nullptr) return STATUS_ERROR;
        ZVAviAudioFormat& a = *audioFormat;
        // ffmpeg writes PCM as the 16-byte form without cbSize: the two
        // bytes after such a chunk are the next chunk's id, not a count.
        FieldReader f(stream, chunkSize);
        if (!f.u16(&a.wFormatTag) || !f.u16(&a.nChannels) || !f.u32(&a.nSamplesPerSec) ||
            !f.u32(&a.nAvgBytesPerSec) || !f.u16(&a.nBlockAlign) || !f.u16(&a.wBitsPerSample) ||
            !f.u16(&a.cbSize)) {
            return STATUS_ERROR;
        }
        *consumed = f.consumed();
        // A count beyond the chunk would hand the following chunks to the
        // decoder as its extra data; the record keeps what the chunk holds.
        if (a.cbSize > roomAfter(chunkSize, 18)) a.cbSize = static_cast<uint16_t>(roomAfter(chunkSize, 18));
        if (a.cbSize != 0) {
            audioExtra = static_cast<uint8_t*>(ZVMalloc(a.cbSize));
            if (audioExtra != nullptr) {
                ZVMemset(audioExtra, 0, a.cbSize);
                (void)stream->Read(a.cbSize, audioExtra);
                *consumed = 18u + a.cbSize;
            }
        }
        nominalAc3Rate(a);
        return STATUS_OK;
    }
    return STATUS_OK;
}

uint32_t ZVAviStream::getType() const { return streamHeader.fccType; }

const tagStreamHeader* ZVAviStream::getStreamHeader() const { return &streamHeader; }

const void* ZVAviStream::getStreamFormat() const {
    if (streamHeader.fccType == zv::kAuds) return audioFormat;
    if (streamHeader.fccType == zv::kVids) return videoFormat;
    return nullptr;
}

const uint8_t* ZVAviStream::getAudioStreamExtraInfo() const { return audioExtra; }

uint32_t ZVAviStream::getSampleRate() const {
    return streamHeader.fccType == zv::kAuds && audioFormat != nullptr ? audioFormat->nSamplesPerSec : 0;
}

uint32_t ZVAviStream::getChannelCount() const {
    return streamHeader.fccType == zv::kAuds && audioFormat != nullptr ? audioFormat->nChannels : 0;
}

uint32_t ZVAviStream::getNbBitsPerSample() const {
    return streamHeader.fccType == zv::kAuds && audioFormat != nullptr ? audioFormat->wBitsPerSample : 0;
}

uint32_t ZVAviStream::getAvgBytesPerSec() const {
    return streamHeader.fccType == zv::kAuds && audioFormat != nullptr ? audioFormat->nAvgBytesPerSec : 0;
}

uint32_t ZVAviStream::getTimeScale() const {
    return streamHeader.fccType == zv::kAuds ? streamHeader.dwRate : 0;
}

uint32_t ZVAviStream::getInitialFrame() const { return streamHeader.dwInitialFrames; }

uint64_t ZVAviStream::getDuration() const {
    const tagStreamHeader& h = streamHeader;
    if (h.dwScale == 0 || h.dwRate == 0 || h.dwLength == 0) return 0;
    return static_cast<uint64_t>(h.dwLength) * h.dwScale / h.dwRate;
}

ZVStatus ZVAviStream::read(void* buffer, uint32_t size, uint32_t* count) {
    (void)buffer;
    (void)size;
    (void)count;
    return STATUS_OK;
}

ZVStatus ZVAviStream::seek(double time) {
    (void)time;
    return STATUS_OK;
}
