// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// OpenDML index chunks: the "indx" super index in each stream list of an
// OpenDML file, the "ix##" standard indexes it points to, and the rarely
// written field index. A reader decodes one such chunk; the demuxer keeps a
// reader for every "indx" chunk the RIFF walk meets.
#include <stddef.h>
#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVaviINDX.h"
#include "format/index_records.h"
#include "odml_limits.h"
#include "zvavi.h"

namespace {

constexpr uint64_t kHeaderBytes = zv::kOdmlIndexHeaderBytes;

// Records of the loaded table, one layout per kind.
struct SuperRecord {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
};
struct StandardRecord {
    uint32_t offset;
    uint32_t size;
};
struct FieldRecord {
    uint32_t offset;
    uint32_t size;
    uint32_t offsetField2;
};

// One entry's fields as read, whatever the kind: super (qwOffset, dwSize,
// dwDuration), standard (dwOffset, dwSize), field (dwOffset, dwSize,
// dwOffsetField2).
struct Fields {
    uint64_t first;
    uint32_t second;
    uint32_t third;
};

// A super index that cannot be measured against the file size is read into
// a table that starts this small and doubles as its records arrive, so a
// count the file does not hold costs no more memory than the bytes read.
constexpr uint32_t kFirstBlockRecords = 256;

uint32_t packed(const char (&text)[5]) { return FourCC_Str_to_Int(const_cast<char*>(text)); }

uint32_t kindOf(uint32_t chunkId, uint8_t indexType, uint8_t indexSubType) {
    if (chunkId == packed("indx")) {
        return indexType == 0 ? ZVaviINDX::kSuperIndex : ZVaviINDX::kFieldIndex;
    }
    // The upper half of the packed id holds the first two characters.
    if ((chunkId >> 16) == (packed("ix00") >> 16) && indexType == 1 && indexSubType == 0) {
        return ZVaviINDX::kStandardIndex;
    }
    return ZVaviINDX::kNone;
}

uint32_t fileRecordBytes(uint32_t kind) {
    switch (kind) {
        case ZVaviINDX::kSuperIndex: return zv::kSuperIndexEntryBytes;
        case ZVaviINDX::kFieldIndex: return zv::kFieldIndexEntryBytes;
        default: return zv::kStandardIndexEntryBytes;
    }
}

size_t tableRecordBytes(uint32_t kind) {
    switch (kind) {
        case ZVaviINDX::kSuperIndex: return sizeof(SuperRecord);
        case ZVaviINDX::kFieldIndex: return sizeof(FieldRecord);
        default: return sizeof(StandardRecord);
    }
}

bool readFields(ZVfileStream* s, uint32_t kind, Fields* f) {
    f->first = 0;
    f->second = 0;
    f->third = 0;
    if (kind == ZVaviINDX::kSuperIndex) {
        return s->ReadUInt64LE(&f->first) == 8 && s->ReadUInt32LE(&f->second) == 4 &&
               s->ReadUInt32LE(&f->third) == 4;
    }
    uint32_t offset = 0;
    if (s->ReadUInt32LE(&offset) != 4) return false;
    f->first = offset;
    if (s->ReadUInt32LE(&f->second) != 4) return false;
    return kind != ZVaviINDX::kFieldIndex || s->ReadUInt32LE(&f->third) == 4;
}

void storeFields(void* table, uint32_t kind, uint32_t n, const Fields& f) {
    if (kind == ZVaviINDX::kSuperIndex) {
        SuperRecord& r = static_cast<SuperRecord*>(table)[n];
        r.offset = f.first;
        r.size = f.second;
        r.duration = f.third;
    } else if (kind == ZVaviINDX::kFieldIndex) {
        FieldRecord& r = static_cast<FieldRecord*>(table)[n];
        r.offset = static_cast<uint32_t>(f.first);
        r.size = f.second;
        r.offsetField2 = f.third;
    } else {
        StandardRecord& r = static_cast<StandardRecord*>(table)[n];
        r.offset = static_cast<uint32_t>(f.first);
        r.size = f.second;
    }
}

Fields loadFields(const void* table, uint32_t kind, uint32_t n) {
    if (kind == ZVaviINDX::kSuperIndex) {
        const SuperRecord& r = static_cast<const SuperRecord*>(table)[n];
        return Fields{r.offset, r.size, r.duration};
    }
    if (kind == ZVaviINDX::kFieldIndex) {
        const FieldRecord& r = static_cast<const FieldRecord*>(table)[n];
        return Fields{r.offset, r.size, r.offsetField2};
    }
    const StandardRecord& r = static_cast<const StandardRecord*>(table)[n];
    return Fields{r.offset, r.size, 0};
}

// A zeroed table of n records, or null; a product beyond size_t (a 32-bit
// device and a count from the file) is refused before it can wrap.
void* allocTable(uint32_t kind, uint32_t n) {
    const size_t bytes = tableRecordBytes(kind);
    if (n > SIZE_MAX / bytes) return nullptr;
    return ZVCalloc(n, bytes);
}

// How many records of the kind lie between `from` and the end of the file;
// UINT64_MAX when the stream cannot tell its size (some network sources).
uint64_t recordsThatFit(ZVfileStream* s, uint64_t from, uint32_t kind) {
    if (s->SeekToEnd() != STATUS_OK) return UINT64_MAX;
    const uint64_t end = s->GetPosition();
    return end > from ? (end - from) / fileRecordBytes(kind) : 0;
}

// Reads `count` records from `from` on into a new table (*out; the reader
// owns it). nEntriesInUse is a file value: a count the file cannot hold
// fails at once, as the allocation of such a table would, and leaves no
// table. Without a known file size the table grows with the records read;
// a short read then leaves no table unless it had reached its full size,
// in which case the records after the short read stay zero.
ZVStatus loadTable(ZVfileStream* s, uint64_t from, uint32_t kind, uint32_t count, void** out) {
    *out = nullptr;
    const uint64_t fit = recordsThatFit(s, from, kind);
    s->Seek(from);
    if (count == 0) return STATUS_OK;
    if (count > fit) return STATUS_ERROR;
    uint32_t capacity = count;
    if (fit == UINT64_MAX && capacity > kFirstBlockRecords) capacity = kFirstBlockRecords;
    void* table = allocTable(kind, capacity);
    if (table == nullptr) return STATUS_ERROR;
    *out = table;
    uint32_t n = 0;
    for (; n < count; ++n) {
        if (n == capacity) {
            const uint32_t next = capacity > count - capacity ? count : capacity * 2;
            void* grown = allocTable(kind, next);
            if (grown == nullptr) break;
            ZVMemcpy(grown, table, capacity * tableRecordBytes(kind));
            ZVFree(table);
            table = grown;
            *out = table;
            capacity = next;
        }
        Fields f;
        if (!readFields(s, kind, &f)) break;
        storeFields(table, kind, n, f);
    }
    if (n == count) return STATUS_OK;
    if (capacity < count) {
        ZVFree(table);
        *out = nullptr;
    }
    return STATUS_ERROR;
}

// The header at the stream's position, then with load the table. Fields
// read before a failure keep their values.
ZVStatus readHeader(ZVaviINDX& x, uint8_t load) {
    ZVfileStream* s = x.stream;
    char chunkId[4];
    uint32_t chunkSize = 0;
    uint16_t longsPerEntry = 0;
    uint8_t indexSubType = 0;
    uint8_t indexType = 0;
    if (s->Read(4, chunkId) != STATUS_OK) return STATUS_ERROR;
    if (s->ReadUInt32LE(&chunkSize) != 4) return STATUS_ERROR;
    if (s->ReadUInt16LE(&longsPerEntry) != 2) return STATUS_ERROR;
    x.longsPerEntry = longsPerEntry;
    if (s->ReadUInt8(&indexSubType) != 1 || s->ReadUInt8(&indexType) != 1) return STATUS_ERROR;

    const uint32_t kind = kindOf(FourCC_Str_to_Int(chunkId), indexType, indexSubType);
    if (kind == ZVaviINDX::kNone) return STATUS_ERROR;
    x.indexType = kind;

    // nEntriesInUse is a file value. An index holds no more records than
    // its chunk has room for after the header, at the stride they are read
    // with (a loaded table's is the record size): a larger count is cut to
    // that at once, so that a table and the users' walks over every entry
    // stay bounded by the chunk whatever the file's size, also when the
    // rest of the header cannot be read.
    uint32_t entriesInUse = 0;
    if (s->ReadUInt32LE(&entriesInUse) != 4) return STATUS_ERROR;
    const uint32_t stride = load != 0 ? fileRecordBytes(kind) : x.longsPerEntry * 4u;
    const uint32_t inChunk = zv::entriesInChunk(chunkSize, stride, fileRecordBytes(kind));
    if (inChunk < entriesInUse) entriesInUse = inChunk;
    x.entriesInUse = entriesInUse;
    char dataChunkId[4];
    if (s->Read(4, dataChunkId) != STATUS_OK) return STATUS_ERROR;
    // Audio chunks are "##wb" whatever the stream number: the lower half of
    // the packed id holds the last two characters.
    const bool audio = (FourCC_Str_to_Int(dataChunkId) & 0xFFFFu) == (packed("00wb") & 0xFFFFu);
    x.indexedDataType = audio ? ZVaviINDX::kDataAudio : ZVaviINDX::kDataOther;
    uint64_t base = 0;
    if (s->ReadUInt64LE(&base) != 8) return STATUS_ERROR;
    // In a super index these are reserved words.
    if (kind != ZVaviINDX::kSuperIndex) x.baseOffset = base;
    uint32_t reserved = 0;
    if (s->ReadUInt32LE(&reserved) != 4) return STATUS_ERROR;

    // Nor more than the file has room for after the header (a file cut
    // inside the index); without a known size only the chunk bounds it.
    const uint64_t fit = recordsThatFit(s, x.chunkPos + kHeaderBytes, kind);
    s->Seek(x.chunkPos + kHeaderBytes);
    if (fit < entriesInUse) entriesInUse = static_cast<uint32_t>(fit);
    x.entriesInUse = entriesInUse;
    if (load == 0) return STATUS_OK;
    return loadTable(s, x.chunkPos + kHeaderBytes, kind, entriesInUse, &x.entries);
}

}  // namespace

