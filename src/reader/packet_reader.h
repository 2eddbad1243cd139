// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The packet reader behind zvavi_reader.h: per-stream index cursors (or one
// walk of the "movi" lists when there is no index), the timestamps of each
// stream, the choice of the next packet and the one payload buffer.
#ifndef ZVAVI_READER_PACKET_READER_H
#define ZVAVI_READER_PACKET_READER_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "ZVobject.h"
#include "container/movi_walk.h"
#include "container/net_settings.h"
#include "container/stream_list.h"
#include "index/seek_rows.h"
#include "reader/index_cursor.h"
#include "reader/palettes.h"
#include "zvavi_reader.h"

namespace zv {

// A stream chunk of the walk as the cursors name chunks: no key flag.
inline ChunkRef walkedChunk(const MoviItem& item) {
    return ChunkRef{item.pos, static_cast<uint32_t>(item.size), static_cast<uint16_t>(item.id >> 16), 0, 0};
}

class PacketReader : public ZVobject {
public:
    // Video and DV type-1 streams read beside the push functions' streams.
    static constexpr uint32_t kMaxFurtherStreams = zv::kMaxFurtherStreams;
    static constexpr uint32_t kMaxStreams = 1 + ZVaviCore::kMaxAudioStreams + kMaxFurtherStreams;
    // Whether the reader reads the stream with this number.
    bool reads(uint32_t streamNumber) { return find(streamNumber) != nullptr; }
    // Chunks read on from the last one are read with those that follow, this
    // much at a time, into the payload buffer: one read for many small chunks.
    static constexpr uint32_t kReadAheadBytes = 256u * 1024u;
    // After a seek the read ahead starts at this and doubles with each read
    // on from the last: a player that seeks again soon reads little it drops.
    static constexpr uint32_t kSeekReadAheadBytes = 16u * 1024u;
    static constexpr uint32_t kPageBytes = 4096u;

    explicit PacketReader(ZVaviCore* core);
    ~PacketReader() override;

    ZVStatus init();
    ZVStatus select(uint32_t streamNumber, bool on);
    ZVStatus setChunkLimit(uint32_t bytes);
    ZVStatus read(ZVAviPacket* packet);
    ZVStatus seek(uint64_t timeUs);
    // The stream's chunks counted over its whole index, or from a finished
    // recovery's rows: *from is ZVAVI_MEASURED_*, *durationUs the time they
    // cover (ZVAVI_NO_TIME without a rate). STATUS_ERROR for a stream the
    // reader does not read or a failed read.
    ZVStatus measure(uint32_t number, StreamCount* total, uint64_t* durationUs, uint32_t* from);

    // For tests and benchmarks: how the reader found the chunks, and the
    // payload buffer's size.
    enum Mode { kNoChunks, kIdx1, kOdml, kWalk };
    Mode mode() const { return readMode; }
    uint32_t bufferBytes() const { return bufferCapacity; }
    uint8_t* bufferData() const { return buffer; }
    // What readChunk read: the chunk header's id, the payload as far as
    // the file holds it, and the packet flags for a cut or too large chunk.
    struct ChunkView {
        const uint8_t* data;
        uint32_t size;
        uint32_t id;
        uint32_t flags;
    };

    // A buffer of `bytes` with the first `keep` bytes of the old one.
    bool growTo(uint64_t bytes, uint64_t keep) { return allocate(bytes, keep); }

private:
    // What lies before a stream's next chunk (seek_rows.h).
    using Counters = StreamCount;

    struct Stream {
        uint32_t number;
        uint32_t slot;  // its columns in the seek rows (seek_rows.h); kSeekSlots: none
        uint32_t kind;  // ZVAVI_PACKET_VIDEO, _AUDIO or _DV
        uint8_t rule;   // video: the codec's KeyFrameRule, for chunks without key flags
        bool selected;
        bool timed;     // the header gives a rate (and a byte rate for CBR audio)
        bool vbr;
        uint16_t blockAlign;
        uint32_t scale;
        uint32_t rate;
        uint32_t byteRate;
        uint64_t startUs;
        uint64_t fastFrames;  // frame counts whose time is one product and one division
        Counters at;
        uint64_t nextPts;  // ptsAt(at), kept with it
        IndexCursor cursor;
        enum { kNeedPeek, kPeeked, kEnded } state;
        ChunkRef peek;
        uint64_t lastPos;  // the last chunk delivered (0: none), where an entry's chunk is looked for
    };

    struct Target {
        CursorMark mark;
        Counters at;
        bool ended;
    };

