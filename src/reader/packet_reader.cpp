// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The packet reader's reads and the searches of its seeks (packet_reader.h);
// its set-up is in reader_setup.cpp.
#include "reader/packet_reader.h"

#include "container/audio_clock.h"
#include "container/growing_read.h"
#include "container/net_settings.h"
#include "format/avi.h"
#include "format/bytes.h"
#include "codec/codec_keyframes.h"
#include "codec/keyframe_judge.h"
#include "index/seek_rows.h"

namespace zv {

namespace {

uint64_t addSat(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

bool growBuffer(GrowingBlock& b, uint64_t bytes, uint64_t keep) {
    PacketReader* r = static_cast<PacketReader*>(b.owner);
    if (!r->growTo(bytes, keep)) return false;
    b.data = r->bufferData();
    b.capacity = r->bufferBytes();
    return true;
}

// A fetch that fails (aborted, timed out) makes a read end short: only then
// is the call asked whether it was interrupted.
bool endedShort(ZVStatus st, const PacketReader::ChunkView& v) {
    return st != STATUS_OK || (v.flags & ZVAVI_PACKET_CUT) != 0;
}

// A cut chunk of a source without a known size is read in steps that grow
// as its bytes arrive, so a size field from the file is never allocated
// before the file has shown that it holds that much.
const uint32_t kBlindStep = 1u << 20;

}  // namespace

void PacketReader::place(Stream& s, const Counters& at) {
    s.at = at;
    s.nextPts = ptsAt(s, at);
}

PacketReader::Stream* PacketReader::find(uint32_t number) {
    for (uint32_t i = 0; i < streamCount; ++i)
        if (streams[i].number == number) return &streams[i];
    return nullptr;
}

uint64_t PacketReader::ptsAt(const Stream& s, const Counters& at) const {
    if (!s.timed) return ZVAVI_NO_TIME;
    uint64_t t;
    if (s.kind != ZVAVI_PACKET_AUDIO || s.vbr) {
        // frames x dwScale / dwRate; one division while the product fits.
        const uint64_t frames = at.frames;
        if (frames <= s.fastFrames)
            t = frames * s.scale * kUsPerSecond / s.rate;
        else
            t = s.kind != ZVAVI_PACKET_AUDIO ? videoTimeUs(frames, s.scale, s.rate)
                                             : audioTimeUs(true, at.bytes, frames, s.scale, s.rate, s.byteRate);
    } else {
        t = audioTimeUs(false, at.bytes, at.frames, s.scale, s.rate, s.byteRate);
    }
    const uint64_t pts = addSat(s.startUs, t);
    return pts == UINT64_MAX ? ZVAVI_NO_TIME : pts;
}

void PacketReader::advance(Stream& s, Counters* at, uint32_t size, uint16_t type) const {
    CountRule{s.kind != ZVAVI_PACKET_AUDIO, s.vbr, s.blockAlign}.add(*at, size, type);
}

bool PacketReader::allocate(uint64_t bytes, uint64_t keep) {
    if (bytes > UINT32_MAX - kPageBytes) return false;
    uint8_t* block = static_cast<uint8_t*>(ZVMalloc(static_cast<size_t>(bytes + kPageBytes)));
    if (block == nullptr) return false;
    // Page-aligned reads from page-aligned file offsets: the kernel's copy
    // from the page cache is markedly slower between misaligned addresses.
    const uintptr_t addr = reinterpret_cast<uintptr_t>(block);
    uint8_t* aligned = block + ((kPageBytes - (addr & (kPageBytes - 1))) & (kPageBytes - 1));
    if (keep != 0) ZVMemcpy(aligned, buffer, static_cast<size_t>(keep));
    ZVFree(bufferBlock);
    bufferBlock = block;
    buffer = aligned;
    bufferCapacity = static_cast<uint32_t>(bytes);
    return true;
}

bool PacketReader::reserve(uint64_t bytes) {
    if (bytes <= bufferCapacity) return true;
    // Geometric steps, so chunks that grow a little at a time cost few
    // allocations; never past what this chunk needs by more than half.
    uint64_t want = static_cast<uint64_t>(bufferCapacity) + bufferCapacity / 2;
    if (want < bytes) want = bytes;
    uint64_t most = static_cast<uint64_t>(chunkLimit) + kChunkHeaderBytes + kPageBytes;
    if (most < kReadAheadBytes + kPageBytes) most = kReadAheadBytes + kPageBytes;
    if (want > most) want = most < bytes ? bytes : most;
    want = (want + kPageBytes - 1) & ~static_cast<uint64_t>(kPageBytes - 1);
    bufferFill = 0;
    return allocate(want, 0);
}

ZVStatus PacketReader::readChunk(const ChunkRef& ref, uint64_t ahead, ChunkView* view) {
    const uint64_t fileSize = core->fileSize;
    if (fileSize != 0 && (ref.chunkPos >= fileSize || fileSize - ref.chunkPos < kChunkHeaderBytes))
        return STATUS_END;
    const bool tooLarge = ref.size > chunkLimit;
    uint64_t need = kChunkHeaderBytes + (tooLarge ? 0 : static_cast<uint64_t>(ref.size));
    bool cut = false;
    if (fileSize != 0 && need > fileSize - ref.chunkPos) {
        need = fileSize - ref.chunkPos;
        cut = true;
    }
    const uint64_t end = bufferStart + bufferFill;
    uint64_t got = 0;
    uint64_t at = 0;  // the chunk's offset in the buffer
    if (bufferFill != 0 && ref.chunkPos >= bufferStart && ref.chunkPos - bufferStart <= bufferFill &&
        bufferFill - (ref.chunkPos - bufferStart) >= need) {
        // Read ahead with an earlier chunk.
        at = ref.chunkPos - bufferStart;
        got = need;
    } else if (fileSize == 0 && need > kBlindStep && need > bufferCapacity) {
        // Grow with what arrives; keep what was read at each step.
        bufferFill = 0;
        GrowingBlock block{buffer, bufferCapacity, growBuffer, this};
        bool failed = false;
        got = readGrowing(payload, ref.chunkPos, need, bufferCapacity > kBlindStep ? bufferCapacity : kBlindStep,
                          block, &failed);
        if (failed) return STATUS_ERROR;
        bufferStart = ref.chunkPos;
        bufferFill = static_cast<uint32_t>(got);
    } else {
        // Reading on from the buffer (a small gap is the chunks of streams
        // left out), small chunks are read with the ones that follow: one
        // read, straight into the buffer, for many chunks.
        uint64_t want = need;
        const bool forward = bufferFill != 0 && ref.chunkPos >= end && ref.chunkPos - end < kReadAheadBytes;
        if (!tooLarge && (forward || !started) && want < ahead) {
            want = ahead < aheadNow ? ahead : aheadNow;
            if (want < need) want = need;
            if (aheadNow < kReadAheadBytes) aheadNow *= 2;
            if (fileSize != 0 && want > fileSize - ref.chunkPos) want = fileSize - ref.chunkPos;
        }
        const uint32_t lead = static_cast<uint32_t>(ref.chunkPos & (kPageBytes - 1));
        const uint64_t from = ref.chunkPos - lead;
        if (!reserve(lead + want)) return STATUS_ERROR;
        bufferFill = 0;
        payload->Seek(from);
        uint64_t read = lead + want;
        if (payload->Read(static_cast<uint32_t>(read), buffer) != STATUS_OK) {
            read = payload->GetPosition() - from;
            // Bytes the file's size says are there: a failed read, worth trying again.
            if (fileSize != 0) return STATUS_ERROR;
        }
        bufferStart = from;
        bufferFill = static_cast<uint32_t>(read);
        at = lead;
        got = read > lead ? read - lead : 0;
        started = true;
    }
    if (got < kChunkHeaderBytes) return STATUS_END;
    if (got < need) cut = true;
    const uint8_t* chunk = buffer + at;
    view->id = le32(chunk);
    headerSize = le32(chunk + 4);
    view->flags = 0;
    if (tooLarge) {
        view->size = 0;
        view->data = nullptr;
        view->flags = ZVAVI_PACKET_TOO_LARGE | (cut ? ZVAVI_PACKET_CUT : 0);
        return STATUS_OK;
    }
    const uint64_t data = (got < need ? got : need) - kChunkHeaderBytes;
    view->size = data < ref.size ? static_cast<uint32_t>(data) : ref.size;
    view->data = view->size != 0 ? chunk + kChunkHeaderBytes : nullptr;
    if (cut || view->size < ref.size) view->flags = ZVAVI_PACKET_CUT;
    return STATUS_OK;
}

void PacketReader::deliver(Stream& s, const ChunkRef& ref, const ChunkView& v, ZVAviPacket* packet) {
    uint16_t type = ref.type;
    if (type == 0) type = static_cast<uint16_t>(v.id >> 16);
    const Counters before = s.at;
    const uint64_t pts = s.nextPts;
    advance(s, &s.at, ref.size, type);
    const uint64_t after = ptsAt(s, s.at);
    s.nextPts = after;
    packet->stream = s.number;
    packet->chunkId = v.id;
    packet->chunkPos = ref.chunkPos;
    packet->chunkSize = ref.size;
    packet->size = v.size;
    packet->data = v.data;
    uint32_t flags = v.flags;
    s.lastPos = ref.chunkPos;
    packet->ptsUs = pts;
    packet->durationUs = pts == ZVAVI_NO_TIME || after == ZVAVI_NO_TIME ? ZVAVI_NO_TIME : after - pts;
    if (s.kind == ZVAVI_PACKET_DV) {
        // Every DV frame is a key frame, whatever the index says.
        packet->kind = ZVAVI_PACKET_DV;
        packet->number = before.frames;
        if (ref.size != 0) flags |= ZVAVI_PACKET_KEY;
    } else if (s.kind == ZVAVI_PACKET_VIDEO) {
        packet->kind = type == kTypePc ? ZVAVI_PACKET_PALETTE : ZVAVI_PACKET_VIDEO;
        packet->number = before.frames;
        if (readMode == kWalk ? type != kTypePc : keysByData && (type == kTypeDc || type == kTypeDb)) {
            // No key flags: the codec decides from the chunk's first bytes;
            // what it cannot decide is a key frame when it is not empty.
            const KeyVerdict k = keyFrameVerdict(static_cast<KeyFrameRule>(s.rule), v.data, v.size, ref.size);
            if (k == KeyVerdict::kKey) flags |= ZVAVI_PACKET_KEY;
            if (k == KeyVerdict::kUnknown && ref.size != 0) flags |= ZVAVI_PACKET_KEY | ZVAVI_PACKET_KEY_GUESSED;
        } else if (ref.key != 0 && type != kTypePc) {
            flags |= ZVAVI_PACKET_KEY;
        }
    } else {
        packet->kind = ZVAVI_PACKET_AUDIO;
        packet->number = before.chunks;
        flags |= ZVAVI_PACKET_KEY;
    }
    packet->flags = flags;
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
            while (s.state == Stream::kNeedPeek) {
                const CursorStep step = s.cursor.next(&s.peek);
                // A failed fetch shows as the end of what could be read.
                if (step == CursorStep::kFailed || (step == CursorStep::kEnd && interrupted())) return STATUS_ERROR;
                if (step == CursorStep::kEnd) {
                    s.state = Stream::kEnded;
                } else if (s.peek.outside != 0) {
                    // Not read; its frame counts as dropped.
                    Counters at = s.at;
                    advance(s, &at, 0, s.peek.type);
                    place(s, at);
                } else {
                    s.state = Stream::kPeeked;
                }
            }
            if (s.state == Stream::kEnded) continue;
            const uint64_t pts = s.nextPts;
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
        const uint64_t firstPts = first->nextPts;
        if (firstPts != ZVAVI_NO_TIME && earliestPts != ZVAVI_NO_TIME &&
            firstPts > addSat(earliestPts, ZVAVI_READER_INTERLEAVE_US))
            pick = earliest;
        // Read ahead no further than the start of another stream's next
        // chunk that would not fit whole: it is read by itself.
        const uint64_t from = pick->peek.chunkPos;
        uint64_t ahead = kReadAheadBytes;
        for (uint32_t i = 0; i < streamCount; ++i) {
            const Stream& q = streams[i];
            if (&q == pick || !q.selected || q.state != Stream::kPeeked) continue;
            const uint64_t start = q.peek.chunkPos;
            const uint64_t end = start + kChunkHeaderBytes + q.peek.size;
            if (start > from && start - from < ahead && end - from > ahead) ahead = start - from;
        }
        ChunkView v;
        const ZVStatus st = readChunk(pick->peek, ahead, &v);
        // A fetch that failed (aborted, timed out) is no cut file: the chunk
        // stays next, for the call made again.
        if (st == STATUS_ERROR || (endedShort(st, v) && interrupted())) return STATUS_ERROR;
        if (st == STATUS_END) {
            // The index names a chunk past the end of the file: so are the
            // rest of this stream's.
            pick->state = Stream::kEnded;
            continue;
        }
        pick->state = Stream::kNeedPeek;
        ChunkRef ref = pick->peek;
        if (!namesStream(*pick, ref, v.id)) {
            // The entry names another stream's chunk (or none): the walk
            // from there finds the stream's chunk of the entry's size, else
            // the entry is left out and its frame counts as dropped.
            ++stats.indexMismatches;
            ChunkRef found;
            const bool resolved = resolveEntry(*pick, ref, &found);
            if (interrupted()) {
                pick->state = Stream::kPeeked;
                return STATUS_ERROR;
            }
            if (!resolved || readChunk(found, 0, &v) != STATUS_OK || !namesStream(*pick, found, v.id)) {
                if (interrupted()) {
                    pick->state = Stream::kPeeked;
                    return STATUS_ERROR;
                }
                ++stats.indexEntriesSkipped;
                Counters at = pick->at;
                advance(*pick, &at, ref.size, ref.type);
                place(*pick, at);
                continue;
            }
            ++stats.indexEntriesResolved;
            ref = found;
        } else if (headerSize != ref.size) {
            // The stream's chunk, its size other than the entry's: delivered
            // as the index gives it, and counted.
            ++stats.indexMismatches;
        }
        deliver(*pick, ref, v, packet);
        return STATUS_OK;
    }
}

bool PacketReader::namesStream(const Stream& s, const ChunkRef& ref, uint32_t chunkId) const {
    const uint8_t d0 = static_cast<uint8_t>(chunkId), d1 = static_cast<uint8_t>(chunkId >> 8);
    if (!isIdDigit(d0) || !isIdDigit(d1) || streamNumberOf(d0, d1) != s.number) return false;
    return ref.type == 0 || ref.type == static_cast<uint16_t>(chunkId >> 16);
}

bool PacketReader::resolveEntry(const Stream& s, const ChunkRef& entry, ChunkRef* found) {
    MoviWalk walk;
    if (!walk.start(*core, index)) return false;
    const bool after = s.lastPos != 0 && s.lastPos < entry.chunkPos;
    walk.resumeAt(after ? s.lastPos : entry.chunkPos);
    for (uint32_t n = 0; n < kResolveChunks; ++n) {
        MoviItem item;
        if (walk.nextChunk(&item) != WalkStep::kItem) return false;
        const ChunkRef c = walkedChunk(item);
        if (after && item.pos <= s.lastPos) continue;
        if (item.stream != s.number || item.size != entry.size || (entry.type != 0 && c.type != entry.type)) continue;
        *found = ChunkRef{c.chunkPos, c.size, entry.type != 0 ? entry.type : c.type, entry.key, 0};
        return true;
    }
    return false;
}

ZVStatus PacketReader::readWalking(ZVAviPacket* packet) {
    for (;;) {
        // A read that fails leaves the walk before the chunk, for the call made again.
        const MoviWalk before = walker;
        MoviItem item;
        const WalkStep step = walker.nextChunk(&item);
        if (step == WalkStep::kFailed ||
            ((step == WalkStep::kEnd || (item.flags & ZVAVI_CHUNK_CUT) != 0) && interrupted())) {
            walker = before;
            return STATUS_ERROR;
        }
        if (step == WalkStep::kEnd) return STATUS_END;
        const ChunkRef ref = walkedChunk(item);
        Stream* s = find(item.stream);
        if (s == nullptr) continue;
        if (!s->selected) {
            // Unselected streams keep their clocks, so selecting one later
            // gives it the right times.
            Counters at = s->at;
            advance(*s, &at, ref.size, ref.type);
            place(*s, at);
            continue;
        }
        ChunkView v;
        const ZVStatus st = readChunk(ref, kReadAheadBytes, &v);
        if (st == STATUS_ERROR || (endedShort(st, v) && interrupted())) {
            walker = before;
            return STATUS_ERROR;
        }
        if (st == STATUS_END) return STATUS_END;
        deliver(*s, ref, v, packet);
        return STATUS_OK;
    }
}

ZVStatus PacketReader::read(ZVAviPacket* packet) {
    if (packet == nullptr) return STATUS_ERROR;
    NetCall call(core);
    netCall = &call;
    // Only a delivered packet is written, all of it at once.
    ZVStatus st = STATUS_END;
    if (deliverPalette(packet))
        st = STATUS_OK;
    else if (readMode == kIdx1 || readMode == kOdml)
        st = readIndexed(packet);
    else if (readMode == kWalk)
        st = readWalking(packet);
    netCall = nullptr;
    return st;
}

// The smallest count of the stream's clock unit (frames, or bytes for CBR
// audio) whose time lies after timeUs, found once by bisection, so a search
// over millions of index entries compares counts instead of dividing for
// each; UINT64_MAX when no count reaches past it.
uint64_t PacketReader::firstCountAfter(const Stream& s, uint64_t timeUs) const {
    const bool byBytes = s.kind == ZVAVI_PACKET_AUDIO && !s.vbr;
    auto after = [&](uint64_t n) {
        const Counters c{byBytes ? 0 : n, byBytes ? n : 0, 0};
        const uint64_t pts = ptsAt(s, c);
        return pts != ZVAVI_NO_TIME && pts > timeUs;
    };
    uint64_t hi = 1;
    while (!after(hi)) {
        if (hi > UINT64_MAX / 2) return UINT64_MAX;
        hi *= 2;
    }
    uint64_t lo = 0;  // after(lo) is false unless lo is 0
    if (after(0)) return 0;
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (after(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

void PacketReader::prepareRows(const NetCall& call) {
    // Made at the first seek; without memory for them seeks search from the
    // start of each stream.
    ZVSeekRows* rows = readMode == kWalk ? nullptr : seekRowsOf(*core);
    if (rows == nullptr || (rows->built() && rowsOfMode() != nullptr)) return;
    if (readMode == kIdx1) {
        const uint8_t tableBefore = core->seekTableBuilt;
        buildIdx1Rows(*core);
        if (call.interrupted()) {
            // Built from a cut read: the next seek builds again.
            if (tableBefore == 0) {
                core->seekTableBuilt = 0;
                core->seekCount = 0;
            }
            rows->release();
        }
        return;
    }
    // OpenDML: each stream's own indexes, walked once by its cursor.
    if (readMode != kOdml || core->recovery != nullptr ||
        !rows->start(*core, ZVSeekRows::Kind::kOdml, 1 + (core->audioStreamCount < ZVaviCore::kMaxAudioStreams
                                                                ? core->audioStreamCount
                                                                : ZVaviCore::kMaxAudioStreams)))
        return;
    for (uint32_t i = 0; i < streamCount; ++i) {
        Stream& s = streams[i];
        // Further streams have no columns: their seeks search from the start.
        if (!s.cursor.isOpen() || s.slot >= kSeekSlots) continue;
        const CursorMark kept = s.cursor.mark();
        s.cursor.rewind();
        for (;;) {
            const CursorMark m = s.cursor.mark();
            ChunkRef ref;
            const CursorStep step = s.cursor.next(&ref);
            if (step != CursorStep::kChunk || call.interrupted()) break;
            const bool eligible =
                ref.outside == 0 && (s.kind != ZVAVI_PACKET_VIDEO || (ref.key != 0 && ref.type != kTypePc));
            rows->chunk(s.slot, static_cast<uint64_t>(m.outer) << 32 | m.inner, m.budget, ref.size, ref.type, eligible);
        }
        s.cursor.restore(kept);
    }
    if (call.interrupted())
        rows->release();
    else
        rows->finish();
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
    KeyFrameJudge judge = s.number == core->videoStreamId ? KeyFrameJudge(*core)
                                                          : KeyFrameJudge(static_cast<KeyFrameRule>(s.rule));
    const uint64_t limit = firstCountAfter(s, timeUs);
    const bool byBytes = s.kind == ZVAVI_PACKET_AUDIO && !s.vbr;
    // From the stream's last row before the time instead of its first chunk:
    // what the search would have met up to there.
    const ZVSeekRows* rows = rowsOfMode();
    const int32_t r = rows != nullptr && s.slot < kSeekSlots ? rows->lastBefore(s.slot, limit, byBytes) : -1;
    if (r >= 0) {
        const SeekRow& row = rows->row(s.slot, r);
        s.cursor.restore(CursorMark{static_cast<uint32_t>(row.at >> 32), static_cast<uint32_t>(row.at), row.budget});
        at = row.before;
        found = Target{s.cursor.mark(), at, false};
    }
    for (;;) {
        const CursorMark m = s.cursor.mark();
        ChunkRef ref;
        const CursorStep step = s.cursor.next(&ref);
        if (step == CursorStep::kFailed) return STATUS_ERROR;
        if (step == CursorStep::kEnd) break;
        // The chunk starts after the time.
        const bool later = (byBytes ? at.bytes : at.frames) >= limit;
        if (s.kind != ZVAVI_PACKET_AUDIO) {
            // The last key frame at or before the time, else the first after it.
            bool key = ref.type != kTypePc && ref.key != 0;
            if (s.kind == ZVAVI_PACKET_DV)
                key = ref.outside == 0 && ref.size != 0;
            else if (keysByData && (!later || !have))
                key = ref.outside == 0 && (ref.type == kTypeDc || ref.type == kTypeDb) &&
                      judge.keyFrame(payload, ref.chunkPos + kChunkHeaderBytes, ref.size);
            if (key && (!later || !have)) {
                found = Target{m, at, false};
                have = true;
            }
            if (have && later) {
                decided = true;
                break;
            }
        } else {
            // The chunk that covers the time: the last one starting at or
            // before it; the first when the time lies before the stream.
            if (later) {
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
    if (s.kind != ZVAVI_PACKET_AUDIO && !have) return STATUS_ERROR;  // no key frame to start from
    if (!have || (s.kind == ZVAVI_PACKET_AUDIO && !decided && (byBytes ? at.bytes : at.frames) < limit)) {
        // After the stream's last chunk has ended.
        found = Target{s.cursor.mark(), at, true};
    }
    *t = found;
    return STATUS_OK;
}

// Without an index, from the key frames a recovery has found: every
// stream's counts come with the recovery's last row at or before the time
// (a key frame's chunk header), and the chunk headers are walked on from
// there to the last recovered key frame at or before the time (the first
// after it when there is none before); all streams are read on from it.
ZVStatus PacketReader::seekRecovered(uint64_t timeUs, const NetCall& call) {
    Stream* video = find(core->videoStreamId);
    const IFrameEntry* keys = core->iframeTable;
    const uint32_t keyCount = core->iframeCount > 0 ? static_cast<uint32_t>(core->iframeCount) : 0;
    if (core->recovery == nullptr || keyCount == 0 || video == nullptr || video->kind != ZVAVI_PACKET_VIDEO ||
        !video->timed)
        return STATUS_ERROR;
    const MoviWalk before = walker;
    MoviWalk found = walker;
    Counters at[kMaxStreams];
    Counters foundAt[kMaxStreams];
    for (uint32_t i = 0; i < streamCount; ++i) at[i] = Counters{0, 0, 0};
    const uint64_t limit = firstCountAfter(*video, timeUs);
    bool have = false;
    uint32_t k = 0;
    // The recovered rows count only the push functions' streams: with a
    // further stream the walk counts from the start.
    const ZVSeekRows* rows = rowsOfMode();
    for (uint32_t i = 0; i < streamCount; ++i)
        if (streams[i].slot >= kSeekSlots) rows = nullptr;
    int32_t r = rows != nullptr ? rows->lastBefore(0, limit, false) : -1;
    // Before the first row: the first recovered key frame.
    if (r < 0 && rows != nullptr && rows->rowCount(0) != 0) r = 0;
    if (r >= 0) {
        const uint64_t from = rows->row(0, r).at;
        walker.resumeAt(from);
        for (uint32_t i = 0; i < streamCount; ++i) at[i] = rows->row(streams[i].slot, r).before;
        // The recovered key frames are in file order.
        uint32_t hi = keyCount;
        while (k < hi) {
            const uint32_t mid = k + (hi - k) / 2;
            if (keys[mid].position < from)
                k = mid + 1;
            else
                hi = mid;
        }
    } else {
        walker.rewind();
    }
    for (;;) {
        const MoviWalk here = walker;
        MoviItem item;
        const WalkStep step = walker.nextChunk(&item);
        if (step == WalkStep::kFailed || call.interrupted()) {
            walker = before;
            return STATUS_ERROR;
        }
        if (step == WalkStep::kEnd) break;
        const ChunkRef ref = walkedChunk(item);
        Stream* s = find(item.stream);
        if (s == nullptr) continue;
        Counters& c = at[s - streams];
        if (s == video && ref.type != kTypePc) {
            while (k < keyCount && keys[k].position < ref.chunkPos) ++k;
            const bool later = c.frames >= limit;
            if (k < keyCount && keys[k].position == ref.chunkPos && (!later || !have)) {
                found = here;
                for (uint32_t i = 0; i < streamCount; ++i) foundAt[i] = at[i];
                have = true;
            }
            // Past the time, or past the last key frame found so far.
            if (have && (later || k >= keyCount)) break;
        }
        advance(*s, &c, ref.size, ref.type);
    }
    if (!have) {
        walker = before;
        return STATUS_ERROR;
    }
    walker = found;
    for (uint32_t i = 0; i < streamCount; ++i) place(streams[i], foundAt[i]);
    if (palettes != nullptr) {
        // Without an index the changes before the key frame are not known.
        palettes->now = palettes->initial;
        palettes->due = true;
    }
    lastPtsUs = timeUs;
    delivered = true;
    aheadNow = kSeekReadAheadBytes;
    return STATUS_OK;
}

}  // namespace zv
