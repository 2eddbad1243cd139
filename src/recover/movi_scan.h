// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// A walk over the chunk headers of the "movi" data, for files whose index
// is missing or cut short. It reads 8 bytes (12 for a list) per chunk and
// seeks over the data. Internal.
#ifndef ZVAVI_RECOVER_MOVI_SCAN_H
#define ZVAVI_RECOVER_MOVI_SCAN_H

#include <stdint.h>

#include "ZVaviCore.h"

namespace zv {

// A stream chunk found in "movi": its id as the file holds it (two digits
// and a type), its header's position and its data size.
struct MoviChunk {
    uint32_t id;
    uint64_t pos;
    uint32_t size;
};

// The walk is flat, as the RIFF walk is: from the first "movi" list's data it
// reads one chunk header after another, descends into "movi" and "rec "
// lists and into the "AVIX" forms that follow (also those the RIFF walk did
// not record, past 16 lists, and the data a cut recording left after the
// sizes it wrote), and seeks over everything else ("ix##", "JUNK", "idx1").
// It ends where the source ends: at the file size when it is known, else at
// the first read that fails, and before a chunk whose data the file does not
// hold whole (the cut end of a download).
//
// Damage (a header whose id is not four key characters) is stepped over by
// a search, in blocks, for the next header that names a stream of the file
// with one of the stream chunk types, or a list that the walk descends into;
// a search that finds none within kResyncLimitBytes ends the walk.
class MoviScan {
public:
    static const uint32_t kResyncLimitBytes = 4u << 20;

    // False when the RIFF walk found no "movi" list.
    bool start(const ZVaviCore& core);

    // Walks on until the position has passed `stopAt` (an absolute file
    // position), `capacity` chunks are in `out` or the walk ends. Returns the
    // chunks written; done() tells whether the walk has ended.
    uint32_t next(ZVaviCore& core, uint64_t stopAt, MoviChunk* out, uint32_t capacity);

    bool done() const { return state == State::kDone; }
    // Takes up the walk again where it ended: for a read that failed because
    // the call was interrupted (a network deadline or abort), not because the
    // data ended.
    void resume() {
        if (state == State::kDone) state = endedIn;
    }
    uint64_t position() const { return pos; }
    uint64_t startPosition() const { return first; }
    // Places where a header was expected and damage found, and the bytes
    // stepped over to the next header.
    uint32_t damagedPlaces() const { return damaged; }
    uint64_t damagedBytes() const { return skipped; }

private:
    enum class State : uint8_t { kHeader, kResync, kDone };

    bool knownStream(const ZVaviCore& core, uint32_t number) const;
    bool resyncCandidate(const ZVaviCore& core, const uint8_t* h, uint64_t at) const;
    bool fits(const ZVaviCore& core, uint64_t at, uint64_t bytes) const;
    void stepHeader(ZVaviCore& core, MoviChunk* out, uint32_t* written);
    void stepResync(ZVaviCore& core);

    State state = State::kDone;
    State endedIn = State::kDone;
    uint64_t first = 0;
    uint64_t pos = 0;
    // Where a search for the next header starts after damage at pos: the
    // end of the last chunk's data, before its pad byte, when the writer
    // left none.
    uint64_t resumeAt = 0;
    uint64_t damageAt = 0;    // where a header was expected
    uint64_t searchFrom = 0;  // where the search began
    uint32_t damaged = 0;
    uint64_t skipped = 0;
};

}  // namespace zv

#endif
