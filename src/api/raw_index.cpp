// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Key-frame cursor over an "idx1" index on the host's raw file handle, with
// no demuxer behind it. The index is read in blocks of 2048 entries into the
// cursor's own buffer; every call puts the handle back where it found it.
#include "format/index_records.h"
#include "zvavi.h"

namespace {

const uint32_t kEntryBytes = zv::kIdx1EntryBytes;
const uint32_t kBlockEntries = 2048;
const uint32_t kBlockBytes = kBlockEntries * kEntryBytes;
// A key frame is returned only when it lies more than this many frames from
// the caller's last one, so that fast forward and rewind move visibly.
const uint32_t kMinKeyFrameGap = 12;

}  // namespace

// scanEntry and frameCounter have the meaning of the last step's direction:
// forward, frameCounter is the frame number of the first video entry at or
// after scanEntry; backward, of the first one at or before it. The fields
// after the buffer let a step in the other direction convert that state and
// pass over the key frame last returned.
struct AviIndexCursor {
    uint32_t firstEntryPos;
    int32_t scanEntry;
    uint32_t frameCounter;
    uint32_t bufferEntries;
    uint32_t nextReadPos;
    _ZVfile* file;
    uint8_t buffer[kBlockBytes];
    int8_t lastDirection;   // +1 forward, -1 backward, 0 after a seek that found an entry
    uint8_t haveLastFrame;  // a key frame was returned since the last seek
    uint32_t lastFrame;     // its frame number
};

namespace {

// The cursor hands out offsets as the index stores them: no rebase.
struct Entry : zv::Idx1Entry {
    // Only stream 00's "dc" and "db" entries are frames to this cursor.
    bool isVideo00() const {
        return e[0] == '0' && e[1] == '0' &&
               (chunkType() == zv::kTypeDc || chunkType() == zv::kTypeDb);
    }
};

Entry entryAt(const AviIndexCursor& c, uint32_t i) { return Entry{{c.buffer + i * kEntryBytes, 0}}; }

// Reads up to `want` bytes at the handle's position into the buffer.
// STATUS_END from the platform only ends the block early; any other failure
// is returned with the bookkeeping left as it was.
ZVStatus fillBuffer(AviIndexCursor& c, uint32_t want, uint32_t* held) {
    uint32_t got = 0;
    while (got < want) {
        uint32_t n = 0;
        const ZVStatus status = ZVReadFile(c.file, c.buffer + got, want - got, &n);
        if (status == STATUS_END) break;
        if (status != STATUS_OK) return status;
        // A read that brings nothing would otherwise repeat forever.
        if (n == 0) break;
        got += n;
    }
    c.bufferEntries = got / kEntryBytes;
    *held = got;
    return STATUS_OK;
}

// Key frame with data, far enough from the caller's last key frame
// (lastKey 0: any), and on the far side of the key frame this cursor last
// returned, so that a change of direction never hands back that frame or
// one beyond it. The gap is unsigned as hosts expect: after a seek an old
// lastKey on the wrong side lets the first key frame through.
bool qualifies(const AviIndexCursor& c, Entry e, uint32_t lastKey, bool forward) {
    if (!e.keyFrame() || e.size() == 0) return false;
    const uint32_t frame = c.frameCounter;
    if (c.haveLastFrame != 0 && (forward ? frame <= c.lastFrame : frame >= c.lastFrame)) return false;
    if (lastKey == 0) return true;
    const uint32_t gap = forward ? frame - lastKey : lastKey - frame;
    return gap > kMinKeyFrameGap;
}

// Puts the handle back where the call found it; a failing seek replaces the result.
ZVStatus restorePosition(const AviIndexCursor& c, uint64_t savedPos, ZVStatus result) {
    const ZVStatus status = ZVSeekFile(c.file, savedPos, 0);
    return status != STATUS_OK ? status : result;
}

ZVStatus returnKeyFrame(AviIndexCursor& c, Entry e, uint32_t* offset, uint32_t* endOffset,
                        uint32_t* frameNumber, uint64_t savedPos) {
    *offset = e.offset();
    *endOffset = e.offset() + e.size();
    *frameNumber = c.frameCounter;
    c.haveLastFrame = 1;
    c.lastFrame = c.frameCounter;
    return restorePosition(c, savedPos, STATUS_OK);
}

// Notes the handle's position and gives the scan state the meaning of this
// step's direction. After a step the other way, moving scanEntry by one
// entry and frameCounter by one frame in this direction does that, whatever
// kind of entry lies at scanEntry; the key frame last returned is then kept
// out by qualifies().
ZVStatus beginStep(AviIndexCursor& c, int8_t direction, uint64_t* savedPos) {
    const ZVStatus status = ZVGetCurrentPositionOfFile(c.file, savedPos);
    if (status != STATUS_OK) return status;
    if (c.lastDirection == -direction) {
        if (direction > 0) {
            ++c.scanEntry;
            ++c.frameCounter;
        } else {
            --c.scanEntry;
            --c.frameCounter;
        }
    }
    c.lastDirection = direction;
    return STATUS_OK;
}

// Bytes of the next block read forward. Positions here are 32-bit, as the
// index's own offsets are: an index read on past 4 GiB (the tail of a larger
// OpenDML file) ends there, where nextReadPos would wrap back to the start
// of the file and the walk read the file's first blocks as entries again.
uint32_t forwardBlockBytes(const AviIndexCursor& c) {
    const uint32_t room = UINT32_MAX - c.nextReadPos;
    return room < kBlockBytes ? room : kBlockBytes;
}

// File position at which the buffer's block starts. Blocks lie at multiples
// of 32 KiB from the first entry; only the index's last block (read forward)
// is shorter.
uint32_t blockStart(const AviIndexCursor& c) {
    if (c.bufferEntries == kBlockEntries) return c.nextReadPos - kBlockBytes;
    if (c.nextReadPos < c.firstEntryPos) return c.firstEntryPos;
    return c.nextReadPos - (c.nextReadPos - c.firstEntryPos) % kBlockBytes;
}

}  // namespace

