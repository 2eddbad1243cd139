// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The packet reader's set-up, its choice of streams and the start of a
// seek (packet_reader.h): once per reader or per call, apart from the loops
// over chunks and entries for the build's size flags (CMakeLists.txt).
#include "reader/packet_reader.h"

#include "container/audio_clock.h"
#include "container/net_settings.h"
#include "container/stream_list.h"
#include "format/avi.h"
#include "codec/codec_keyframes.h"
#include "index/idx1_facts.h"
#include "index/seek_rows.h"

namespace zv {

PacketReader::PacketReader(ZVaviCore* c)
    : core(c), payload(nullptr), index(nullptr), readMode(kNoChunks), streamCount(0), bufferBlock(nullptr), buffer(nullptr),
      bufferCapacity(0), bufferStart(0), bufferFill(0), started(false), aheadNow(kReadAheadBytes), keysByData(false), netCall(nullptr), chunkLimit(ZVAVI_READER_DEFAULT_CHUNK_LIMIT), lastPtsUs(0),
      delivered(false), headerSize(0), palettes(nullptr) {
    ZVMemset(&stats, 0, sizeof(stats));
}

void PacketReader::getStats(ZVAviReaderStats* out) const {
    *out = stats;
    for (uint32_t i = 0; i < streamCount; ++i) out->standardIndexesRefused += streams[i].cursor.refusedIndexes();
}

PacketReader::~PacketReader() {
    ZVFree(bufferBlock);
    if (palettes != nullptr) ZVFree(palettes->marks);
    ZVFree(palettes);
    // The cursors' standard-index readers hold references to the index
    // stream: it goes with the last of them.
    if (payload != nullptr) payload->Release();
    if (index != nullptr) index->Release();
}

void PacketReader::describe(Stream& s, const ZVAviStream* desc, uint32_t kind, uint32_t number,
                            int32_t slot) {
    const tagStreamHeader& h = *desc->getStreamHeader();
    s.number = number;
    // Further video streams have no columns in the seek rows: their seeks
    // search from the stream's first chunk.
    s.slot = kind == ZVAVI_PACKET_AUDIO ? 1 + static_cast<uint32_t>(slot) : slot == 0 ? 0 : kSeekSlots;
    s.kind = kind;
    s.rule = static_cast<uint8_t>(KeyFrameRule::kIntraOnly);
    if (kind == ZVAVI_PACKET_VIDEO) {
        const ZVAviVideoFormat* f = static_cast<const ZVAviVideoFormat*>(desc->getStreamFormat());
        s.rule = static_cast<uint8_t>(keyFrameRuleFor(f != nullptr ? f->biCompression : 0, h.fccHandler));
    }
    s.selected = true;
    s.scale = h.dwScale;
    s.rate = h.dwRate;
    s.vbr = false;
    s.blockAlign = 0;
    s.byteRate = 0;
    s.at = Counters{0, 0, 0};
    s.state = Stream::kNeedPeek;
    s.lastPos = 0;
    s.timed = h.dwRate != 0 && h.dwScale != 0;
    if (kind == ZVAVI_PACKET_AUDIO) {
        const ZVAviAudioFormat* f = static_cast<const ZVAviAudioFormat*>(desc->getStreamFormat());
        if (f != nullptr) {
            s.vbr = audioIsVbr(h, *f);
            s.blockAlign = f->nBlockAlign;
        }
        s.byteRate = core->audioAvgBytesPerSec[slot];
        if (!s.vbr && s.byteRate == 0) s.timed = false;
    }
    s.startUs = s.timed ? streamStartUs(h) : 0;
    s.fastFrames = UINT64_MAX / kUsPerSecond / (s.scale != 0 ? s.scale : 1);
    s.nextPts = ptsAt(s, s.at);
}

ZVStatus PacketReader::init() {
    NetCall call(core);
    // Clones share the demuxer's source: the same file, handle or http
    // connection, with positions and windows of their own.
    ZVfileStream* base = core->fileStream != nullptr ? core->fileStream : core->parseStream;
    if (base == nullptr || core->parseStream == nullptr) return STATUS_ERROR;
    payload = base->Clone();
    index = core->parseStream->Clone();
    if (payload == nullptr || index == nullptr) return STATUS_ERROR;

    if (core->videoStream != nullptr && core->videoStreamId != 0xFFFFFFFFu)
        describe(streams[streamCount++], core->videoStream, ZVAVI_PACKET_VIDEO, core->videoStreamId, 0);
    for (uint32_t a = 0; a < core->audioStreamCount && a < ZVaviCore::kMaxAudioStreams; ++a) {
        if (core->audioStreams[a] == nullptr) continue;
        describe(streams[streamCount++], core->audioStreams[a], ZVAVI_PACKET_AUDIO,
                 core->audioStreamIds[a], static_cast<int32_t>(a));
    }
    describeFurther();

    bool odml = false;
    if (core->useIdx1 == 0 && core->odmlIndexCount != 0) {
        for (uint32_t i = 0; i < streamCount; ++i) {
            Stream& s = streams[i];
            ZVaviINDX* super = superIndexOf(core, index, s.number);
            if (super == nullptr) {
                s.state = Stream::kEnded;
                continue;
            }
            if (!s.cursor.openOdml(core, index, super, s.number)) return STATUS_ERROR;
            odml = true;
        }
        // OpenDML headers whose super indexes cannot be read: the file is
        // read as if it had none.
        if (!odml)
            for (uint32_t i = 0; i < streamCount; ++i) streams[i].state = Stream::kNeedPeek;
    }
    if (odml) {
        readMode = kOdml;
    } else if (core->idx1Offset != 0 && core->idx1Size >= kIdx1EntryBytes) {
        readMode = kIdx1;
        // An "idx1" that flags no key frame: the codec decides, as in the
        // seek and key-frame tables.
        keysByData = idx1WithoutKeyFlags(*core);
        for (uint32_t i = 0; i < streamCount; ++i) {
            if (!streams[i].cursor.openIdx1(core, index, streams[i].number)) return STATUS_ERROR;
        }
    } else if (core->moviCount != 0) {
        readMode = kWalk;
        walker.start(*core, index);
    }
    if (!setUpPalette()) return STATUS_ERROR;
    // A super index or "idx1" fact the fetch could not read would set the
    // reader's mode and streams for good: no reader is made from it.
    if (call.interrupted()) return STATUS_ERROR;
    return STATUS_OK;
}

void PacketReader::describeFurther() {
    const ZVStreamList* list = core->streamList;
    for (uint32_t i = 0; list != nullptr && i < list->count; ++i) {
        const ZVStreamEntry& e = list->entries[i];
        if (!furtherReadable(*core, i)) continue;
        describe(streams[streamCount++], e.stream, e.stream->getType() == kVids ? ZVAVI_PACKET_VIDEO : ZVAVI_PACKET_DV,
                 e.number, -1);
    }
}

ZVStatus PacketReader::select(uint32_t number, bool on) {
    Stream* s = find(number);
    if (s == nullptr) return STATUS_ERROR;
    if (on && !s->selected && readMode != kWalk && delivered) {
        // Join the others where they stand.
        NetCall call(core);
        prepareRows(call);
        Target t;
        if (locate(*s, lastPtsUs, &t) == STATUS_OK) {
            // A video stream that joins gets the palette in effect there.
            if (palettes != nullptr && s->kind == ZVAVI_PACKET_VIDEO && paletteAt(*s, t.at) != STATUS_OK)
                return STATUS_ERROR;
            s->cursor.restore(t.mark);
            place(*s, t.at);
            s->state = t.ended ? Stream::kEnded : Stream::kNeedPeek;
        }
    }
    s->selected = on;
    return STATUS_OK;
}

ZVStatus PacketReader::setChunkLimit(uint32_t bytes) {
    if (bytes == 0) return STATUS_ERROR;
    chunkLimit = bytes;
    return STATUS_OK;
}

const ZVSeekRows* PacketReader::rowsOfMode() const {
    const ZVSeekRows* rows = core->seekRows;
    if (rows == nullptr) return nullptr;
    const ZVSeekRows::Kind want = readMode == kIdx1   ? ZVSeekRows::Kind::kIdx1
                                  : readMode == kOdml ? ZVSeekRows::Kind::kOdml
                                                      : ZVSeekRows::Kind::kRecovered;
    // A recovery's rows serve while it goes on; an index's once complete.
    if (rows->kind() != want || (want != ZVSeekRows::Kind::kRecovered && !rows->built())) return nullptr;
    return rows;
}

ZVStatus PacketReader::seek(uint64_t timeUs) {
    NetCall call(core);
    if (readMode == kWalk) {
        if (timeUs != 0) return seekRecovered(timeUs, call);
        walker.rewind();
        for (uint32_t i = 0; i < streamCount; ++i) place(streams[i], Counters{0, 0, 0});
        if (palettes != nullptr) {
            palettes->now = palettes->initial;
            palettes->due = true;
        }
        delivered = false;
        lastPtsUs = 0;
        return STATUS_OK;
    }
    if (readMode == kNoChunks) return timeUs == 0 ? STATUS_OK : STATUS_ERROR;
    prepareRows(call);
    if (call.interrupted()) return STATUS_ERROR;
    Target targets[kMaxStreams];
    CursorMark before[kMaxStreams];
    for (uint32_t i = 0; i < streamCount; ++i) before[i] = streams[i].cursor.mark();
    for (uint32_t i = 0; i < streamCount; ++i) {
        Stream& s = streams[i];
        if (!s.selected || !s.cursor.isOpen()) continue;
        if (locate(s, timeUs, &targets[i]) != STATUS_OK || call.interrupted()) {
            // Nothing moves on failure: the cursors searched go back, their
            // peeked chunks still valid.
            for (uint32_t k = 0; k <= i; ++k) streams[k].cursor.restore(before[k]);
            return STATUS_ERROR;
        }
    }
    Stream* video = find(core->videoStreamId);
    if (palettes != nullptr && video != nullptr && video->selected && video->cursor.isOpen() &&
        video->kind == ZVAVI_PACKET_VIDEO) {
        const Target& t = targets[video - streams];
        if (paletteAt(*video, t.at) != STATUS_OK) {
            for (uint32_t k = 0; k < streamCount; ++k) streams[k].cursor.restore(before[k]);
            return STATUS_ERROR;
        }
    }
    for (uint32_t i = 0; i < streamCount; ++i) {
        Stream& s = streams[i];
        if (!s.selected || !s.cursor.isOpen()) continue;
        s.cursor.restore(targets[i].mark);
        place(s, targets[i].at);
        s.state = targets[i].ended ? Stream::kEnded : Stream::kNeedPeek;
    }
    lastPtsUs = timeUs;
    delivered = true;
    aheadNow = kSeekReadAheadBytes;
    return STATUS_OK;
}

ZVStatus PacketReader::measure(uint32_t number, StreamCount* total, uint64_t* durationUs, uint32_t* from) {
    Stream* s = find(number);
    if (s == nullptr) return STATUS_ERROR;
    NetCall call(core);
    Counters at{0, 0, 0};
    *from = ZVAVI_MEASURED_NONE;
    const ZVSeekRows* rows = core->seekRows;
    if ((readMode == kIdx1 || readMode == kOdml) && s->cursor.isOpen()) {
        const CursorMark kept = s->cursor.mark();
        s->cursor.rewind();
        for (;;) {
            ChunkRef ref;
            const CursorStep step = s->cursor.next(&ref);
            if (step == CursorStep::kFailed || call.interrupted()) {
                s->cursor.restore(kept);
                return STATUS_ERROR;
            }
            if (step == CursorStep::kEnd) break;
            // An entry outside the file counts as a dropped frame, as the reader reads it.
            const uint32_t size = ref.outside != 0 ? 0 : ref.size;
            advance(*s, &at, size, ref.type);
            // The clock counts no video bytes; the caller wants them.
            if (s->kind == ZVAVI_PACKET_VIDEO) at.bytes += size;
        }
        s->cursor.restore(kept);
        *from = readMode == kIdx1 ? ZVAVI_MEASURED_IDX1 : ZVAVI_MEASURED_OPENDML;
    } else if (readMode == kWalk && core->recovery != nullptr && rows != nullptr &&
               rows->kind() == ZVSeekRows::Kind::kRecovered && rows->built() && s->slot < kSeekSlots) {
        at = rows->counted(s->slot);
        *from = ZVAVI_MEASURED_RECOVERY;
    }
    *total = at;
    const uint64_t end = ptsAt(*s, at);
    *durationUs = *from == ZVAVI_MEASURED_NONE || end == ZVAVI_NO_TIME ? ZVAVI_NO_TIME : end - s->startUs;
    return STATUS_OK;
}

}  // namespace zv
