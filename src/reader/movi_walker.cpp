// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "reader/movi_walker.h"

#include "format/avi.h"
#include "format/bytes.h"

namespace zv {

namespace {

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool isLower(uint8_t b) { return b >= 'a' && b <= 'z'; }
bool isIdByte(uint8_t b) { return b == ' ' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || isLower(b); }

}  // namespace

void MoviWalker::open(ZVaviCore* c, ZVfileStream* s) {
    core = c;
    stream = s;
    rewind();
}

void MoviWalker::rewind() {
    resync = 0;
    if (!enterList(0)) list = ZVaviCore::kMaxMoviLists;
}

void MoviWalker::resumeAt(uint64_t chunkHeaderPos) {
    uint32_t n = 0;
    while (n + 1 < core->moviCount && n + 1 < ZVaviCore::kMaxMoviLists &&
           core->moviLists[n + 1].dataPos <= chunkHeaderPos)
        ++n;
    if (!enterList(n)) {
        list = ZVaviCore::kMaxMoviLists;
        return;
    }
    if (chunkHeaderPos > pos) pos = chunkHeaderPos;
}

bool MoviWalker::enterList(uint32_t n) {
    list = n;
    if (n >= core->moviCount || n >= ZVaviCore::kMaxMoviLists) return false;
    pos = core->moviLists[n].dataPos;
    end = pos + core->moviLists[n].dataSize;
    // A piped capture's list claims 4 GiB; the file ends first.
    if (core->fileSize != 0 && end > core->fileSize) end = core->fileSize;
    resync = 0;
    return true;
}

CursorStep MoviWalker::next(ChunkRef* out, uint32_t* streamNumber) {
    while (list < core->moviCount && list < ZVaviCore::kMaxMoviLists) {
        if (pos > end || end - pos < kChunkHeaderBytes) {
            if (!enterList(list + 1)) break;
            continue;
        }
        uint8_t h[12];
        stream->Seek(pos);
        if (stream->Read(kChunkHeaderBytes, h) != STATUS_OK) {
            const uint64_t got = stream->GetPosition() - pos;
            // A file that ends here is the end of the data; a read that
            // fails inside the known file may work again.
            if (core->fileSize != 0 && got < kChunkHeaderBytes && pos + kChunkHeaderBytes <= core->fileSize)
                return CursorStep::kFailed;
            break;
        }
        const uint32_t id = le32(h);
        const uint32_t size = le32(h + 4);
        if (h[0] == 0) {
            // Pad bytes after odd chunks, and zero runs between chunks.
            pos += 1;
            continue;
        }
        if (!isIdByte(h[0]) || !isIdByte(h[1]) || !isIdByte(h[2]) || !isIdByte(h[3])) {
            if (++resync > kResyncLimit) {
                if (!enterList(list + 1)) break;
                continue;
            }
            pos += 1;
            continue;
        }
        resync = 0;
        if (id == kLIST) {
            // "rec " groups chunks: walk into it. Other lists are stepped over.
            uint8_t type[4] = {0, 0, 0, 0};
            if (size >= 4 && stream->Read(4, type) == STATUS_OK && le32(type) == kRec_) {
                pos += kChunkHeaderBytes + 4;
                continue;
            }
            pos += kChunkHeaderBytes + static_cast<uint64_t>(size);
            continue;
        }
        const uint64_t header = pos;
        // The pad byte of an odd chunk is stepped over as a zero byte, so a
        // muxer that leaves it out loses nothing.
        pos += kChunkHeaderBytes + static_cast<uint64_t>(size);
        if (isDigit(h[0]) && isDigit(h[1]) && isLower(h[2]) && isLower(h[3])) {
            out->chunkPos = header;
            out->size = size;
            out->type = le16(h + 2);
            out->key = 0;
            *streamNumber = streamNumberOf(h[0], h[1]);
            return CursorStep::kChunk;
        }
        // JUNK, ix##, idx1 and other chunks: stepped over.
    }
    list = ZVaviCore::kMaxMoviLists;
    return CursorStep::kEnd;
}

}  // namespace zv
