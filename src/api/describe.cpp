// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported description of a file beyond the stream records
// (zvavi_describe.h): facts of the open, the RIFF structure outside the
// "movi" data, and the decoders of the small header chunks an inspector
// shows. Chunk headers are read with the RIFF walk's own getKeyAndSize, so
// what counts as a header is the same here as at open.
#include <stddef.h>

#include "ZVaviCore.h"
#include "container/net_settings.h"
#include "format/avi.h"
#include "zvavi.h"
#include "zvavi_describe.h"

namespace {

const uint32_t kVprp = zv::kVprp;
const uint32_t kOdml = zv::fourcc('o', 'd', 'm', 'l');
const uint32_t kAspectOffset = zv::kVprpAspectOffset;

// Reads the chunk header at pos: false when the source does not hold it or
// its id is no chunk id.
bool readHeader(ZVaviCore& core, uint64_t pos, uint32_t* id, uint32_t* size) {
    ZVfileStream* s = core.parseStream;
    if (s == nullptr) return false;
    s->Seek(pos);
    int32_t key = -1;
    if (core.getKeyAndSize(&key, size, 1, s) != STATUS_OK || key == -1) return false;
    *id = static_cast<uint32_t>(key);
    return true;
}

// The layout cursor's state words.
enum { kPos, kEnd0, kDepthWord = 4, kStreamWord = 5 };
const uint64_t kStarted = 1u << 8;
const uint64_t kDone = 1u << 9;
// Bits 16 to 23: the depth of the open "strl" list's chunks, 0 outside one.
const uint32_t kStrlShift = 16;
// Lists the walk enters: only header lists nest chunks worth naming.
const uint32_t kMaxDepth = 3;

bool entered(uint32_t listType) {
    return listType == zv::kHdrl || listType == zv::kStrl || listType == kOdml || listType == zv::kINFO;
}

}  // namespace

ZVStatus ZVAviPushDescribe(ZVAviDemux* demux, ZVAviDescription* out) {
    const uint32_t firstVersion = sizeof(ZVAviDescription);
    if (demux == nullptr || out == nullptr || out->structSize < firstVersion) return STATUS_ERROR;
    ZVaviCore* c = ZVaviCoreFromHandle(demux);
    ZVAviDescription d;
    ZVMemset(&d, 0, sizeof(d));
    d.structSize = sizeof(d);
    d.streamLists = c->streamCount;
    d.fileSize = c->fileSize;
    d.mainHeader = c->aviHeader;
    d.idx1Position = c->idx1Offset;
    d.idx1Bytes = c->idx1Size;
    d.odmlIndexes = c->odmlIndexCount < ZVaviCore::kMaxOdmlIndexes ? c->odmlIndexCount : ZVaviCore::kMaxOdmlIndexes;
    d.seekIndex = c->useIdx1 != 0 ? ZVAVI_SEEK_INDEX_IDX1 : ZVAVI_SEEK_INDEX_OPENDML;
    d.selectedAudio = c->selectedAudioStream();
    d.audioFrameLengthUs = c->getAudioVBRFrameLengthTimeUs();
    d.bFrameFriendly = c->isBFrameFriendly();
    ZVMemcpy(out, &d, sizeof(d));
    return STATUS_OK;
}