ZVaviINDX::ZVaviINDX()
    : stream(nullptr), chunkPos(0), indexType(kNone), indexedDataType(0), entriesInUse(0),
      lastEntry(0), longsPerEntry(0), baseOffset(0), entries(nullptr) {}

ZVaviINDX::~ZVaviINDX() {
    if (entries != nullptr) {
        ZVFree(entries);
        entries = nullptr;
    }
    if (stream != nullptr) {
        stream->Release();
        stream = nullptr;
    }
}

ZVStatus ZVaviINDX::Init(ZVfileStream* s, uint64_t position, uint8_t load) {
    const uint64_t before = s->GetPosition();
    // Acquire first: retargeting onto the same stream must not drop its
    // last reference.
    s->Acquire();
    if (stream != nullptr) stream->Release();
    stream = s;
    s->Seek(position);
    chunkPos = position;
    if (entries != nullptr) {
        ZVFree(entries);
        entries = nullptr;
    }
    indexType = kNone;
    entriesInUse = 0;
    const ZVStatus status = readHeader(*this, load);
    s->Seek(before);
    return status;
}

ZVStatus ZVaviINDX::IndexType(uint32_t* out) {
    *out = indexType;
    return STATUS_OK;
}

ZVStatus ZVaviINDX::IndexedDataType(uint32_t* out) {
    *out = indexedDataType;
    return STATUS_OK;
}

