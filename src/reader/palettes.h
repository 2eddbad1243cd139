// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The palette of a palettised video stream as the packet reader hands it
// out: the format's colour table, updated by "##pc" changes, written as one
// change record (first entry, count, flags, entries) so a host parses the
// palettes the reader makes and the file's changes alike.
#ifndef ZVAVI_READER_PALETTES_H
#define ZVAVI_READER_PALETTES_H

#include <stdint.h>

namespace zv {

struct PaletteState {
    static constexpr uint32_t kEntries = 256;
    static constexpr uint32_t kRecordBytes = 4 + kEntries * 4;

    uint32_t count;                   // entries in effect, from entry 0
    uint8_t entries[kEntries * 4];    // red, green, blue, flags

    // The format's RGBQUADs (blue, green, red, 0).
    void fromFormat(const uint8_t* rgbQuads, uint32_t n);
    // One change record of a "##pc" chunk: entries past 255 or past the
    // chunk's bytes are not taken.
    void apply(const uint8_t* data, uint32_t size);
    // The whole palette as one change from entry 0; the bytes written
    // (4 + 4 per entry, count byte 0 for 256 entries).
    uint32_t write(uint8_t* out) const;
};

}  // namespace zv

#endif
