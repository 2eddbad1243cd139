// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The packet reader's columns of the one seek index: for each stream, a few
// hundred places its index cursor can resume at (idx1 entry, or OpenDML
// super-index and standard-index entry), with what lies before each in the
// stream (frames, bytes, chunks: what its clock runs on). A seek takes, for
// each stream, the last row before the time and reads on from it: one
// stretch of entries, never the index from its start.
//
// The rows are filled in the pass that builds the seek table's rows
// (seek_table_build.h) when a packet reader asked for them, by the reader's
// walk of its OpenDML cursors, and by the index recovery from the chunks it
// finds (lockstep: one walk serves every stream there, so a row holds every
// stream's counts at a video key frame's chunk header). Internal.
#ifndef ZVAVI_INDEX_SEEK_ROWS_H
#define ZVAVI_INDEX_SEEK_ROWS_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "container/audio_clock.h"
#include "format/avi.h"

namespace zv {

// What lies before a chunk in its stream.
struct StreamCount {
    uint64_t frames;  // video frames (empty ones too, not palette changes); audio frames by the VBR rule
    uint64_t bytes;   // data bytes
    uint64_t chunks;  // the stream's chunks
};

// How a stream's chunks add to its counts: the packet reader's clocks and
// every row of this index count by it.
struct CountRule {
    bool video;
    bool vbr;
    uint16_t blockAlign;

    void add(StreamCount& c, uint32_t size, uint16_t type) const {
        ++c.chunks;
        if (video) {
            // A palette change is no frame; an empty chunk is a dropped one.
            if (type != kTypePc) ++c.frames;
            return;
        }
        c.bytes += size;
        c.frames += vbr ? vbrChunkFrames(size, blockAlign) : 1;
    }
};

// The streams a seek index has columns for: slot 0 is the video stream,
// slot 1 + a the audio stream of slot a.
const uint32_t kSeekSlots = 1 + ZVaviCore::kMaxAudioStreams;
CountRule countRuleOf(const ZVaviCore& core, uint32_t slot);
// The slot of a stream number, kSeekSlots for none.
uint32_t seekSlotOf(const ZVaviCore& core, uint32_t streamNumber);

struct SeekRow {
    // idx1: the entry number; OpenDML: the super-index entry in the upper
    // half, the standard-index entry in the lower; recovered: the chunk
    // header's position.
    uint64_t at;
    uint64_t budget;  // OpenDML: the entries the cursor may still read
    StreamCount before;
};

}  // namespace zv

class ZVSeekRows {
public:
    // Rows of all streams together: 40 bytes each, 160 KiB. Enough that a
    // seek reads a few hundred entries of each stream past its row.
    static const uint32_t kRows = 4096;
    enum class Kind : uint8_t { kNone, kIdx1, kOdml, kRecovered };

    // Allocates the rows of `streams` slots and forgets earlier ones; false
    // when memory runs out (the reader then searches from the start).
    bool start(const ZVaviCore& core, Kind kind, uint32_t streams);
    void release();
    ~ZVSeekRows() { release(); }

    Kind kind() const { return rowKind; }
    // Filled by a build that went to the end of its index.
    bool built() const { return done; }
    void finish() { done = true; }

    // A chunk of the slot's stream, offered in index order, with its place
    // in the index: a row when a seek may start there (`eligible`: a video
    // key frame, any audio chunk) and it lies far enough from the last.
    // Counts it either way.
    void chunk(uint32_t slot, uint64_t at, uint64_t budget, uint32_t size, uint16_t type, bool eligible) {
        if (eligible && count[slot].chunks >= nextRow[slot]) offer(slot, at, budget);
        rule[slot].add(count[slot], size, type);
    }
    // A row of the slot at a place whose counts the caller kept itself (the
    // seek table's pass, which counts most of them anyway); counting goes on
    // with those counts. The first chunk count that may take the slot's next
    // row is then threshold(slot).
    void put(uint32_t slot, uint64_t at, const zv::StreamCount& before) {
        count[slot] = before;
        if (before.chunks >= nextRow[slot]) offer(slot, at, 0);
    }
    uint64_t threshold(uint32_t slot) const { return nextRow[slot]; }
    // Counting goes on from counts kept elsewhere.
    void setCount(uint32_t slot, const zv::StreamCount& c) { count[slot] = c; }
    const zv::CountRule& ruleOf(uint32_t slot) const { return rule[slot]; }
    // Recovered: every slot's counts at once, a row for all of them at a
    // video key frame.
    void chunkInStep(uint32_t slot, uint64_t headerPos, uint32_t size, uint16_t type, bool videoKey);

    // The last row of the slot whose count (bytes when byBytes, else
    // frames) is below `limit`: the stream's chunk there starts at or before
    // the time whose first later count `limit` is. -1 when there is none.
    int32_t lastBefore(uint32_t slot, uint64_t limit, bool byBytes) const;
    const zv::SeekRow& row(uint32_t slot, int32_t r) const { return rows[slot * perSlot + static_cast<uint32_t>(r)]; }
    uint32_t rowCount(uint32_t slot) const { return count_[slot]; }
    // What the chunks offered so far hold: once built, the whole stream.
    const zv::StreamCount& counted(uint32_t slot) const { return count[slot]; }
    // The slot of a stream number (kSeekSlots: none), from start() on.
    uint32_t slotOf(uint32_t streamNumber) const { return streamNumber < 256 ? slotOfNumber[streamNumber] : zv::kSeekSlots; }

private:
    void offer(uint32_t slot, uint64_t at, uint64_t budget);
    // A full column of slot `by` keeps about half its rows, evenly spaced
    // by its chunk counts, and so do slots first..last (by among them).
    void thin(uint32_t by, uint32_t first, uint32_t last);

    zv::SeekRow* rows = nullptr;
    uint32_t perSlot = 0;
    uint32_t slots = 0;
    Kind rowKind = Kind::kNone;
    bool done = false;
    uint32_t count_[zv::kSeekSlots] = {};
    uint64_t spacing[zv::kSeekSlots] = {};  // chunks between rows
    uint64_t nextRow[zv::kSeekSlots] = {};  // the first chunk count that may take a row
    zv::StreamCount count[zv::kSeekSlots] = {};
    zv::CountRule rule[zv::kSeekSlots] = {};
    uint8_t slotOfNumber[256] = {};
};

namespace zv {

// The demuxer's rows, made on the first call (a reader asks for them
// before its first seek); null when memory runs out.
ZVSeekRows* seekRowsOf(ZVaviCore& core);
void destroySeekRows(ZVaviCore* core);

// Makes the rows of the file's "idx1" if they are not there: with the seek
// table in one pass when that is not built yet (seekTableBuilt set, as a
// push seek would), else in a walk of their own. False when there are none
// to use (no "idx1", a recovery under way, no memory); the build's reads
// run under the caller's deadline.
bool buildIdx1Rows(ZVaviCore& core);

}  // namespace zv

#endif
