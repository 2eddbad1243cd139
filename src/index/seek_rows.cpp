// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The packet reader's seek rows (seek_rows.h).
#include "seek_rows.h"

#include <new>

#include "container/audio_clock.h"
#include "format/avi.h"

namespace {

// Saturates at UINT64_MAX instead of wrapping: a wrapped sum would be a tiny threshold that every
// following chunk passes.
uint64_t addSat(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

namespace zv {

// A slot without a stream, header or format keeps vbr false and blockAlign 0, so each of its
// chunks counts as one frame.
CountRule countRuleOf(const ZVaviCore& core, uint32_t slot) {
    CountRule r{slot == 0, false, 0};
    if (slot == 0 || slot > ZVaviCore::kMaxAudioStreams) return r;
    const ZVAviStream* s = core.audioStreams[slot - 1];
    if (s == nullptr) return r;
    const tagStreamHeader* h = s->getStreamHeader();
    const ZVAviAudioFormat* f = static_cast<const ZVAviAudioFormat*>(s->getStreamFormat());
    if (h != nullptr && f != nullptr) {
        r.vbr = audioIsVbr(*h, *f);
        r.blockAlign = f->nBlockAlign;
    }
    return r;
}

// The video stream is tested first and the audio slots in rising order, so a number used twice
// goes to the video stream, else to the lowest slot.
uint32_t seekSlotOf(const ZVaviCore& core, uint32_t number) {
    if (core.videoStream != nullptr && number == core.videoStreamId) return 0;
    for (uint32_t a = 0; a < core.audioStreamCount && a < ZVaviCore::kMaxAudioStreams; ++a) {
        if (core.audioStreams[a] != nullptr && core.audioStreamIds[a] == number) return 1 + a;
    }
    return kSeekSlots;
}

ZVSeekRows* seekRowsOf(ZVaviCore& core) {
    if (core.seekRows == nullptr) {
        void* memory = ZVMalloc(sizeof(ZVSeekRows));
        if (memory != nullptr) core.seekRows = new (memory) ZVSeekRows();
    }
    return core.seekRows;
}

void destroySeekRows(ZVaviCore* core) {
    if (core->seekRows == nullptr) return;
    // The object was built with placement new in ZVMalloc memory, so its destructor is called by
    // hand; that frees the rows and must run before the object's own memory goes.
    core->seekRows->~ZVSeekRows();
    ZVFree(core->seekRows);
    core->seekRows = nullptr;
}

}  // namespace zv

bool ZVSeekRows::start(const ZVaviCore& core, Kind kind, uint32_t streams) {
    // Comes before the checks, so a start that fails leaves no slots and offer() then takes no
    // row.
    release();
    if (streams == 0 || streams > zv::kSeekSlots) return false;
    rows = static_cast<zv::SeekRow*>(ZVMalloc(kRows * sizeof(zv::SeekRow)));
    if (rows == nullptr) return false;
    slots = streams;
    // Rounds down: 3 streams get 1365 rows each and one row stays unused.
    perSlot = kRows / streams;
    rowKind = kind;
    for (uint32_t s = 0; s < zv::kSeekSlots; ++s) {
        count_[s] = 0;
        spacing[s] = 1;
        nextRow[s] = 0;
        count[s] = zv::StreamCount{0, 0, 0};
        rule[s] = zv::countRuleOf(core, s);
    }
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t s = zv::seekSlotOf(core, n);
        slotOfNumber[n] = static_cast<uint8_t>(s < streams ? s : zv::kSeekSlots);
    }
    return true;
}

void ZVSeekRows::release() {
    ZVFree(rows);
    rows = nullptr;
    slots = 0;
    rowKind = Kind::kNone;
    done = false;
}

void ZVSeekRows::offer(uint32_t slot, uint64_t at, uint64_t budget) {
    if (slot >= slots) return;
    uint32_t& n = count_[slot];
    const zv::StreamCount& now = count[slot];
    if (n == perSlot) {
        // Thinning raises nextRow, so this chunk may now lie too close to the last kept row and is
        // tested again.
        thin(slot, slot, slot);
        if (now.chunks < nextRow[slot]) return;
    }
    rows[slot * perSlot + n] = zv::SeekRow{at, budget, now};
    ++n;
    nextRow[slot] = addSat(now.chunks, spacing[slot]);
}

void ZVSeekRows::thin(uint32_t by, uint32_t first, uint32_t last) {
    zv::SeekRow* column = rows + by * perSlot;
    const uint32_t n = count_[by];
    // Rows lie at eligible chunks only (key frames), often further apart
    // than the spacing: the spacing doubles until at most half the rows
    // keep at least that far from the last one kept, so the column stays
    // even instead of keeping every other row.
    uint64_t step = spacing[by];
    uint32_t kept = n;
    // With 8 rows at chunks 0 to 7 and spacing 1, step 2 keeps 0, 2, 4 and 6, which is half, and
    // the next row may come at chunk 8. A saturated step ends the loop, as it cannot grow.
    while (kept > perSlot / 2 && step != UINT64_MAX) {
        step = addSat(step, step);
        kept = 1;
        uint64_t next = addSat(column[0].before.chunks, step);
        for (uint32_t r = 1; r < n; ++r) {
            if (column[r].before.chunks < next) continue;
            ++kept;
            next = addSat(column[r].before.chunks, step);
        }
    }
    // Repeats the selection with the step found. Row 0 always stays, and w never passes r, so
    // compacting in place overwrites no row still to be read.
    uint32_t w = 1;
    uint64_t next = addSat(column[0].before.chunks, step);
    for (uint32_t r = 1; r < n; ++r) {
        const uint64_t at = column[r].before.chunks;
        if (at < next) continue;
        next = addSat(at, step);
        // Column `by` alone decides; the others move the same row numbers, which keeps rows taken
        // in step aligned across slots.
        for (uint32_t s = first; s <= last; ++s) rows[s * perSlot + w] = rows[s * perSlot + r];
        ++w;
    }
    for (uint32_t s = first; s <= last; ++s) count_[s] = w;
    spacing[by] = step;
    nextRow[by] = next;
}

void ZVSeekRows::chunkInStep(uint32_t slot, uint64_t headerPos, uint32_t size, uint16_t type, bool videoKey) {
    if (slot >= slots) return;
    if (videoKey && slot == 0 && count[0].chunks >= nextRow[0]) {
        // Every slot keeps the rows slot 0 keeps: a row is one place.
        if (count_[0] == perSlot) thin(0, 0, slots - 1);
        if (count[0].chunks >= nextRow[0]) {
            const uint32_t r = count_[0];
            for (uint32_t s = 0; s < slots; ++s) {
                rows[s * perSlot + r] = zv::SeekRow{headerPos, 0, count[s]};
                count_[s] = r + 1;
            }
            nextRow[0] = addSat(count[0].chunks, spacing[0]);
        }
    }
    // Counted after the row is taken, so a row holds only what lies before its own chunk.
    rule[slot].add(count[slot], size, type);
}

// A binary search, which needs counts that never fall along the column. With frames 0, 10 and 20,
// limit 15 gives row 1, limit 10 gives row 0 and limit 0 gives -1.
int32_t ZVSeekRows::lastBefore(uint32_t slot, uint64_t limit, bool byBytes) const {
    if (slot >= slots || count_[slot] == 0) return -1;
    const zv::SeekRow* column = rows + slot * perSlot;
    auto below = [&](uint32_t r) { return (byBytes ? column[r].before.bytes : column[r].before.frames) < limit; };
    if (!below(0)) return -1;
    uint32_t lo = 0;
    uint32_t hi = count_[slot];
    // Row lo is always below the limit; hi is the row count or a row that is not.
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (below(mid))
            lo = mid;
        else
            hi = mid;
    }
    return static_cast<int32_t>(lo);
}
