// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// What the library says of a file, gathered for check, repair, map and
// info: the RIFF structure outside the "movi" data (ZVAviPushLayoutNext),
// the chunks its walk finds (ZVAviPushChunkWalk...) and the entries of its
// indexes (ZVAviPushIndexWalk...). The inspector decodes no file bytes of
// its own; every position and size here is the library's.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "common.h"

namespace zvtool {

struct RiffForm {
    uint64_t pos = 0;   // the "RIFF" header
    uint64_t size = 0;  // as declared
    uint32_t type = 0;  // "AVI " or "AVIX"
    bool cut = false;   // declares more than the file holds
};

// A chunk or list directly inside a form.
struct TopChunk {
    uint64_t pos = 0;
    uint32_t id = 0;
    uint32_t listType = 0;  // for LIST, else 0
    uint64_t size = 0;      // as declared
    bool cut = false;
};

// Where the chunks of one "strl" list are; 0 when absent.
struct StreamList {
    uint64_t strhPos = 0;
    uint64_t strnPos = 0;
    uint64_t vprpPos = 0;
    uint64_t indxPos = 0;
    uint64_t indxSize = 0;  // the "indx" chunk's data bytes
};

struct Structure {
    std::vector<RiffForm> forms;
    std::vector<TopChunk> chunks;
    std::vector<StreamList> streams;  // by stream number
    uint64_t headerEnd = 0;  // the end of the "hdrl" list
    uint64_t avihPos = 0;    // the "avih" chunk, 0 when absent
    uint64_t dmlhPos = 0;    // the OpenDML "dmlh" chunk, 0 when absent
    uint64_t moviPos = 0;    // the first "movi" list's header, 0 when absent
    std::vector<std::pair<uint32_t, std::string>> tags;  // INFO chunks: id, text
};
bool readStructure(ZVAviDemux* h, Structure* out);

// A chunk of the "movi" data as the library's walk gives it.
struct MoviChunk {
    uint64_t pos = 0;  // its header
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t stream = ZVAVI_CHUNK_NO_STREAM;  // a declared stream's number, else none
    uint32_t list = 0;  // the "movi" list holding it, 0 the first (ZVAviChunkInfo.list)
    bool whole = true;      // false for a chunk the file cuts
    bool pastLists = false;  // past the lists the headers declare
    // The walk found the next chunk inside this one's declared data (a size
    // grown by damage): `room` data bytes lie before it.
    bool overlaps = false;
    uint32_t room = 0;
};

// Bytes the walk stepped over, and why (ZVAVI_SKIP_*).
struct Gap {
    uint64_t pos = 0;
    uint64_t size = 0;
    uint32_t reason = 0;
};

struct MoviScan {
    std::vector<MoviChunk> chunks;  // stream, index and other chunks, in file order
    std::vector<Gap> gaps;
    uint64_t pastLists = 0;  // stream chunks past the declared lists
};
// 0, or (with a message printed) the exit status when the walk cannot be
// opened or a read fails: over http a read that fails is the network's
// (a time limit, the connection, the server).
int walkMovi(const std::string& path, ZVAviDemux* h, MoviScan* out);
// The same walk with nothing kept: each chunk (its overlap known, so one
// step behind the walk) and each gap handed over as it is found.
int streamMovi(const std::string& path, ZVAviDemux* h, const std::function<void(const MoviChunk&)>& chunk,
               const std::function<void(const Gap&)>& gap);

// Index entries of one kind (ZVAVI_INDEX_WALK_*), in the index's order.
struct IndexEntries {
    bool present = false;
    ZVAviIndexSummary summary{};
    std::vector<ZVAviIndexEntry> entries;
};
bool readIndex(ZVAviDemux* h, uint32_t kind, IndexEntries* out);
// The same entries handed over one by one, nothing kept: false when the
// file has no such index; *complete (when given) false when a read failed.
bool streamIndex(ZVAviDemux* h, uint32_t kind, ZVAviIndexSummary* summary,
                 const std::function<void(const ZVAviIndexEntry&)>& each, bool* complete = nullptr);

// The text of a "strn" or INFO chunk; empty when it has none.
std::string chunkText(ZVAviDemux* h, uint64_t pos);

// What a ZVAVI_SKIP_* reason means, for reports.
const char* skipReason(uint32_t reason);

}  // namespace zvtool
