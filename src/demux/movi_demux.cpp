// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The push demultiplexer: cuts the "movi" bytes the host pushes into chunks
// and hands every payload piece to the data callback, pointing straight into
// the pushed buffer. It never reads the file, allocates or copies.
//
// Header bytes go through the machine one step each, so a push may end
// anywhere (a header that lies whole in the push takes the eight steps at
// once); a payload run is one callback, whatever its length.
#include "demux/movi_demux.h"

#include "ZVaviCore.h"
#include "format/avi.h"
#include "format/bytes.h"

namespace {

enum : uint8_t {
    kSeekId0 = 0,  // first id byte; zero bytes (RIFF pad bytes) are skipped
    kSeekId1 = 1,
    kSeekId2 = 2,
    kSeekId3 = 3,  // last id byte, then the check; a rejected id slides by one
    kSize0 = 4,    // four size bytes, least significant first
    kSize1 = 5,
    kSize2 = 6,
    kSize3 = 7,
    kPayload = 8,
};

// Taken whole: stream chunks ("##dc", "##db", "##wb", "##dd", "##xx", the two
// digits being the stream number), the OpenDML "ix##" standard indexes that
// muxers put at the end of each "movi" list, "JUNK" padding, and "idx1": a
// host that pushes on past the last list meets the legacy index there, whose
// entries begin with chunk ids that must not be taken for chunks. Palette
// changes ("##pc"), "LIST" headers and "rec " list types are not taken: the
// window slides over them (and over the payload of a palette change).
inline bool isAcceptedId(const uint8_t* id) {
    const uint8_t c0 = id[0], c1 = id[1], c2 = id[2], c3 = id[3];
    if (zv::isIdDigit(c0) && zv::isIdDigit(c1)) {
        return (c2 == 'd' && (c3 == 'c' || c3 == 'b' || c3 == 'd')) || (c2 == 'w' && c3 == 'b') ||
               (c2 == 'x' && c3 == 'x');
    }
    if (c0 == 'i') {
        if (c1 == 'x') return zv::isStandardIndexId(id);
        return c1 == 'd' && c2 == 'x' && c3 == '1';
    }
    return c0 == 'J' && c1 == 'U' && c2 == 'N' && c3 == 'K';
}

// Each header lies where the one before says, so walking cold memory costs a
// full miss per chunk. Once a size is known, the lines after the chunk (the
// next headers: an audio chunk or two after a video frame, several after a
// small one) are requested ahead, within the push only.
inline void prefetchNextHeaders(const uint8_t* p, const uint8_t* end, uint32_t size,
                                const uint8_t** prefetched) {
#if defined(__GNUC__)
    const size_t kAhead = 1024;
    const size_t kLine = 64;
    const size_t room = static_cast<size_t>(end - p);
    if (size >= room) return;
    const uint8_t* from = p + size;
    const uint8_t* const to = from + (room - size < kAhead ? room - size : kAhead);
    if (from < *prefetched) from = *prefetched;
    if (from >= to) return;
    const size_t span = static_cast<size_t>(to - from);
    for (size_t at = 0; at < span; at += kLine) __builtin_prefetch(from + at);
    *prefetched = to;
#else
    (void)p;
    (void)end;
    (void)size;
    (void)prefetched;
#endif
}

// Hands one piece to the host with the machine's state written to the fields
// and takes the state back afterwards, in case the callback reset it.
inline void deliver(ZVaviCore& core, uint8_t& state, uint32_t& size, uint32_t& delivered,
                    uint32_t flags, const uint8_t* piece, uint32_t n) {
    core.demuxState = state;
    core.demuxChunkSize = size;
    core.demuxDelivered = delivered;
    core.demuxFlags = flags;
    core.demuxCallback(core.demuxChunkId, piece, n, flags, core.demuxContext);
    state = core.demuxState;
    size = core.demuxChunkSize;
    delivered = core.demuxDelivered;
}

}  // namespace

void zv::restartChunkSearch(ZVaviCore& core) { core.demuxState = kSeekId0; }

ZVStatus ZVaviCore::CheckChunkId() { return isAcceptedId(demuxChunkId) ? STATUS_OK : STATUS_ERROR; }