ZVStatus ZVaviINDX::TotalEntries(uint32_t* out) {
    *out = entriesInUse;
    return STATUS_OK;
}

ZVStatus ZVaviINDX::GetEntry(uint32_t n, uint64_t* offset, uint64_t* offset2, uint32_t* size,
                             uint8_t* keyFrame, uint32_t* duration) {
    // A reader holds entries only after an Init, which also gave it its
    // stream.
    if (n >= entriesInUse) return STATUS_ERROR;
    *offset = 0;
    *offset2 = 0;
    *size = 0;
    *keyFrame = 0;
    *duration = 0;

    Fields f;
    if (entries != nullptr) {
        f = loadFields(entries, indexType, n);
    } else {
        const uint64_t before = stream->GetPosition();
        // The stride is wLongsPerEntry as the file gives it. The entries of
        // one chunk lie within its 32-bit size, so the product is formed in
        // 32 bits.
        const uint32_t relative = static_cast<uint32_t>(n * longsPerEntry * 4u);
        stream->Seek(chunkPos + kHeaderBytes + relative);
        const bool complete = readFields(stream, indexType, &f);
        stream->Seek(before);
        if (!complete) return STATUS_ERROR;
    }

    if (indexType == kSuperIndex) {
        *offset = f.first;
        *size = f.second;
        *duration = f.third;
    } else {
        // Standard and field offsets are 32-bit fields, also in the table.
        const zv::StandardIndexEntry e =
            zv::standardIndexEntry(baseOffset, static_cast<uint32_t>(f.first), f.second);
        *offset = e.chunkPos;
        *keyFrame = e.keyFrame;
        *size = e.size;
        if (indexType == kFieldIndex) *offset2 = zv::odmlChunkPos(baseOffset, f.third);
    }
    lastEntry = n;
    return STATUS_OK;
}

ZVStatus ZVaviINDX::GetNextEntry(uint64_t* offset, uint64_t* offset2, uint32_t* size,
                                 uint8_t* keyFrame, uint32_t* duration) {
    return GetEntry(lastEntry + 1, offset, offset2, size, keyFrame, duration);
}

ZVStatus ZVaviCore::parseINDX(ZVfileStream* stream, uint32_t chunkSize) {
    (void)chunkSize;
    if (odmlIndexCount >= kMaxOdmlIndexes) return STATUS_ERROR;
    // The walk stands just after the chunk's 8-byte header.
    const uint64_t headerPos = stream->GetPosition() - 8;
    stream->Seek(headerPos);
    ZVaviINDX* reader = new ZVaviINDX();
    if (reader == nullptr) return STATUS_ERROR;
    // Kept whatever Init says: a failed reader reports the kind and count
    // it reached.
    (void)reader->Init(stream, headerPos, 1);
    odmlIndex[odmlIndexCount] = reader;
    ++odmlIndexCount;
    return STATUS_OK;
}