    void describe(Stream& s, const ZVAviStream* desc, uint32_t kind, uint32_t number, int32_t slot);
    // Every stream of the list the push functions leave out and the reader reads.
    void describeFurther();
    Stream* find(uint32_t number);
    uint64_t ptsAt(const Stream& s, const Counters& at) const;
    void place(Stream& s, const Counters& at);
    uint64_t firstCountAfter(const Stream& s, uint64_t timeUs) const;
    void advance(Stream& s, Counters* at, uint32_t size, uint16_t type) const;
    // Makes the seek rows of the reader's index when they are missing.
    void prepareRows(const NetCall& call);
    const ZVSeekRows* rowsOfMode() const;
    ZVStatus locate(Stream& s, uint64_t timeUs, Target* t);
    ZVStatus seekRecovered(uint64_t timeUs, const NetCall& call);
    ZVStatus readIndexed(ZVAviPacket* packet);
    ZVStatus readWalking(ZVAviPacket* packet);
    // Reads the chunk into the buffer, with up to `ahead` bytes from its
    // header on when reading on: STATUS_OK (*view set: the header's id, data,
    // size, flags), STATUS_END when it is not in the file, STATUS_ERROR.
    ZVStatus readChunk(const ChunkRef& ref, uint64_t ahead, ChunkView* view);
    bool reserve(uint64_t bytes);
    // A new buffer of `bytes` with the first `keep` bytes of the old one.
    bool allocate(uint64_t bytes, uint64_t keep);
    // Writes every field of *packet: the one write of a delivered packet.
    void deliver(Stream& s, const ChunkRef& ref, const ChunkView& v, ZVAviPacket* packet);
    // The chunk header read names the stream (and the entry's type, where
    // the index gives one).
    bool namesStream(const Stream& s, const ChunkRef& ref, uint32_t chunkId) const;
    // The stream's chunk of the entry's size among the next kResolveChunks
    // stream chunks the walk finds after the stream's last chunk delivered
    // (or from the entry's place).
    bool resolveEntry(const Stream& s, const ChunkRef& entry, ChunkRef* found);
    static constexpr uint32_t kResolveChunks = 16;

    // A palettised video stream's palettes: the format's, the one a seek
    // found, the record handed out (3 KiB), and once a seek found palette
    // changes, the palette at a few places of the stream (16 KiB) so that a
    // seek reads the changes from the last place before its key frame, not
    // from the stream's start.
    static constexpr uint32_t kPaletteMarks = 16;
    struct PaletteMark {
        CursorMark mark;
        Counters at;
        PaletteState state;
    };
    struct Palettes {
        PaletteState initial;
        PaletteState now;
        uint8_t record[PaletteState::kRecordBytes];
        PaletteMark* marks;  // kPaletteMarks of them; null when the stream has no palette change
        uint32_t markCount;
        bool marked;         // the walk that keeps the marks ran
        bool due;            // the palette in effect goes out before the next packet
    };
    bool setUpPalette();
    ZVStatus markPalettes(Stream& s);
    // Makes the palette in effect before the stream's chunk at `target` due.
    ZVStatus paletteAt(Stream& s, const Counters& target);
    // Delivers the due palette, if any: true when *packet was written.
    bool deliverPalette(ZVAviPacket* packet);

    ZVaviCore* core;
    ZVfileStream* payload;  // chunk reads
    ZVfileStream* index;    // index reads and the walk
    Mode readMode;
    Stream streams[kMaxStreams];
    uint32_t streamCount;
    MoviWalk walker;
    uint8_t* bufferBlock;  // as allocated
    uint8_t* buffer;       // its first page boundary
    uint32_t bufferCapacity;
    uint64_t bufferStart;  // file position of buffer[0]
    uint32_t bufferFill;   // bytes of the file there
    bool started;          // a chunk was read
    uint32_t aheadNow;     // the read ahead's size now, at most kReadAheadBytes
    bool keysByData;       // an "idx1" without key flags: video key frames by that rule
    const NetCall* netCall;  // the read under way
    bool interrupted() const { return netCall != nullptr && netCall->interrupted(); }
    uint32_t chunkLimit;
    uint64_t lastPtsUs;
    bool delivered;
    uint32_t headerSize;  // the size field of the chunk header readChunk read
    ZVAviReaderStats stats;
    Palettes* palettes;  // null unless the video stream is palettised

public:
    void getStats(ZVAviReaderStats* out) const;
};

}  // namespace zv

#endif