ZVStatus ZVaviCore::initdemuxMovi(ZVAviDataCallback onData, ZVAviProgressCallback onProgress) {
    demuxFlags = 0;
    demuxState = kSeekId0;
    demuxCallback = onData;
    progressCallback = onProgress;
    return STATUS_OK;
}

// The machine runs on local copies of its state, written back before every
// callback and read again after it. A callback may therefore look at the
// fields or call initdemuxMovi (a new callback, a restart at a chunk boundary),
// and the rest of the push honours it.
ZVStatus ZVaviCore::demuxMovi(const uint8_t* data, uint32_t length, void* context) {
    demuxContext = context;

    uint8_t state = demuxState;
    uint32_t size = demuxChunkSize;
    uint32_t delivered = demuxDelivered;
    uint32_t flags = demuxFlags;
    uint8_t* const id = demuxChunkId;
    const uint8_t* p = data;
    const uint8_t* const end = data + length;
    const uint8_t* prefetched = p;
    // A chunk that began in an earlier push: its end, when in this one, is
    // where the next headers are.
    if (state == kPayload) prefetchNextHeaders(p, end, size - delivered, &prefetched);

    while (p != end) {
        bool headerDone = false;
        switch (state) {
        case kSeekId0:
            if (*p == 0) {
                id[0] = 0;
                ++p;
                break;
            }
            if (end - p >= 8) {
                // A whole header in the push: the eight steps of states 0 to 7
                // at once, with the same outcome.
                id[0] = p[0];
                id[1] = p[1];
                id[2] = p[2];
                id[3] = p[3];
                if (isAcceptedId(id)) {
                    size = zv::le32(p + 4);
                    p += 8;
                    headerDone = true;
                } else {
                    id[0] = id[1];
                    id[1] = id[2];
                    id[2] = id[3];
                    p += 4;
                    state = kSeekId3;
                }
                break;
            }
            id[0] = *p++;
            state = kSeekId1;
            break;
        case kSeekId1:
            id[1] = *p++;
            state = kSeekId2;
            break;
        case kSeekId2:
            id[2] = *p++;
            state = kSeekId3;
            break;
        case kSeekId3:
            id[3] = *p++;
            if (isAcceptedId(id)) {
                state = kSize0;
            } else {
                id[0] = id[1];
                id[1] = id[2];
                id[2] = id[3];
            }
            break;
        case kSize0:
            size = *p++;
            state = kSize1;
            break;
        case kSize1:
            size |= static_cast<uint32_t>(*p++) << 8;
            state = kSize2;
            break;
        case kSize2:
            size |= static_cast<uint32_t>(*p++) << 16;
            state = kSize3;
            break;
        case kSize3:
            size |= static_cast<uint32_t>(*p++) << 24;
            headerDone = true;
            break;
        default: {  // kPayload
            const uint32_t left = static_cast<uint32_t>(end - p);
            uint32_t n = size - delivered;
            if (n > left) n = left;
            delivered += n;
            if (delivered == size) {
                flags |= ZVAVI_PIECE_LAST;
                state = kSeekId0;
            }
            if (demuxCallback != nullptr) deliver(*this, state, size, delivered, flags, p, n);
            p += n;
            flags = 0;
            break;
        }
        }
        if (!headerDone) continue;

        delivered = 0;
        flags = ZVAVI_PIECE_FIRST;
        // A chunk cannot be as large as the whole file; an unknown size (0)
        // bounds nothing, and no 32-bit size reaches a file of 4 GiB.
        const bool rejected = fileSize != 0 && fileSize <= static_cast<uint64_t>(size);
        if (size != 0 && !rejected) {
            state = kPayload;
            prefetchNextHeaders(p, end, size, &prefetched);
            continue;
        }
        // An empty or impossible chunk is announced as one empty piece; the
        // search for the next id resumes right after its size field.
        state = kSeekId0;
        flags = ZVAVI_PIECE_FIRST | ZVAVI_PIECE_LAST;
        if (demuxCallback != nullptr) deliver(*this, state, size, delivered, flags, nullptr, 0);
        flags = 0;
    }

    demuxState = state;
    demuxChunkSize = size;
    demuxDelivered = delivered;
    demuxFlags = flags;
    return STATUS_OK;
}
