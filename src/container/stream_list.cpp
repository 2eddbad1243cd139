// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Every stream of the file and its codec description (stream_list.h).
#include "container/stream_list.h"

#include "codec/codec_table.h"
#include "format/avi.h"

namespace zv {

namespace {

constexpr uint32_t kTxts = fourcc('t', 'x', 't', 's');
constexpr uint32_t kMids = fourcc('m', 'i', 'd', 's');
// Big-endian signed PCM, as QuickTime names it: in the stream handler or as
// the first word of an extensible sub-format.
constexpr uint32_t kTwos = fourcc('t', 'w', 'o', 's');
constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatFloat = 0x0003;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The extensible record after cbSize: wValidBitsPerSample, dwChannelMask,
// the sub-format GUID.
constexpr uint32_t kExtensibleBytes = 22;
// Bytes 4..15 of every sub-format GUID built on a format tag (or a FourCC)
// in its first four bytes.
constexpr uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Checks bytes 4 to 15 only, since the first four carry the tag or FourCC that the caller reads
// itself. The caller must have 16 readable bytes at guid.
bool guidTailIs(const uint8_t* guid) {
    for (uint32_t i = 0; i < sizeof kGuidTail; ++i)
        if (guid[4 + i] != kGuidTail[i]) return false;
    return true;
}

uint32_t kindOf(uint32_t type) {
    if (type == kVids) return ZVAVI_KIND_VIDEO;
    if (type == kAuds) return ZVAVI_KIND_AUDIO;
    if (type == kIavs) return ZVAVI_KIND_DV;
    if (type == kTxts) return ZVAVI_KIND_TEXT;
    if (type == kMids) return ZVAVI_KIND_MIDI;
    return ZVAVI_KIND_OTHER;
}

// Matches by pointer, not by stream number. The second bound in the loop keeps the index inside
// audioStreams even if audioStreamCount is larger than the array.
bool pushed(const ZVaviCore& core, const ZVAviStream* s) {
    if (s == core.videoStream) return true;
    for (uint32_t a = 0; a < core.audioStreamCount && a < ZVaviCore::kMaxAudioStreams; ++a)
        if (core.audioStreams[a] == s) return true;
    return false;
}

// The negation is done in unsigned arithmetic, so INT32_MIN gives 2147483648 instead of
// overflowing a signed int.
uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// Needs c->handler filled in beforehand, because the codec lookup takes it along with
// biCompression. The extra and palette pointers are borrowed from the stream and its list entry,
// so they last no longer than those do.
void describeVideo(const ZVStreamEntry& e, ZVAviStreamCodec* c) {
    const ZVAviVideoFormat* f = static_cast<const ZVAviVideoFormat*>(e.stream->getStreamFormat());
    if (f == nullptr) return;
    c->tag = f->biCompression;
    c->codec = videoCodecOf(f->biCompression, c->handler);
    c->width = magnitude(f->biWidth);
    c->height = magnitude(f->biHeight);
    c->bitCount = f->biBitCount;
    c->extra = f->extraData;
    c->extraSize = f->extraSize;
    // Values 0 to 3 are the plain bitmap compressions; a FourCC made of printable characters is a
    // far larger number.
    const bool rgb = f->biCompression <= 3;
    if (c->codec == ZVAVI_CODEC_RAW) {
        // BI_BITFIELDS keeps its masks in a header of 52 bytes or more, or
        // after a 40-byte one where a palette would be.
        const uint8_t* masks = f->extraSize >= 12 ? f->extraData : e.colourBytes >= 12 ? e.colours : nullptr;
        c->pixelFormat = rawPixelFormatOf(f->biCompression, f->biBitCount, f->biCompression == 3 ? masks : nullptr);
        // A positive height means the bottom row is stored first. A negative one means top-down,
        // and magnitude() has already dropped that sign from c->height.
        c->bottomUp = rgb && f->biHeight > 0 ? 1 : 0;
    }
    c->palette = streamPalette(e, &c->paletteCount);
}

void describeAudio(const ZVStreamEntry& e, ZVAviStreamCodec* c) {
    const ZVAviAudioFormat* f = static_cast<const ZVAviAudioFormat*>(e.stream->getStreamFormat());
    if (f == nullptr) return;
    const uint8_t* extra = e.stream->getAudioStreamExtraInfo();
    // cbSize can be nonzero while the block is null, when parseStreamFormat could not allocate it.
    // Taking 0 then keeps pointer and size consistent and guards the reads below.
    const uint32_t extraSize = extra != nullptr ? f->cbSize : 0;
    c->sampleRate = f->nSamplesPerSec;
    c->channels = f->nChannels;
    c->bitsPerSample = f->wBitsPerSample;
    c->validBits = f->wBitsPerSample;
    c->blockAlign = f->nBlockAlign;
    c->avgBytesPerSec = f->nAvgBytesPerSec;
    c->extra = extra;
    c->extraSize = extraSize;
    uint32_t tag = f->wFormatTag;
    bool bigEndian = c->handler == kTwos;
    // The 22 bytes are 2 for valid bits, 4 for the channel mask and 16 for the GUID, hence the
    // GUID at offset 6. A shorter record keeps the extensible tag itself.
    if (tag == kFormatExtensible && extraSize >= kExtensibleBytes) {
        c->extensible = 1;
        const uint8_t* guid = extra + 6;
        ZVMemcpy(c->subFormat, guid, 16);
        // A zero here leaves validBits at the container width set above.
        if (le16(extra) != 0) c->validBits = le16(extra);
        c->channelMask = le32(extra + 2);
        // Stays 0 for a sub-format with a foreign tail, or whose first word is neither a 16-bit
        // tag nor kTwos; subFormat still hands the raw GUID to the caller.
        tag = 0;
        if (guidTailIs(guid)) {
            const uint32_t first = le32(guid);
            if (first == kTwos) {
                tag = kFormatPcm;
                bigEndian = true;
            } else if (first <= 0xFFFFu) {
                tag = first;
            }
        }
    }
    c->tag = tag;
    c->codec = audioCodecOf(tag);
    if (c->codec == ZVAVI_CODEC_PCM) {
        // 8-bit PCM in AVI is unsigned; QuickTime's big-endian form is
        // signed at every width.
        if (tag == kFormatFloat)
            c->pcmFlags = ZVAVI_PCM_FLOAT;
        else if (c->bitsPerSample > 8 || bigEndian)
            c->pcmFlags = ZVAVI_PCM_SIGNED;
        if (bigEndian) c->pcmFlags |= ZVAVI_PCM_BIG_ENDIAN;
    }
}

}  // namespace

// On success the list takes ownership of the stream; on null it has not, and the stream stays with
// the caller. The returned pointer is good only until a later call grows the array and moves the
// entries.
ZVStreamEntry* listStream(ZVaviCore& core, ZVAviStream* stream, uint32_t number) {
    ZVStreamList* list = core.streamList;
    if (list == nullptr) {
        list = static_cast<ZVStreamList*>(ZVCalloc(1, sizeof(ZVStreamList)));
        if (list == nullptr) return nullptr;
        core.streamList = list;
    }
    if (list->count >= ZVStreamList::kMaxStreams) return nullptr;
    // Capacity goes 4, 8, 16 and so on. The old array is released only after the copy, so a failed
    // allocation leaves the list as it was. Each colours pointer moves with its entry.
    if (list->count == list->capacity) {
        const uint32_t capacity = list->capacity == 0 ? 4 : list->capacity * 2;
        ZVStreamEntry* grown = static_cast<ZVStreamEntry*>(ZVCalloc(capacity, sizeof(ZVStreamEntry)));
        if (grown == nullptr) return nullptr;
        if (list->count != 0) ZVMemcpy(grown, list->entries, list->count * sizeof(ZVStreamEntry));
        ZVFree(list->entries);
        list->entries = grown;
        list->capacity = capacity;
    }
    ZVStreamEntry& e = list->entries[list->count++];
    e.stream = stream;
    e.number = number;
    e.owned = 1;
    return &e;
}

// Returns a pointer into the entry's colours or the header's extra bytes, which the caller must
// not free. Null always comes with a count of 0.
const uint8_t* streamPalette(const ZVStreamEntry& e, uint32_t* count) {
    *count = 0;
    const ZVAviVideoFormat* f = static_cast<const ZVAviVideoFormat*>(e.stream->getStreamFormat());
    if (e.stream->getType() != kVids || f == nullptr || f->biCompression > 3 || f->biBitCount == 0 ||
        f->biBitCount > 8)
        return nullptr;
    // The palette follows the header; writers that count it in biSize
    // leave it at the end of the header's extra bytes.
    uint32_t n = f->biClrUsed != 0 ? f->biClrUsed : 1u << f->biBitCount;
    if (n > 256) n = 256;
    const uint8_t* table = e.colours;
    uint32_t bytes = e.colourBytes;
    if (bytes == 0 && f->extraSize != 0) {
        // With 8 bits, biClrUsed 0 and 1030 extra bytes, n is 256, bytes is 1024 and the table
        // starts at offset 6. With only 10 extra bytes, bytes is rounded down to 8, leaving two
        // whole entries from offset 2.
        bytes = f->extraSize < n * 4 ? f->extraSize & ~3u : n * 4;
        table = f->extraData + (f->extraSize - bytes);
    }
    if (n > bytes / 4) n = bytes / 4;
    *count = n;
    return n != 0 ? table : nullptr;
}

// Run after parseStreamFormat, whose biSize it relies on. False means only that the allocation
// failed; having no table to read counts as success. The stream position may move, so the caller
// cannot count on it afterwards.
bool readColourTable(ZVStreamEntry* e, ZVfileStream* stream, uint64_t formatStart, uint32_t chunkSize) {
    if (e == nullptr || e->colours != nullptr) return true;
    const ZVAviVideoFormat* f = static_cast<const ZVAviVideoFormat*>(e->stream->getStreamFormat());
    if (e->stream->getType() != kVids || f == nullptr) return true;
    const bool palette = f->biBitCount != 0 && f->biBitCount <= 8 && f->biCompression <= 2;
    if (!palette && f->biCompression != 3) return true;
    const uint32_t header = f->biSize > 40 ? f->biSize : 40;
    // A biSize that already counts the palette ends up here: with both at 1064 nothing is left to
    // read, and streamPalette takes the table from the extra bytes.
    if (chunkSize <= header) return true;
    uint32_t bytes = chunkSize - header;
    if (bytes > ZVStreamList::kMaxColourBytes) bytes = ZVStreamList::kMaxColourBytes;
    e->colours = static_cast<uint8_t*>(ZVCalloc(1, bytes));
    if (e->colours == nullptr) return false;
    stream->Seek(formatStart + header);
    // What the file does not hold stays 0: a cut table is still a table.
    (void)stream->Read(bytes, e->colours);
    e->colourBytes = bytes;
    return true;
}

ZVStreamEntry* listedStream(const ZVaviCore& core, const ZVAviStream* stream) {
    const ZVStreamList* list = core.streamList;
    if (list == nullptr || stream == nullptr) return nullptr;
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->entries[i].stream == stream) return &list->entries[i];
    return nullptr;
}

