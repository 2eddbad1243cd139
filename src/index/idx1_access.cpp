// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The legacy "idx1" index one entry at a time, and where the "movi" lists
// and the index lie. getIndexEntry settles whether the index's offsets are
// relative; the block walkers of idx1_walk.h read the rest of an index
// through the same entry decoder (format/index_records.h).
#include "ZVaviCore.h"
#include "format/avi.h"
#include "idx1_facts.h"
#include "idx1_walk.h"

namespace {

uint16_t streamNumberOf(uint16_t digits) {
    // At most 15 x 10 + 15.
    return static_cast<uint16_t>(zv::streamNumberOfDigits(digits));
}

}  // namespace

ZVStatus ZVaviCore::getIndexEntry(ZVfileStream* stream, uint32_t position, uint32_t* offset,
                                  uint32_t* flags, uint32_t* size, uint32_t moviBase,
                                  uint16_t* streamNumber, uint32_t* chunkType) {
    if (stream == nullptr) return STATUS_ERROR;
    // The payload end is held in 32 bits like the index position. The room
    // test is a subtraction so that an entry position near 4 GiB cannot wrap
    // past it.
    const uint32_t payloadEnd = idx1Offset + idx1Size;
    if (position > payloadEnd || payloadEnd - position < zv::kIdx1EntryBytes) return STATUS_ERROR;
    stream->Seek(position);

    uint16_t digits = 0;
    if (stream->ReadUInt16LE(&digits) != 2) return STATUS_ERROR;
    *streamNumber = streamNumberOf(digits);
    uint16_t type = 0;
    if (stream->ReadUInt16LE(&type) != 2) return STATUS_ERROR;
    *chunkType = type;
    if (stream->ReadUInt32LE(flags) != 4) return STATUS_ERROR;
    uint32_t stored = 0;
    if (stream->ReadUInt32LE(&stored) != 4) return STATUS_ERROR;

    // The first entry read settles the base for the whole index and every
    // later reader.
    if (idx1BaseKnown == 0) {
        idx1Relative = zv::idx1OffsetsRelative(stored, moviBase) ? 1 : 0;
        idx1BaseKnown = 1;
    }
    *offset = stored + zv::idx1Rebase(idx1Relative != 0, moviBase);

    if (stream->ReadUInt32LE(size) != 4) return STATUS_ERROR;
    return STATUS_OK;
}

ZVStatus ZVaviCore::getChunkInfo(ZVfileStream* stream, uint32_t start, uint16_t* streamNumber,
                                 uint32_t* size, uint32_t* dataPos) {
    *streamNumber = 0;
    *size = 0;
    *dataPos = 0;
    if (stream == nullptr) return STATUS_ERROR;
    // Only the type characters are tested; the candidate moves one byte at a
    // time, which the stream's buffer serves from memory.
    uint64_t q = start;
    uint16_t digits = 0;
    for (;;) {
        stream->Seek(q);
        uint16_t type = 0;
        if (stream->ReadUInt16LE(&digits) != 2 || stream->ReadUInt16LE(&type) != 2) return STATUS_ERROR;
        if (zv::isStreamChunkType(type)) break;
        ++q;
    }
    uint32_t chunkSize = 0;
    if (stream->ReadUInt32LE(&chunkSize) != 4) return STATUS_ERROR;
    *streamNumber = streamNumberOf(digits);
    *size = chunkSize;
    // Positions here are 32-bit, as the index's are.
    *dataPos = static_cast<uint32_t>(q + 8);
    return STATUS_OK;
}

ZVStatus ZVaviCore::getData(ZVfileStream* stream, uint32_t position, uint32_t count, uint8_t* buffer) {
    if (stream == nullptr) return STATUS_ERROR;
    stream->Seek(position);
    return stream->Read(count, buffer) == STATUS_OK ? STATUS_OK : STATUS_ERROR;
}

namespace {

// A geometry field of 0 means the walk found nothing: report 0 and fail.
ZVStatus reportField(uint32_t field, uint32_t* value) {
    *value = field;
    return field != 0 ? STATUS_OK : STATUS_ERROR;
}

}  // namespace

ZVStatus ZVaviCore::GetIdx1Offset(uint32_t* value) { return reportField(idx1Offset, value); }

ZVStatus ZVaviCore::GetMoviOffset(uint32_t* value) { return reportField(moviOffset, value); }

ZVStatus ZVaviCore::GetMoviSize(uint32_t* value) { return reportField(moviSize, value); }

ZVStatus ZVaviCore::GetMoviOffsetByIndex(uint32_t list, uint64_t* position) {
    if (list >= moviCount) return STATUS_ERROR;
    *position = moviLists[list].dataPos;
    return STATUS_OK;
}

ZVStatus ZVaviCore::GetMoviSizeByIndex(uint32_t list, uint32_t* size) {
    if (list >= moviCount) return STATUS_ERROR;
    *size = static_cast<uint32_t>(moviLists[list].dataSize);
    return STATUS_OK;
}

// A position belongs to the last list that starts at or before it: a
// position before the first list counts as the first, one between two lists
// as the earlier, and one at or after the start of the last list as the
// last, as with a single list.
ZVStatus ZVaviCore::GetMoviChunkIndexFromPosition(uint64_t position, uint32_t* list) {
    if (moviCount == 1) {
        *list = 0;
        return STATUS_OK;
    }
    if (moviCount == 0) return STATUS_ERROR;
    for (uint32_t i = 0; i < moviCount; ++i) {
        if (moviLists[i].dataPos > position) {
            *list = i == 0 ? 0 : i - 1;
            return STATUS_OK;
        }
    }
    *list = moviCount - 1;
    return STATUS_OK;
}

namespace zv {

uint32_t idx1EntriesHeld(const ZVaviCore& c) {
    uint32_t entries = c.idx1Size / kIdx1EntryBytes;
    if (c.fileSize != 0) {
        const uint64_t inFile = c.fileSize > c.idx1Offset ? (c.fileSize - c.idx1Offset) / kIdx1EntryBytes : 0;
        if (inFile < entries) entries = static_cast<uint32_t>(inFile);
    }
    return entries;
}

bool idx1WithoutKeyFlags(ZVaviCore& core) {
    if (core.idx1KeyFlags == ZVaviCore::kIdx1KeyFlagsUnknown) {
        bool video = false;
        bool key = false;
        if (core.idx1Offset != 0) {
            walkIdx1(core, core.parseStream, core.idx1Size, core.idx1Offset, core.moviOffset,
                     [&](uint32_t, const Idx1Entry& entry) {
                         if (entry.streamNumber() != core.videoStreamId) return true;
                         video = true;
                         key = entry.keyFrame();
                         return !key;
                     });
        }
        core.idx1KeyFlags = video && !key ? ZVaviCore::kIdx1KeyFlagsNone : ZVaviCore::kIdx1KeyFlagsSome;
    }
    return core.idx1KeyFlags == ZVaviCore::kIdx1KeyFlagsNone;
}

}  // namespace zv
