// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// The inspector's own view of a file's bytes: the RIFF forms and their
// top-level chunks, what the stream lists hold beyond what the library
// reports (names, display aspect, super index), the "movi" chunks as they
// lie, and the idx1 and OpenDML index entries. check, repair and map judge a
// file against this; info takes names, aspect and chunk sizes from it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class ZVfileStream;

namespace zvtool {

// Reads bytes at positions through a ZVfileStream over a path or a URL.
class FileReader {
public:
    FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();
    bool open(const std::string& path);
    // The file size; sizeKnown false over a source that does not say it.
    uint64_t size() const { return size_; }
    bool sizeKnown() const { return sizeKnown_; }
    // All count bytes at pos, or false.
    bool read(uint64_t pos, uint32_t count, uint8_t* out);
    bool u32(uint64_t pos, uint32_t* v);
    // Bytes that can be read at pos: the file size less pos, 0 past it.
    uint64_t room(uint64_t pos) const { return pos < size_ ? size_ - pos : 0; }

private:
    ZVfileStream* stream_ = nullptr;
    uint64_t size_ = 0;
    bool sizeKnown_ = false;
};

uint32_t le32(const uint8_t* p);
uint16_t le16(const uint8_t* p);
uint64_t le64(const uint8_t* p);
uint32_t fcc(const char* text);  // "movi" as the file's little-endian value

struct RiffForm {
    uint64_t pos = 0;   // the "RIFF" header
    uint32_t size = 0;  // as declared
    uint32_t type = 0;  // "AVI " or "AVIX"
    bool cut = false;   // declares more than the file holds
};

// A chunk or list directly inside a form.
struct TopChunk {
    uint64_t pos = 0;
    uint32_t id = 0;
    uint32_t listType = 0;  // for LIST, else 0
    uint32_t size = 0;      // as declared
    uint32_t form = 0;      // index into Layout::forms
    bool cut = false;
};

struct StreamList {
    uint64_t strhPos = 0;  // its "strh" chunk, 0 when absent
    uint32_t fccType = 0;
    std::string name;  // "strn", empty when absent
    uint32_t aspectX = 0, aspectY = 0;  // "vprp" frame aspect ratio, 0 when absent
    uint64_t superIndexPos = 0;          // its "indx" chunk, 0 when absent
};

struct MoviList {
    uint64_t pos = 0;   // the "LIST" header
    uint32_t size = 0;  // as declared: "movi" and the chunks
    uint32_t form = 0;
    uint64_t end = 0;   // where its chunks end: the declared end or the file's
};

struct Layout {
    std::vector<RiffForm> forms;
    std::vector<TopChunk> chunks;
    std::vector<StreamList> streams;
    std::vector<MoviList> movi;
    bool hasIdx1 = false;
    uint64_t idx1Pos = 0;  // the "idx1" header
    uint32_t idx1Size = 0;
    uint64_t headerEnd = 0;  // the end of the "hdrl" list
    uint64_t avihPos = 0;    // the "avih" chunk, 0 when absent
    uint64_t dmlhPos = 0;    // the OpenDML "dmlh" chunk, 0 when absent
};

// Walks the forms and the header lists. False when the file has no RIFF
// "AVI " form at its start.
bool readLayout(FileReader& file, Layout* out);

// A chunk of the "movi" data.
struct MoviChunk {
    uint64_t pos = 0;  // its header
    uint32_t id = 0;
    uint32_t size = 0;
    bool whole = true;  // false for a last chunk that the file cuts
};

// Bytes that are no chunk, stepped over by the resync.
struct Gap {
    uint64_t pos = 0;
    uint64_t size = 0;
};

// Walks every "movi" list chunk by chunk (8-byte headers; "rec " lists are
// entered). A header that is no chunk starts a byte-wise resync to the next
// plausible one, at most kResyncLimit bytes on; a list whose resync finds
// nothing ends there. streams: the stream count, for the plausibility test.
struct MoviScan {
    std::vector<MoviChunk> chunks;
    std::vector<Gap> gaps;
};
const uint64_t kResyncLimit = 4u << 20;  // as far as the library's recovery searches
void scanMovi(FileReader& file, const Layout& layout, uint32_t streams, MoviScan* out);

// Index entries, any kind, with absolute chunk header positions.
struct IndexEntry {
    uint32_t id = 0;
    uint32_t flags = 0;  // idx1 flags; for OpenDML 0x10 when a key frame
    uint64_t pos = 0;
    uint32_t size = 0;
    uint32_t stored = 0;  // idx1: the offset as the index holds it
};
const uint32_t kIndexKeyFrame = 0x10;

struct Idx1 {
    std::vector<IndexEntry> entries;
    uint32_t declared = 0;  // entries the chunk size announces
    bool relative = true;   // offsets from the first "movi" FourCC
};
// The idx1 entries the file holds (a cut index gives fewer than declared).
bool readIdx1(FileReader& file, const Layout& layout, Idx1* out);

// The standard indexes named by every stream's super index.
struct OdmlIndex {
    std::vector<IndexEntry> entries;
    uint32_t standardIndexes = 0;
    uint32_t badStandardIndexes = 0;  // named by a super index but no "ix##" chunk there
};
void readOdml(FileReader& file, const Layout& layout, OdmlIndex* out);

// Stream number of a chunk id ("01wb" is 1), -1 when it names none.
int streamOfId(uint32_t id);
std::string idText(uint32_t id);

}  // namespace zvtool