// Video and DV entries that pass the filter take slots in list order, and entry i is readable if
// fewer than kMaxFurtherStreams precede it. Numbers above 99 do not fit the two digits of an AVI
// chunk id.
bool furtherReadable(const ZVaviCore& core, uint32_t i) {
    const ZVStreamList* list = core.streamList;
    if (list == nullptr || i >= list->count) return false;
    uint32_t before = 0;
    for (uint32_t k = 0; k <= i; ++k) {
        const ZVStreamEntry& e = list->entries[k];
        const uint32_t type = e.stream->getType();
        if (e.owned == 0 || e.number > 99 || (type != kVids && type != kIavs)) continue;
        if (k == i) return before < kMaxFurtherStreams;
        ++before;
    }
    return false;
}

// Colour tables are freed for every entry, streams only where owned is set. Clearing the pointer
// makes a second call harmless.
void destroyStreamList(ZVaviCore* core) {
    ZVStreamList* list = core->streamList;
    if (list == nullptr) return;
    for (uint32_t i = 0; i < list->count; ++i) {
        ZVStreamEntry& e = list->entries[i];
        if (e.owned != 0) delete e.stream;
        ZVFree(e.colours);
    }
    ZVFree(list->entries);
    ZVFree(list);
    core->streamList = nullptr;
}

