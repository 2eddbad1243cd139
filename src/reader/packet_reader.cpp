// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "reader/packet_reader.h"

#include "container/audio_clock.h"
#include "format/avi.h"
#include "format/bytes.h"

namespace zv {

namespace {

uint64_t addSat(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// A cut chunk of a source without a known size is read in steps that grow
// as its bytes arrive, so a size field from the file is never allocated
// before the file has shown that it holds that much.
const uint32_t kBlindStep = 1u << 20;

}  // namespace

PacketReader::PacketReader(ZVaviCore* c)
    : core(c), payload(nullptr), index(nullptr), readMode(kNoChunks), streamCount(0), buffer(nullptr),
      bufferCapacity(0), chunkLimit(ZVAVI_READER_DEFAULT_CHUNK_LIMIT), lastPtsUs(0),
      delivered(false) {}

PacketReader::~PacketReader() {
    ZVFree(buffer);
    // The cursors' standard-index readers hold references to the index
    // stream: it goes with the last of them.
    if (payload != nullptr) payload->Release();
    if (index != nullptr) index->Release();
}

void PacketReader::describe(Stream& s, const ZVAviStream* desc, uint32_t kind, uint32_t number,
                            int32_t slot) {
    const tagStreamHeader& h = *desc->getStreamHeader();
    s.number = number;
    s.kind = kind;
    s.selected = true;
    s.scale = h.dwScale;
    s.rate = h.dwRate;
    s.vbr = false;
    s.blockAlign = 0;
    s.byteRate = 0;
    s.at = Counters{0, 0, 0};
    s.state = Stream::kNeedPeek;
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
}

ZVStatus PacketReader::init() {
    // Clones share the demuxer's source: the same file, handle or http
    // connection, with positions and windows of their own.
    ZVfileStream* base = core->fileStream != nullptr ? core->fileStream : core->parseStream;
    if (base == nullptr || core->parseStream == nullptr) return STATUS_ERROR;
    payload = base->Clone();
    index = core->parseStream->Clone();
    if (payload == nullptr || index == nullptr) return STATUS_ERROR;

    if (core->videoStream != nullptr && core->videoStreamId != 0xFFFFFFFFu)
        describe(streams[streamCount++], core->videoStream, ZVAVI_PACKET_VIDEO, core->videoStreamId, -1);
    for (uint32_t a = 0; a < core->audioStreamCount && a < ZVaviCore::kMaxAudioStreams; ++a) {
        if (core->audioStreams[a] == nullptr) continue;
        describe(streams[streamCount++], core->audioStreams[a], ZVAVI_PACKET_AUDIO,
                 core->audioStreamIds[a], static_cast<int32_t>(a));
    }

    if (core->useIdx1 == 0 && core->odmlIndexCount != 0) {
        readMode = kOdml;
        for (uint32_t i = 0; i < streamCount; ++i) {
            Stream& s = streams[i];
            ZVaviINDX* super = superIndexOf(core, index, s.number);
            if (super == nullptr) {
                s.state = Stream::kEnded;
                continue;
            }
            if (!s.cursor.openOdml(core, index, super, s.number)) return STATUS_ERROR;
        }
    } else if (core->idx1Offset != 0 && core->idx1Size >= kIdx1EntryBytes) {
        readMode = kIdx1;
        for (uint32_t i = 0; i < streamCount; ++i) {
            if (!streams[i].cursor.openIdx1(core, index, streams[i].number)) return STATUS_ERROR;
        }
    } else if (core->moviCount != 0) {
        readMode = kWalk;
        walker.open(core, index);
    }
    return STATUS_OK;
}

PacketReader::Stream* PacketReader::find(uint32_t number) {
    for (uint32_t i = 0; i < streamCount; ++i)
        if (streams[i].number == number) return &streams[i];
    return nullptr;
}

uint64_t PacketReader::ptsAt(const Stream& s, const Counters& at) const {
    if (!s.timed) return ZVAVI_NO_TIME;
    const uint64_t t = s.kind == ZVAVI_PACKET_VIDEO
                           ? videoTimeUs(at.frames, s.scale, s.rate)
                           : audioTimeUs(s.vbr, at.bytes, at.frames, s.scale, s.rate, s.byteRate);
    const uint64_t pts = addSat(s.startUs, t);
    return pts == UINT64_MAX ? ZVAVI_NO_TIME : pts;
}

void PacketReader::advance(Stream& s, Counters* at, uint32_t size, uint16_t type) const {
    ++at->chunks;
    if (s.kind == ZVAVI_PACKET_VIDEO) {
        // A palette change is no frame; an empty chunk is a dropped one.
        if (type != kTypePc) ++at->frames;
        return;
    }
    at->bytes += size;
    at->frames += s.vbr ? vbrChunkFrames(size, s.blockAlign) : 1;
}

ZVStatus PacketReader::select(uint32_t number, bool on) {
    Stream* s = find(number);
    if (s == nullptr) return STATUS_ERROR;
    if (on && !s->selected && readMode != kWalk && delivered) {
        // Join the others where they stand.
        Target t;
        if (locate(*s, lastPtsUs, &t) == STATUS_OK) {
            s->cursor.restore(t.mark);
            s->at = t.at;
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

bool PacketReader::reserve(uint64_t bytes) {
    if (bytes <= bufferCapacity) return true;
    // Geometric steps, so chunks that grow a little at a time cost few
    // allocations; never past what this chunk needs by more than half.
    uint64_t want = static_cast<uint64_t>(bufferCapacity) + bufferCapacity / 2;
    if (want < bytes) want = bytes;
    const uint64_t most = static_cast<uint64_t>(chunkLimit) + kChunkHeaderBytes;
    if (want > most) want = most < bytes ? bytes : most;
    want = (want + 4095) & ~static_cast<uint64_t>(4095);
    if (want > UINT32_MAX) return false;
    uint8_t* larger = static_cast<uint8_t*>(ZVMalloc(static_cast<size_t>(want)));
    if (larger == nullptr) return false;
    ZVFree(buffer);
    buffer = larger;
    bufferCapacity = static_cast<uint32_t>(want);
    return true;
}

ZVStatus PacketReader::readChunk(const ChunkRef& ref, ZVAviPacket* packet, uint32_t* chunkId) {
    const uint64_t fileSize = core->fileSize;
    if (fileSize != 0 && (ref.chunkPos >= fileSize || fileSize - ref.chunkPos < kChunkHeaderBytes))
        return STATUS_END;
    const bool tooLarge = ref.size > chunkLimit;
    uint64_t want = kChunkHeaderBytes + (tooLarge ? 0 : static_cast<uint64_t>(ref.size));
    bool cut = false;
    if (fileSize != 0 && want > fileSize - ref.chunkPos) {
        want = fileSize - ref.chunkPos;
        cut = true;
    }
    uint64_t got = 0;
    if (fileSize == 0 && want > kBlindStep && want > bufferCapacity) {
        // Grow with what arrives; keep what was read at each step.
        uint64_t step = bufferCapacity > kBlindStep ? bufferCapacity : kBlindStep;
        for (;;) {
            if (step > want) step = want;
            if (step > bufferCapacity) {
                uint8_t* larger = static_cast<uint8_t*>(ZVMalloc(static_cast<size_t>(step)));
                if (larger == nullptr) return STATUS_ERROR;
                if (got != 0) ZVMemcpy(larger, buffer, static_cast<size_t>(got));
                ZVFree(buffer);
                buffer = larger;
                bufferCapacity = static_cast<uint32_t>(step);
            }
            payload->Seek(ref.chunkPos + got);
            const uint32_t n = static_cast<uint32_t>(step - got);
            const ZVStatus st = payload->Read(n, buffer + got);
            got = payload->GetPosition() - ref.chunkPos;
            if (st != STATUS_OK || got >= want) break;
            step *= 2;
        }
    } else {
        if (!reserve(want)) return STATUS_ERROR;
        payload->Seek(ref.chunkPos);
        if (payload->Read(static_cast<uint32_t>(want), buffer) == STATUS_OK) {
            got = want;
        } else {
            got = payload->GetPosition() - ref.chunkPos;
            // Bytes the file's size says are there: a failed read, worth trying again.
            if (fileSize != 0) return STATUS_ERROR;
        }
    }
    if (got < kChunkHeaderBytes) return STATUS_END;
    if (got < want) cut = true;
    *chunkId = le32(buffer);
    packet->chunkSize = ref.size;
    packet->flags = 0;
    if (tooLarge) {
        packet->size = 0;
        packet->data = nullptr;
        packet->flags |= ZVAVI_PACKET_TOO_LARGE;
        if (cut) packet->flags |= ZVAVI_PACKET_CUT;
        return STATUS_OK;
    }
    const uint64_t data = got - kChunkHeaderBytes;
    packet->size = data < ref.size ? static_cast<uint32_t>(data) : ref.size;
    packet->data = packet->size != 0 ? buffer + kChunkHeaderBytes : nullptr;
    if (cut || packet->size < ref.size) packet->flags |= ZVAVI_PACKET_CUT;
    return STATUS_OK;
}

void PacketReader::deliver(Stream& s, const ChunkRef& ref, uint32_t chunkId, ZVAviPacket* packet) {
    uint16_t type = ref.type;
    if (type == 0) type = static_cast<uint16_t>(chunkId >> 16);
    const Counters before = s.at;
    advance(s, &s.at, ref.size, type);
    const uint64_t pts = ptsAt(s, before);
    const uint64_t after = ptsAt(s, s.at);
    packet->stream = s.number;
    packet->chunkId = chunkId;
    packet->chunkPos = ref.chunkPos;
    packet->ptsUs = pts;
    packet->durationUs = pts == ZVAVI_NO_TIME || after == ZVAVI_NO_TIME ? ZVAVI_NO_TIME : after - pts;
    if (s.kind == ZVAVI_PACKET_VIDEO) {
        packet->kind = type == kTypePc ? ZVAVI_PACKET_PALETTE : ZVAVI_PACKET_VIDEO;
        packet->number = before.frames;
        if (ref.key != 0 && type != kTypePc) packet->flags |= ZVAVI_PACKET_KEY;
        if (readMode == kWalk && type != kTypePc) packet->flags |= ZVAVI_PACKET_KEY_GUESSED;
    } else {
        packet->kind = ZVAVI_PACKET_AUDIO;
        packet->number = before.chunks;
        packet->flags |= ZVAVI_PACKET_KEY;
    }
    if (pts != ZVAVI_NO_TIME) lastPtsUs = pts;
    delivered = true;
}

ZVStatus PacketReader::readIndexed(ZVAviPacket* packet) {
    for (;;) {
        Stream* earliest = nullptr;  // smallest timestamp
        Stream* first = nullptr;     // smallest file position
        uint64_t earliestPts = 0;
        for (uint32_t i = 0; i < streamCount; ++i) {
            Stream& s = streams[i];
            if (!s.selected || s.state == Stream::kEnded) continue;
            if (s.state == Stream::kNeedPeek) {
                const CursorStep step = s.cursor.next(&s.peek);
                if (step == CursorStep::kFailed) return STATUS_ERROR;
                if (step == CursorStep::kEnd) {
                    s.state = Stream::kEnded;
                    continue;
                }
                s.state = Stream::kPeeked;
            }
            const uint64_t pts = ptsAt(s, s.at);
            if (earliest == nullptr || pts < earliestPts ||
                (pts == earliestPts && s.peek.chunkPos < earliest->peek.chunkPos)) {
                earliest = &s;
                earliestPts = pts;
            }
            if (first == nullptr || s.peek.chunkPos < first->peek.chunkPos) first = &s;
        }
        if (first == nullptr) return STATUS_END;
        // File order while it stays close to timestamp order: a well
        // interleaved file is read forward only.
        Stream* pick = first;
        const uint64_t firstPts = ptsAt(*first, first->at);
        if (firstPts != ZVAVI_NO_TIME && earliestPts != ZVAVI_NO_TIME &&
            firstPts > addSat(earliestPts, ZVAVI_READER_INTERLEAVE_US))
            pick = earliest;
        uint32_t chunkId = 0;
        const ZVStatus st = readChunk(pick->peek, packet, &chunkId);
        if (st == STATUS_ERROR) return STATUS_ERROR;
        if (st == STATUS_END) {
            // The index names a chunk past the end of the file: so are the
            // rest of this stream's.
            pick->state = Stream::kEnded;
            continue;
        }
        pick->state = Stream::kNeedPeek;
        deliver(*pick, pick->peek, chunkId, packet);
        return STATUS_OK;
    }
}

ZVStatus PacketReader::readWalking(ZVAviPacket* packet) {
    for (;;) {
        ChunkRef ref;
        uint32_t number = 0;
        const CursorStep step = walker.next(&ref, &number);
        if (step == CursorStep::kFailed) return STATUS_ERROR;
        if (step == CursorStep::kEnd) return STATUS_END;
        Stream* s = find(number);
        if (s == nullptr) continue;
        if (!s->selected) {
            // Unselected streams keep their clocks, so selecting one later
            // gives it the right times.
            advance(*s, &s->at, ref.size, ref.type);
            continue;
        }
        uint32_t chunkId = 0;
        const ZVStatus st = readChunk(ref, packet, &chunkId);
        if (st == STATUS_ERROR) return STATUS_ERROR;
        if (st == STATUS_END) return STATUS_END;
        deliver(*s, ref, chunkId, packet);
        return STATUS_OK;
    }
}

ZVStatus PacketReader::read(ZVAviPacket* packet) {
    if (packet == nullptr) return STATUS_ERROR;
    ZVAviPacket p;
    ZVMemset(&p, 0, sizeof(p));
    ZVStatus st = STATUS_END;
    if (readMode == kIdx1 || readMode == kOdml)
        st = readIndexed(&p);
    else if (readMode == kWalk)
        st = readWalking(&p);
    if (st == STATUS_OK) *packet = p;
    return st;
}

ZVStatus PacketReader::locate(Stream& s, uint64_t timeUs, Target* t) {
    s.cursor.rewind();
    Counters at{0, 0, 0};
    Target found{s.cursor.mark(), at, false};
    if (!s.timed) {
        // No clock to search by: the stream starts from its beginning.
        *t = found;
        return STATUS_OK;
    }
    bool have = false;
    bool decided = false;
    for (;;) {
        const CursorMark m = s.cursor.mark();
        ChunkRef ref;
        const CursorStep step = s.cursor.next(&ref);
        if (step == CursorStep::kFailed) return STATUS_ERROR;
        if (step == CursorStep::kEnd) break;
        const uint64_t pts = ptsAt(s, at);
        if (s.kind == ZVAVI_PACKET_VIDEO) {
            // The last key frame at or before the time, else the first after it.
            if (ref.type != kTypePc && ref.key != 0 && (pts <= timeUs || !have)) {
                found = Target{m, at, false};
                have = true;
            }
            if (have && pts > timeUs) {
                decided = true;
                break;
            }
        } else {
            // The chunk that covers the time: the last one starting at or
            // before it; the first when the time lies before the stream.
            if (pts > timeUs) {
                if (!have) found = Target{m, at, false};
                have = true;
                decided = true;
                break;
            }
            found = Target{m, at, false};
            have = true;
        }
        advance(s, &at, ref.size, ref.type);
    }
    if (s.kind == ZVAVI_PACKET_VIDEO && !have) return STATUS_ERROR;  // no key frame to start from
    if (!have || (s.kind == ZVAVI_PACKET_AUDIO && !decided && timeUs >= ptsAt(s, at))) {
        // After the stream's last chunk has ended.
        found = Target{s.cursor.mark(), at, true};
    }
    *t = found;
    return STATUS_OK;
}

ZVStatus PacketReader::seek(uint64_t timeUs) {
    if (readMode == kWalk) {
        if (timeUs != 0) return STATUS_ERROR;
        walker.rewind();
        for (uint32_t i = 0; i < streamCount; ++i) streams[i].at = Counters{0, 0, 0};
        delivered = false;
        lastPtsUs = 0;
        return STATUS_OK;
    }
    if (readMode == kNoChunks) return timeUs == 0 ? STATUS_OK : STATUS_ERROR;
    Target targets[kMaxStreams];
    CursorMark before[kMaxStreams];
    for (uint32_t i = 0; i < streamCount; ++i) before[i] = streams[i].cursor.mark();
    for (uint32_t i = 0; i < streamCount; ++i) {
        Stream& s = streams[i];
        if (!s.selected || !s.cursor.isOpen()) continue;
        if (locate(s, timeUs, &targets[i]) != STATUS_OK) {
            // Nothing moves on failure: the cursors searched go back, their
            // peeked chunks still valid.
            for (uint32_t k = 0; k <= i; ++k) streams[k].cursor.restore(before[k]);
            return STATUS_ERROR;
        }
    }
    for (uint32_t i = 0; i < streamCount; ++i) {
        Stream& s = streams[i];
        if (!s.selected || !s.cursor.isOpen()) continue;
        s.cursor.restore(targets[i].mark);
        s.at = targets[i].at;
        s.state = targets[i].ended ? Stream::kEnded : Stream::kNeedPeek;
    }
    lastPtsUs = timeUs;
    delivered = true;
    return STATUS_OK;
}

}  // namespace zv