ZVStatus ZVAviIndexOpen(_ZVfile* file, uint32_t firstEntryPos, AviIndexCursor** out) {
    if (out == nullptr) return STATUS_ERROR;
    // A cursor without a file would fail only at its first read.
    if (file == nullptr) {
        *out = nullptr;
        return STATUS_ERROR;
    }
    AviIndexCursor* c = static_cast<AviIndexCursor*>(ZVMalloc(sizeof(AviIndexCursor)));
    *out = c;
    if (c == nullptr) return STATUS_ERROR;
    c->firstEntryPos = firstEntryPos;
    c->scanEntry = 0;
    c->frameCounter = 0;
    c->bufferEntries = 0;
    c->nextReadPos = firstEntryPos;
    c->file = file;
    c->lastDirection = 0;
    c->haveLastFrame = 0;
    c->lastFrame = 0;
    return STATUS_OK;
}

ZVStatus ZVAviIndexClose(AviIndexCursor* cursor) {
    ZVFree(cursor);  // null is accepted, as by every close function
    return STATUS_OK;
}

ZVStatus ZVAviIndexSeek(AviIndexCursor* cursor, uint32_t offset) {
    AviIndexCursor& c = *cursor;
    uint64_t savedPos = 0;
    ZVStatus status = ZVGetCurrentPositionOfFile(c.file, &savedPos);
    if (status != STATUS_OK) return status;
    status = ZVSeekFile(c.file, c.firstEntryPos, 0);
    if (status != STATUS_OK) return status;
    c.nextReadPos = c.firstEntryPos;
    c.frameCounter = 0;
    c.haveLastFrame = 0;
    for (;;) {
        uint32_t held = 0;
        status = fillBuffer(c, forwardBlockBytes(c), &held);
        if (status != STATUS_OK) return status;
        c.nextReadPos += held;
        c.scanEntry = 0;
        for (uint32_t i = 0; i < c.bufferEntries; ++i) {
            const Entry e = entryAt(c, i);
            if (!e.isVideo00()) continue;
            if (e.offset() >= offset) {
                c.scanEntry = static_cast<int32_t>(i);
                c.lastDirection = 0;
                return restorePosition(c, savedPos, STATUS_OK);
            }
            ++c.frameCounter;
        }
        // A full block may be followed by more entries; the handle is already there.
        if (c.bufferEntries < kBlockEntries) break;
    }
    // Nothing at or beyond the offset: the scan stands at the index's end, as
    // after a forward step that found nothing, so a backward step starts there.
    c.scanEntry = static_cast<int32_t>(c.bufferEntries);
    c.lastDirection = 1;
    return restorePosition(c, savedPos, STATUS_END);
}