// The handler is stored before the describe helpers run because both read it, and the name is
// looked up last, once the codec is settled.
bool describeStreamCodec(const ZVaviCore& core, uint32_t i, ZVAviStreamCodec* c) {
    const ZVStreamList* list = core.streamList;
    if (list == nullptr || i >= list->count) return false;
    const ZVStreamEntry& e = list->entries[i];
    const tagStreamHeader& h = *e.stream->getStreamHeader();
    ZVMemset(c, 0, sizeof *c);
    c->structSize = sizeof *c;
    c->stream = e.number;
    c->kind = kindOf(h.fccType);
    c->handler = h.fccHandler;
    c->pushed = pushed(core, e.stream) ? 1 : 0;
    c->readable = c->pushed != 0 || furtherReadable(core, i) ? 1 : 0;
    // Seconds per unit: scale 1001 and rate 30000 give 1001/30000. If either is 0, both fields
    // stay 0.
    if (h.dwScale != 0 && h.dwRate != 0) {
        c->timeBaseNum = h.dwScale;
        c->timeBaseDen = h.dwRate;
    }
    if (c->kind == ZVAVI_KIND_VIDEO) describeVideo(e, c);
    if (c->kind == ZVAVI_KIND_AUDIO) describeAudio(e, c);
    if (c->kind == ZVAVI_KIND_DV) {
        // Type-1 DV: the format record is a DV one, the picture size the
        // main header's.
        c->codec = ZVAVI_CODEC_DV;
        c->tag = h.fccHandler;
        c->width = core.aviHeader.width;
        c->height = core.aviHeader.height;
    }
    if (c->kind == ZVAVI_KIND_VIDEO || c->kind == ZVAVI_KIND_DV) {
        // The upper half is x, the lower y: 0x00100009 reads as 16:9. If either is 0, the picture
        // size stands in, which amounts to square pixels.
        const uint32_t x = e.aspect >> 16, y = e.aspect & 0xFFFFu;
        c->aspectNum = x != 0 && y != 0 ? x : c->width;
        c->aspectDen = x != 0 && y != 0 ? y : c->height;
    }
    c->name = codecName(c->codec);
    return true;
}

}  // namespace zv
