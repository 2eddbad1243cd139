// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The one walk over the "movi" data: every path that reads chunk headers
// without an index (the packet reader, the index recovery, the exported
// chunk walk) takes its chunks from here, so all of them step over the same
// damage in the same way.
//
// The walk is flat, as the RIFF walk is: from the first "movi" list's data
// it reads one chunk header after another (8 bytes, 12 for a list) and seeks
// over the data. It enters "movi" and "rec " lists and "AVIX" forms, also
// those the open did not record and those past the declared end of the last
// list (a cut or never-finished recording), steps over "ix##", "idx1",
// "JUNK" and other lists, and ends at the end of the file, or, when the size
// is unknown, at the first read that finds no more data.
//
// One rule decides what is a chunk header, at the place where one is due
// and in a search over damage alike (headerVerdict): an id that is a chunk
// kind of a stream the file declares (two digits of a declared stream and a
// stream chunk type) or a known list, "JUNK" or index id, with a size that
// fits inside the enclosing list and the file (where a header is due, a
// declared stream's chunk may have any id characters as its type: the chain
// of sizes vouches for it). A search takes a candidate
// only when, in addition, the header its size points at is plausible too
// where that lies in the same read. A search looks at most kSearchBytes past
// the place of the damage; it starts back at the data of the chunk before
// it, so chunks that a grown size swallowed are found again. A run of zero
// bytes is one place, skipped a block at a time.
#ifndef ZVAVI_CONTAINER_MOVI_WALK_H
#define ZVAVI_CONTAINER_MOVI_WALK_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVfileStream.h"

namespace zv {

// A stream chunk: its id as the file holds it, its header's position and
// its data size.
struct MoviChunk {
    uint32_t id;
    uint64_t pos;
    uint32_t size;
};

// One thing the walk found or stepped over: the fields of ZVAviChunkInfo
// (zvavi_chunks.h), with the same kinds, reasons and flags.
struct MoviItem {
    uint64_t pos;
    uint64_t size;
    uint32_t id;
    uint32_t stream;
    uint32_t list;
    uint16_t kind;
    uint16_t reason;
    uint32_t flags;
};

enum class WalkStep : uint8_t { kItem, kMoved, kEnd, kFailed };

class MoviWalk {
public:
    // The one bound on a search over damage, in bytes past its place.
    static const uint32_t kSearchBytes = 4u << 20;

    // From the first "movi" list's data, reading through `stream` (which
    // others may share: every read seeks first). False when the open found
    // no "movi" list.
    bool start(const ZVaviCore& core, ZVfileStream* stream);

    // One header read, or one block of a search or a zero run: kItem with
    // *out filled, kMoved when nothing was found yet, kEnd after the last,
    // kFailed when a read inside the known file failed (the same call may
    // be made again: nothing moved).
    WalkStep step(MoviItem* out);
    // The next stream chunk (kItem), a cut last one included.
    WalkStep nextChunk(MoviItem* out);
    // Walks on until the position has passed `stopAt` (absolute), `capacity`
    // whole stream chunks are in `out` or the walk ends; returns the chunks
    // written. A read that fails ends the walk (resume() takes it up again).
    uint32_t next(uint64_t stopAt, MoviChunk* out, uint32_t capacity);

    bool done() const { return state == State::kDone; }
    // Takes up the walk again where a failed read ended it: for a read that
    // failed because the call was interrupted (a network deadline or abort),
    // not because the data ended.
    void resume() {
        if (state == State::kDone) state = endedIn;
    }
    // Goes on from a chunk header the walk gave earlier: its list is found by
    // position among those the open recorded (rec lists are not known again:
    // their chunks are taken as the movi list's).
    void resumeAt(uint64_t chunkHeaderPos);
    void rewind() { resumeAt(first); }

    uint64_t position() const { return pos; }
    uint64_t startPosition() const { return first; }
    // Places where a header was due and damage found (a zero run is one),
    // and the bytes stepped over there.
    uint32_t damagedPlaces() const { return damaged; }
    uint64_t damagedBytes() const { return skipped; }

private:
    enum class State : uint8_t { kHeader, kZeros, kSearch, kDone };
    static const uint32_t kMaxDepth = 3;  // a form's movi list, its rec list, one more

    // What headerVerdict makes of 12 bytes at a position.
    struct Header {
        uint32_t id;
        uint32_t size;
        uint32_t type;  // of a list or form
        uint32_t stream;
        uint16_t kind;
        uint16_t reason;  // 0: a header; else ZVAVI_SKIP_BAD_ID or _BAD_SIZE
        bool enters;      // a list or form the walk goes into
        bool cut;         // a list that runs past the end of the file
    };

    Header suspectHeader();
    Header headerVerdict(const uint8_t* h, uint64_t at, bool due = false) const;
    bool plausibleNext(const uint8_t* block, uint32_t got, bool last, uint32_t at, const Header& h, uint64_t filePos) const;
    uint64_t fileEnd() const { return core->fileSize != 0 ? core->fileSize : UINT64_MAX; }
    uint64_t endAt(uint64_t at) const;
    uint32_t listNumberOf(uint64_t dataPos) const;
    bool take(const Header& h, uint64_t at, MoviItem* out);
    void damage(uint64_t at, uint16_t reason, const Header* suspect);
    void fill(MoviItem* out, uint64_t at, uint64_t size, uint16_t kind, uint16_t reason) const;
    WalkStep stepHeader(MoviItem* out);
    WalkStep stepZeros(MoviItem* out);
    WalkStep stepSearch(MoviItem* out);
    WalkStep stepOver(MoviItem* out, uint64_t at, uint64_t bytes, uint16_t reason);
    WalkStep endOfData(MoviItem* out);

    const ZVaviCore* core = nullptr;
    ZVfileStream* stream = nullptr;
    uint64_t first = 0;
    uint64_t pos = 0;  // where the next header is due, or the search or zero run stands
    uint64_t ends[kMaxDepth] = {0, 0, 0};
    uint8_t depth = 0;
    State state = State::kDone;
    State endedIn = State::kDone;
    bool lastOdd = false;   // the last chunk had a pad byte: a writer may have left it out
    bool inDamage = false;  // since the last header taken
    uint16_t damageReason = 0;
    uint32_t list = 0;
    uint64_t lastData = 0;  // the data of the last header taken
    uint64_t damageAt = 0;  // where the header was due
    uint64_t searchEnd = 0;
    // A header with a known id whose size disagrees with its list or the
    // file: taken after all when the search finds the next header where its
    // size says, or nothing up to the end of the file (the cut last chunk).
    bool suspect = false;
    bool placeOpened = false;  // the suspect began the damaged place
    uint32_t suspectId = 0;
    uint32_t suspectSize = 0;
    uint32_t damaged = 0;
    uint64_t skipped = 0;
};

}  // namespace zv

#endif