ZVStatus ZVAviPushLayoutNext(ZVAviDemux* demux, ZVAviLayoutCursor* cursor, ZVAviLayoutChunk* out) {
    ZVaviCore& core = *ZVaviCoreFromHandle(demux);
    NetCall call(&core);
    // Work on a copy: a read that fails over http leaves the cursor as it was.
    uint64_t st[6];
    for (int i = 0; i < 6; ++i) st[i] = cursor->state[i];
    uint32_t depth = static_cast<uint32_t>(st[kDepthWord] & 0xFF);
    if ((st[kDepthWord] & kDone) != 0 || depth > kMaxDepth) return STATUS_END;
    if ((st[kDepthWord] & kStarted) == 0) {
        st[kPos] = 0;
        depth = 0;
        st[kStreamWord] = static_cast<uint64_t>(ZVAVI_CHUNK_NO_STREAM) << 32;
    }
    const uint64_t fileEnd = core.fileSize != 0 ? core.fileSize : UINT64_MAX;
    ZVStatus result = STATUS_OK;
    for (;;) {
        uint64_t pos = st[kPos];
        // The end of the list the next header lies in; the file for forms.
        const uint64_t end = depth == 0 ? fileEnd : st[kEnd0 + depth - 1];
        uint32_t id = 0, size = 0;
        const bool room = pos < end && end - pos >= zv::kChunkHeaderBytes;
        if (!room || !readHeader(core, pos, &id, &size) || (depth == 0 && id != zv::kRIFF)) {
            if (call.interrupted()) return STATUS_ERROR;
            if (depth == 0) {
                result = STATUS_END;
                break;
            }
            // The list ends here; the walk goes on after it.
            st[kPos] = end;
            --depth;
            if (depth < ((st[kDepthWord] >> kStrlShift) & 0xFF)) {
                st[kDepthWord] &= ~(0xFFull << kStrlShift);
                st[kStreamWord] |= static_cast<uint64_t>(ZVAVI_CHUNK_NO_STREAM) << 32;
            }
            continue;
        }
        uint32_t listType = 0;
        // A form or list of size 0 is one whose size was never written (a
        // recording that did not end): it reaches the end of what holds it.
        const bool unwritten = (id == zv::kRIFF || id == zv::kLIST) && size == 0;
        if (id == zv::kRIFF || id == zv::kLIST) {
            int32_t key = 0;
            uint32_t unused = 0;
            // A size of 0 was never written: the type code is there all the same.
            if ((size < 4 && !unwritten) || core.getKeyAndSize(&key, &unused, 0, core.parseStream) != STATUS_OK) {
                if (call.interrupted()) return STATUS_ERROR;
            } else {
                listType = static_cast<uint32_t>(key);
            }
        }
        const uint64_t data = pos + zv::kChunkHeaderBytes;
        const bool cut = !unwritten && end - data < size;
        const uint64_t next = cut || unwritten ? end : data + size + (size & 1u);
        out->position = pos;
        out->size = size;
        out->id = id;
        out->listType = listType;
        out->depth = static_cast<uint16_t>(depth);
        out->flags = static_cast<uint16_t>((cut ? ZVAVI_LAYOUT_CUT : 0) | (unwritten ? ZVAVI_LAYOUT_UNWRITTEN : 0));
        const bool enter = depth == 0 || (id == zv::kLIST && depth < kMaxDepth && entered(listType));
        if (enter && listType == zv::kStrl) {
            // Numbered as the RIFF walk numbers the stream lists: the digits of their chunk ids.
            const uint32_t n = static_cast<uint32_t>(st[kStreamWord]);
            st[kStreamWord] = (static_cast<uint64_t>(n) << 32) | (n + 1u);
            st[kDepthWord] = (st[kDepthWord] & ~(0xFFull << kStrlShift)) | (static_cast<uint64_t>(depth + 1) << kStrlShift);
        }
        out->stream = static_cast<uint32_t>(st[kStreamWord] >> 32);
        if (enter) {
            st[kEnd0 + depth] = next;
            ++depth;
            st[kPos] = data + 4;
        } else {
            st[kPos] = next;
        }
        break;
    }
    st[kDepthWord] = (st[kDepthWord] & (0xFFull << kStrlShift)) | depth | kStarted | (result == STATUS_END ? kDone : 0);
    for (int i = 0; i < 6; ++i) cursor->state[i] = st[i];
    return result;
}

ZVStatus ZVAviPushReadChunkText(ZVAviDemux* demux, uint64_t position, char* buffer, uint32_t capacity,
                                uint32_t* length) {
    ZVaviCore& core = *ZVaviCoreFromHandle(demux);
    NetCall call(&core);
    uint32_t id = 0, size = 0;
    if (capacity == 0 || buffer == nullptr || !readHeader(core, position, &id, &size)) return STATUS_ERROR;
    uint32_t n = size < capacity - 1 ? size : capacity - 1;
    const uint64_t data = position + zv::kChunkHeaderBytes;
    // A chunk the file cuts gives the text it holds.
    if (core.fileSize != 0 && core.fileSize - data < n) n = static_cast<uint32_t>(core.fileSize - data);
    if (core.parseStream->Read(n, buffer) != STATUS_OK) return STATUS_ERROR;
    uint32_t len = 0;
    while (len < n && buffer[len] != '\0') ++len;
    buffer[len] = '\0';
    *length = len;
    return STATUS_OK;
}

ZVStatus ZVAviPushReadFrameAspect(ZVAviDemux* demux, uint64_t position, uint32_t* x, uint32_t* y) {
    ZVaviCore& core = *ZVaviCoreFromHandle(demux);
    NetCall call(&core);
    uint32_t id = 0, size = 0, ratio = 0;
    if (!readHeader(core, position, &id, &size) || id != kVprp || size < kAspectOffset + 4) return STATUS_ERROR;
    core.parseStream->Seek(position + zv::kChunkHeaderBytes + kAspectOffset);
    if (core.parseStream->ReadUInt32LE(&ratio) != 4) return STATUS_ERROR;
    // x in the high half, y in the low.
    *x = ratio >> 16;
    *y = ratio & 0xFFFFu;
    return STATUS_OK;
}

ZVStatus ZVAviPushGetOdmlIndex(ZVAviDemux* demux, uint32_t n, ZVAviOdmlIndexInfo* info) {
    const ZVaviCore& c = *ZVaviCoreFromHandle(demux);
    if (n >= c.odmlIndexCount || n >= ZVaviCore::kMaxOdmlIndexes || c.odmlIndex[n] == nullptr) return STATUS_ERROR;
    const ZVaviINDX& r = *c.odmlIndex[n];
    info->position = r.chunkPos;
    info->kind = r.indexType;
    info->entries = r.entriesInUse;
    info->audio = r.indexedDataType == ZVaviINDX::kDataAudio ? 1 : 0;
    info->reserved[0] = info->reserved[1] = info->reserved[2] = 0;
    return STATUS_OK;
}