ZVStatus ZVAviIndexNextIFrame(AviIndexCursor* cursor, uint32_t* offset, uint32_t* endOffset,
                              uint32_t* frameNumber) {
    AviIndexCursor& c = *cursor;
    const uint32_t lastKey = *frameNumber;
    uint64_t savedPos = 0;
    ZVStatus status = beginStep(c, 1, &savedPos);
    if (status != STATUS_OK) return status;
    if (c.scanEntry < 0) c.scanEntry = 0;
    for (;;) {
        for (uint32_t i = static_cast<uint32_t>(c.scanEntry); i < c.bufferEntries; ++i) {
            const Entry e = entryAt(c, i);
            if (!e.isVideo00()) continue;
            if (qualifies(c, e, lastKey, true)) {
                c.scanEntry = static_cast<int32_t>(i + 1);
                status = returnKeyFrame(c, e, offset, endOffset, frameNumber, savedPos);
                ++c.frameCounter;
                return status;
            }
            ++c.frameCounter;
        }
        c.scanEntry = static_cast<int32_t>(c.bufferEntries);
        if (c.bufferEntries < kBlockEntries) return restorePosition(c, savedPos, STATUS_END);
        status = ZVSeekFile(c.file, c.nextReadPos, 0);
        if (status != STATUS_OK) return status;
        uint32_t held = 0;
        status = fillBuffer(c, forwardBlockBytes(c), &held);
        if (status != STATUS_OK) return status;
        c.nextReadPos += held;
        c.scanEntry = 0;
    }
}

ZVStatus ZVAviIndexPrevIFrame(AviIndexCursor* cursor, uint32_t* offset, uint32_t* endOffset,
                              uint32_t* frameNumber) {
    AviIndexCursor& c = *cursor;
    const uint32_t lastKey = *frameNumber;
    uint64_t savedPos = 0;
    ZVStatus status = beginStep(c, -1, &savedPos);
    if (status != STATUS_OK) return status;
    if (c.scanEntry >= static_cast<int32_t>(c.bufferEntries)) {
        c.scanEntry = static_cast<int32_t>(c.bufferEntries) - 1;
    }
    for (;;) {
        for (int32_t i = c.scanEntry; i >= 0; --i) {
            const Entry e = entryAt(c, static_cast<uint32_t>(i));
            if (!e.isVideo00()) continue;
            if (qualifies(c, e, lastKey, false)) {
                c.scanEntry = i - 1;
                status = returnKeyFrame(c, e, offset, endOffset, frameNumber, savedPos);
                --c.frameCounter;
                return status;
            }
            --c.frameCounter;
        }
        c.scanEntry = -1;
        // The block before this one, also when this is the index's short last
        // block. At the index's first block the buffer stays as it is, so a
        // forward step continues from the start.
        const uint32_t s = blockStart(c);
        if (s <= c.firstEntryPos) return restorePosition(c, savedPos, STATUS_END);
        const uint32_t below = s >= kBlockBytes ? s - kBlockBytes : 0;
        const uint32_t b = below > c.firstEntryPos ? below : c.firstEntryPos;
        status = ZVSeekFile(c.file, b, 0);
        if (status != STATUS_OK) return status;
        uint32_t held = 0;
        status = fillBuffer(c, s - b, &held);
        if (status != STATUS_OK) return status;
        c.nextReadPos = b + held;
        c.scanEntry = static_cast<int32_t>(c.bufferEntries) - 1;
    }
}
