// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Palette records (palettes.h) and the packet reader's palette in effect
// after a seek (packet_reader.h): once per seek, never per packet.
#include "reader/palettes.h"

#include "container/stream_list.h"
#include "format/avi.h"
#include "reader/packet_reader.h"

namespace zv {

void PaletteState::fromFormat(const uint8_t* q, uint32_t n) {
    if (n > kEntries) n = kEntries;
    ZVMemset(entries, 0, sizeof(entries));
    for (uint32_t i = 0; i < n; ++i) {
        entries[4 * i] = q[4 * i + 2];
        entries[4 * i + 1] = q[4 * i + 1];
        entries[4 * i + 2] = q[4 * i];
    }
    count = n;
}

void PaletteState::apply(const uint8_t* data, uint32_t size) {
    if (data == nullptr || size < 4) return;
    const uint32_t first = data[0];
    uint32_t n = data[1] != 0 ? data[1] : kEntries;
    if (n > kEntries - first) n = kEntries - first;
    if (n > (size - 4) / 4) n = (size - 4) / 4;
    ZVMemcpy(entries + 4 * first, data + 4, n * 4);
    if (n != 0 && first + n > count) count = first + n;
}

uint32_t PaletteState::write(uint8_t* out) const {
    out[0] = 0;
    out[1] = static_cast<uint8_t>(count);  // 256 wraps to 0, as the record counts it
    out[2] = 0;
    out[3] = 0;
    ZVMemcpy(out + 4, entries, count * 4);
    return 4 + count * 4;
}

bool PacketReader::setUpPalette() {
    const ZVStreamEntry* v = zv::listedStream(*core, core->videoStream);
    uint32_t count = 0;
    const uint8_t* table = v != nullptr ? zv::streamPalette(*v, &count) : nullptr;
    if (table == nullptr) return true;
    palettes = static_cast<Palettes*>(ZVCalloc(1, sizeof(Palettes)));
    if (palettes == nullptr) return false;
    palettes->initial.fromFormat(table, count);
    palettes->now = palettes->initial;
    palettes->due = true;
    return true;
}

// One walk of the video stream's index, at the first seek: every palette
// change read and applied in order, the palette kept at a few places
// spread over the stream. When full, every other place goes and the
// spacing doubles, so the places stay even however long the stream is.
ZVStatus PacketReader::markPalettes(Stream& s) {
    Palettes& p = *palettes;
    PaletteMark* marksAt = static_cast<PaletteMark*>(ZVMalloc(kPaletteMarks * sizeof(PaletteMark)));
    if (marksAt == nullptr) return STATUS_ERROR;
    const CursorMark kept = s.cursor.mark();
    s.cursor.rewind();
    PaletteState state = p.initial;
    Counters at{0, 0, 0};
    uint32_t marks = 0;
    uint64_t spacing = 1;
    bool changes = false;
    for (;;) {
        const CursorMark m = s.cursor.mark();
        ChunkRef ref;
        const CursorStep step = s.cursor.next(&ref);
        if (step == CursorStep::kFailed || (step == CursorStep::kEnd && interrupted())) {
            s.cursor.restore(kept);
            ZVFree(marksAt);
            return STATUS_ERROR;
        }
        if (step == CursorStep::kEnd) break;
        if (at.chunks % spacing == 0) {
            if (marks == kPaletteMarks) {
                for (uint32_t i = 0; 2 * i < marks; ++i) marksAt[i] = marksAt[2 * i];
                marks = (marks + 1) / 2;
                spacing *= 2;
            }
            if (at.chunks % spacing == 0) {
                PaletteMark& k = marksAt[marks++];
                k.mark = m;
                k.at = at;
                k.state = state;
            }
        }
        if (ref.type == kTypePc && ref.outside == 0) {
            ChunkView view;
            const ZVStatus st = readChunk(ref, 0, &view);
            if (st == STATUS_ERROR || interrupted()) {
                s.cursor.restore(kept);
                ZVFree(marksAt);
                return STATUS_ERROR;
            }
            if (st == STATUS_OK && namesStream(s, ref, view.id)) {
                state.apply(view.data, view.size);
                changes = true;
            }
        }
        advance(s, &at, ref.size, ref.type);
    }
    s.cursor.restore(kept);
    if (!changes) {
        ZVFree(marksAt);
        marksAt = nullptr;
        marks = 0;
    }
    p.marks = marksAt;
    p.markCount = marks;
    p.marked = true;
    return STATUS_OK;
}

// The palette in effect before the chunk the target names: from the last
// kept place at or before it, the changes between read on.
ZVStatus PacketReader::paletteAt(Stream& s, const Counters& target) {
    Palettes& p = *palettes;
    // Only "idx1" entries give a chunk's type: without one the changes
    // before the key frame are not known.
    if (readMode != kIdx1 || !s.cursor.isOpen()) {
        p.now = p.initial;
        p.due = true;
        return STATUS_OK;
    }
    if (!p.marked && markPalettes(s) != STATUS_OK) return STATUS_ERROR;
    if (p.markCount == 0) {
        p.now = p.initial;
        p.due = true;
        return STATUS_OK;
    }
    uint32_t k = 0;
    while (k + 1 < p.markCount && p.marks[k + 1].at.chunks <= target.chunks) ++k;
    const CursorMark kept = s.cursor.mark();
    s.cursor.restore(p.marks[k].mark);
    PaletteState state = p.marks[k].state;
    Counters at = p.marks[k].at;
    while (at.chunks < target.chunks) {
        ChunkRef ref;
        const CursorStep step = s.cursor.next(&ref);
        if (step == CursorStep::kFailed || interrupted()) {
            s.cursor.restore(kept);
            return STATUS_ERROR;
        }
        if (step == CursorStep::kEnd) break;
        if (ref.type == kTypePc && ref.outside == 0) {
            ChunkView view;
            const ZVStatus st = readChunk(ref, 0, &view);
            if (st == STATUS_ERROR || interrupted()) {
                s.cursor.restore(kept);
                return STATUS_ERROR;
            }
            if (st == STATUS_OK && namesStream(s, ref, view.id)) state.apply(view.data, view.size);
        }
        advance(s, &at, ref.size, ref.type);
    }
    s.cursor.restore(kept);
    p.now = state;
    p.due = true;
    return STATUS_OK;
}

bool PacketReader::deliverPalette(ZVAviPacket* packet) {
    if (palettes == nullptr || !palettes->due) return false;
    Stream* s = find(core->videoStreamId);
    if (s == nullptr || !s->selected || s->state == Stream::kEnded) return false;
    palettes->due = false;
    const uint32_t size = palettes->now.write(palettes->record);
    packet->stream = s->number;
    packet->kind = ZVAVI_PACKET_PALETTE;
    packet->flags = ZVAVI_PACKET_MADE;
    packet->chunkId = static_cast<uint32_t>('0' + s->number / 10) | static_cast<uint32_t>('0' + s->number % 10) << 8 |
                      static_cast<uint32_t>(kTypePc) << 16;
    packet->ptsUs = s->nextPts;
    packet->durationUs = 0;
    packet->chunkPos = 0;
    packet->chunkSize = size;
    packet->size = size;
    packet->data = palettes->record;
    packet->number = s->at.frames;
    return true;
}

}  // namespace zv
