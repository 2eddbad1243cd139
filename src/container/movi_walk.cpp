// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The "movi" walk (movi_walk.h).
#include "container/movi_walk.h"

#include "format/avi.h"
#include "format/bytes.h"
#include "zvavi_chunks.h"

namespace zv {

namespace {

// What a search or a zero run reads at a time: the stream's window. A search
// block overlaps the next by a list header less one byte.
const uint32_t kBlockBytes = 4096;
const uint32_t kListHeaderBytes = 12;
const uint32_t kOverlap = kListHeaderBytes - 1;

// The first bytes a known id can start with, for a quick look in a search.
bool mayStartId(uint8_t b) { return isIdDigit(b) || b == 'L' || b == 'R' || b == 'J' || b == 'i'; }

uint64_t addSat(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

bool MoviWalk::start(const ZVaviCore& c, ZVfileStream* s) {
    core = &c;
    stream = s;
    damaged = 0;
    skipped = 0;
    if (c.moviCount == 0 || s == nullptr) {
        state = State::kDone;
        endedIn = State::kDone;
        return false;
    }
    first = c.moviLists[0].dataPos;
    resumeAt(first);
    return true;
}

void MoviWalk::resumeAt(uint64_t at) {
    pos = at;
    depth = 0;
    list = 0;
    const uint32_t recorded = core->moviCount < ZVaviCore::kMaxMoviLists ? core->moviCount : ZVaviCore::kMaxMoviLists;
    for (uint32_t k = 0; k < recorded; ++k) {
        const ZVMoviList& l = core->moviLists[k];
        if (at < l.dataPos) break;
        list = k;
        if (at - l.dataPos < l.dataSize) {
            const uint64_t end = addSat(l.dataPos, l.dataSize);
            ends[0] = end < fileEnd() ? end : fileEnd();
            depth = 1;
            break;
        }
    }
    state = State::kHeader;
    endedIn = State::kHeader;
    lastOdd = false;
    inDamage = false;
    suspect = false;
    lastData = at;
}

uint64_t MoviWalk::endAt(uint64_t at) const {
    for (uint32_t i = depth; i > 0; --i)
        if (at < ends[i - 1]) return ends[i - 1];
    return fileEnd();
}

uint32_t MoviWalk::listNumberOf(uint64_t dataPos) const {
    for (uint32_t k = 0; k < core->moviCount && k < ZVaviCore::kMaxMoviLists; ++k)
        if (core->moviLists[k].dataPos == dataPos) return k;
    // Past the lists the open records: they count on.
    return list + 1 > core->moviCount ? list + 1 : core->moviCount;
}

MoviWalk::Header MoviWalk::headerVerdict(const uint8_t* h, uint64_t at, bool due) const {
    Header r{le32(h), le32(h + 4), le32(h + 8), ZVAVI_CHUNK_NO_STREAM, ZVAVI_CHUNK_OTHER, 0, false, false};
    const uint64_t end = endAt(at);
    const uint64_t fileBytes = fileEnd();
    if (isIdDigit(h[0]) && isIdDigit(h[1])) {
        const uint32_t n = streamNumberOf(h[0], h[1]);
        // Where a header is due, the chain of sizes vouches for it: a declared
        // stream's chunk whose type characters are damaged is still its chunk.
        const bool typed = isStreamChunkType(le16(h + 2)) || (due && isIdCharacter(h[2]) && isIdCharacter(h[3]));
        if (n >= core->streamCount || !typed) {
            r.reason = ZVAVI_SKIP_BAD_ID;
            return r;
        }
        r.kind = ZVAVI_CHUNK_STREAM;
        r.stream = n;
    } else if (r.id == kLIST || r.id == kRIFF) {
        r.enters = r.id == kLIST ? (r.type == kMovi || r.type == kRec_) : r.type == kAVIX;
        // Lists past the depth are stepped over whole.
        if (r.enters && r.id == kLIST && depth >= kMaxDepth) r.enters = false;
        if (r.size < 4) {
            r.reason = ZVAVI_SKIP_BAD_SIZE;
            return r;
        }
        if (r.enters) {
            // A list's size is not judged against the file: the cut end of a
            // download is in its last list. Its chunks are.
            r.kind = ZVAVI_CHUNK_LIST;
            if (at > end || end - at < kListHeaderBytes) r.reason = ZVAVI_SKIP_BAD_SIZE;
            r.cut = at + kChunkHeaderBytes <= fileBytes && r.size > fileBytes - at - kChunkHeaderBytes;
            return r;
        }
    } else if (r.id == kJUNK) {
        r.kind = ZVAVI_CHUNK_OTHER;
    } else if (r.id == kIdx1 || r.id == kIndx || isStandardIndexId(h)) {
        r.kind = ZVAVI_CHUNK_INDEX;
        if (h[0] == 'i' && h[1] == 'x') r.stream = streamNumberOf(h[2], h[3]);
    } else {
        r.reason = ZVAVI_SKIP_BAD_ID;
        return r;
    }
    if (at > end || end - at < kChunkHeaderBytes || r.size > end - at - kChunkHeaderBytes)
        r.reason = ZVAVI_SKIP_BAD_SIZE;
    return r;
}

// In a search, the header a candidate's size points at must be plausible
// too where this read holds it: an id of a known kind, or zero bytes (a pad
// byte, padding). Payload bytes seldom pass both.
bool MoviWalk::plausibleNext(const uint8_t* block, uint32_t got, bool last, uint32_t at, const Header& h,
                             uint64_t filePos) const {
    const uint64_t header = filePos + at;
    const uint64_t bound = endAt(header);
    const uint64_t span = h.enters ? kListHeaderBytes : kChunkHeaderBytes + static_cast<uint64_t>(h.size);
    const bool odd = !h.enters && (h.size & 1u) != 0;
    // The padded place first; then, for an odd size, where a writer that
    // leaves the pad byte out puts the next header.
    for (int pass = 0; pass < (odd ? 2 : 1); ++pass) {
        const uint64_t next = header + span + (odd && pass == 0 ? 1 : 0);
        // At or past the end of its list: the next header is the parent's.
        if (next >= bound) return true;
        if (next - filePos >= got || got - (next - filePos) < kChunkHeaderBytes) {
            // Not in this read; or past the end of the data, where only the
            // end itself is a place for it.
            if (!last) return true;
            if (next - filePos == got) return true;
            continue;
        }
        const uint8_t* n = block + (next - filePos);
        if (n[0] == 0 && n[1] == 0 && n[2] == 0 && n[3] == 0) return true;
        if (n[0] == 0 && (pass == 1 || !odd)) {
            // A pad byte the size did not count, then the header.
            if (got - (next - filePos) > kChunkHeaderBytes && mayStartId(n[1])) {
                uint8_t id[kListHeaderBytes] = {0};
                for (uint32_t k = 0; k < 4; ++k) id[k] = n[1 + k];
                id[4] = 0xFF;  // only the id is looked at
                if (headerVerdict(id, next + 1).reason != ZVAVI_SKIP_BAD_ID) return true;
            }
            continue;
        }
        uint8_t id[kListHeaderBytes] = {0};
        for (uint32_t k = 0; k < 4; ++k) id[k] = n[k];
        if (headerVerdict(id, next).reason != ZVAVI_SKIP_BAD_ID) return true;
    }
    return false;
}

void MoviWalk::fill(MoviItem* out, uint64_t at, uint64_t size, uint16_t kind, uint16_t reason) const {
    out->pos = at;
    out->size = size;
    out->id = 0;
    out->stream = ZVAVI_CHUNK_NO_STREAM;
    out->list = list;
    out->kind = kind;
    out->reason = reason;
    out->flags = 0;
}

bool MoviWalk::take(const Header& h, uint64_t at, MoviItem* out) {
    lastOdd = false;
    inDamage = false;
    suspect = false;
    if (h.enters) {
        fill(out, at, h.size, ZVAVI_CHUNK_LIST, 0);
        if (h.cut) out->flags |= ZVAVI_CHUNK_CUT;
        pos = at + kListHeaderBytes;
        lastData = pos;
        if (h.id == kRIFF) {
            // A form adds no level: what it holds outside its lists is
            // judged against the file.
            out->id = h.type;
            return true;
        }
        const bool movi = h.type == kMovi;
        out->id = h.type;
        uint64_t end = addSat(at + kChunkHeaderBytes, h.size);
        const uint64_t outer = endAt(at);
        if (end > outer) end = outer;
        ends[depth++] = end;
        if (movi) {
            list = listNumberOf(pos);
            out->list = list;
        }
        return true;
    }
    fill(out, at, h.size, h.kind, 0);
    out->id = h.id;
    out->stream = h.stream;
    if (h.kind == ZVAVI_CHUNK_STREAM && depth == 0) out->flags |= ZVAVI_CHUNK_PAST_LISTS;
    lastData = at + kChunkHeaderBytes;
    pos = lastData + h.size + (h.size & 1u);
    lastOdd = (h.size & 1u) != 0;
    return true;
}

void MoviWalk::damage(uint64_t at, uint16_t reason, const Header* bad) {
    placeOpened = !inDamage;
    if (!inDamage) {
        inDamage = true;
        ++damaged;
    }
    damageAt = at;
    damageReason = reason;
    suspect = bad != nullptr && !bad->enters;
    if (suspect) {
        suspectId = bad->id;
        suspectSize = bad->size;
    }
    // Back to the data of the header before when it is near: a size grown by
    // damage swallows the chunks after it, and they are found again.
    uint64_t from = at + 1;
    if (lastData < at && at - lastData <= kSearchBytes / 4) from = lastData;
    pos = from;
    searchEnd = addSat(at, kSearchBytes);
    lastOdd = false;
    state = State::kSearch;
}

// The suspect header as a chunk, its kind from its id alone: no damage
// after all.
MoviWalk::Header MoviWalk::suspectHeader() {
    if (placeOpened && damaged != 0) --damaged;
    uint8_t id[kListHeaderBytes] = {0};
    for (uint32_t k = 0; k < 4; ++k) id[k] = static_cast<uint8_t>(suspectId >> (8 * k));
    Header h = headerVerdict(id, damageAt);
    h.size = suspectSize;
    h.reason = 0;
    h.enters = false;
    return h;
}

WalkStep MoviWalk::stepOver(MoviItem* out, uint64_t at, uint64_t bytes, uint16_t reason) {
    if (bytes == 0) return WalkStep::kMoved;
    fill(out, at, bytes, ZVAVI_CHUNK_SKIPPED, reason);
    skipped += bytes;
    return WalkStep::kItem;
}

WalkStep MoviWalk::step(MoviItem* out) {
    switch (state) {
    case State::kHeader:
        return stepHeader(out);
    case State::kZeros:
        return stepZeros(out);
    case State::kSearch:
        return stepSearch(out);
    default:
        return WalkStep::kEnd;
    }
}

WalkStep MoviWalk::stepHeader(MoviItem* out) {
    endedIn = State::kHeader;
    while (depth > 0 && (pos >= ends[depth - 1] || ends[depth - 1] - pos < kChunkHeaderBytes)) {
        // Fewer bytes than a header left in the list: its end.
        if (pos < ends[depth - 1]) {
            pos = ends[depth - 1];
            lastOdd = false;
        }
        --depth;
    }
    const uint64_t fileBytes = fileEnd();
    if (pos >= fileBytes || fileBytes - pos < kChunkHeaderBytes) {
        state = State::kDone;
        return WalkStep::kEnd;
    }
    // After an odd size the byte before is read too: a writer may have left
    // the pad byte out.
    const uint64_t from = lastOdd ? pos - 1 : pos;
    const uint32_t lead = static_cast<uint32_t>(pos - from);
    uint8_t b[kListHeaderBytes + 1] = {0};
    uint32_t want = lead + kListHeaderBytes;
    if (fileBytes - from < want) want = static_cast<uint32_t>(fileBytes - from);
    stream->Seek(from);
    if (stream->Read(want, b) != STATUS_OK) {
        const uint64_t got = stream->GetPosition() - from;
        if (got < lead + kChunkHeaderBytes) {
            // The file says the bytes are there: a failed read, worth trying again.
            if (core->fileSize != 0) return WalkStep::kFailed;
            state = State::kDone;
            return WalkStep::kEnd;
        }
        for (uint64_t i = got; i < sizeof(b); ++i) b[i] = 0;
    }
    const uint8_t* h = b + lead;
    if (h[0] == 0) {
        if (!inDamage) {
            inDamage = true;
            ++damaged;
        }
        damageAt = pos;
        lastOdd = false;
        state = State::kZeros;
        return WalkStep::kMoved;
    }
    const Header v = headerVerdict(h, pos, true);
    if (v.reason == 0) return take(v, pos, out) ? WalkStep::kItem : WalkStep::kMoved;
    if (lead != 0) {
        const Header u = headerVerdict(b, from, true);
        if (u.reason == 0) return take(u, from, out) ? WalkStep::kItem : WalkStep::kMoved;
    }
    damage(pos, v.reason, v.reason == ZVAVI_SKIP_BAD_SIZE ? &v : nullptr);
    return WalkStep::kMoved;
}

WalkStep MoviWalk::stepZeros(MoviItem* out) {
    endedIn = State::kZeros;
    const uint64_t fileBytes = fileEnd();
    const uint64_t at = pos;
    if (at >= fileBytes) {
        state = State::kDone;
        return stepOver(out, damageAt, at - damageAt, ZVAVI_SKIP_ZEROS);
    }
    uint8_t block[kBlockBytes];
    uint32_t want = kBlockBytes;
    if (fileBytes - at < want) want = static_cast<uint32_t>(fileBytes - at);
    stream->Seek(at);
    uint32_t got = want;
    if (stream->Read(want, block) != STATUS_OK) {
        if (core->fileSize != 0) return WalkStep::kFailed;
        got = static_cast<uint32_t>(stream->GetPosition() - at);
    }
    for (uint32_t i = 0; i < got; ++i) {
        if (block[i] == 0) continue;
        pos = at + i;
        lastData = pos;
        state = State::kHeader;
        return stepOver(out, damageAt, pos - damageAt, ZVAVI_SKIP_ZEROS);
    }
    pos = at + got;
    if (got < want || pos >= fileBytes) {
        state = State::kDone;
        return stepOver(out, damageAt, pos - damageAt, ZVAVI_SKIP_ZEROS);
    }
    return WalkStep::kMoved;
}

WalkStep MoviWalk::endOfData(MoviItem* out) {
    state = State::kDone;
    if (suspect) {
        // Nothing follows: the last chunk, cut when it runs past the file's end.
        suspect = false;
        take(suspectHeader(), damageAt, out);
        const uint64_t fileBytes = fileEnd();
        if (damageAt + kChunkHeaderBytes > fileBytes || suspectSize > fileBytes - damageAt - kChunkHeaderBytes ||
            core->fileSize == 0)
            out->flags |= ZVAVI_CHUNK_CUT;
        state = State::kDone;
        return WalkStep::kItem;
    }
    const uint64_t end = core->fileSize != 0 ? core->fileSize : pos;
    return stepOver(out, damageAt, end > damageAt ? end - damageAt : 0, damageReason);
}

WalkStep MoviWalk::stepSearch(MoviItem* out) {
    endedIn = State::kSearch;
    const uint64_t fileBytes = fileEnd();
    const uint64_t at = pos;
    if (at >= fileBytes) return endOfData(out);
    uint8_t block[kBlockBytes + kOverlap];
    uint32_t want = kBlockBytes + kOverlap;
    if (fileBytes - at < want) want = static_cast<uint32_t>(fileBytes - at);
    stream->Seek(at);
    uint32_t got = want;
    if (stream->Read(want, block) != STATUS_OK) {
        if (core->fileSize != 0) return WalkStep::kFailed;
        got = static_cast<uint32_t>(stream->GetPosition() - at);
    }
    const bool last = got < kBlockBytes + kOverlap;
    for (uint32_t i = 0; i + kChunkHeaderBytes <= got; ++i) {
        // A list type cut off by the block's end is looked at with the next block.
        if (!last && got - i < kListHeaderBytes) break;
        if (!mayStartId(block[i])) continue;
        uint8_t h[kListHeaderBytes] = {0};
        const uint32_t n = got - i < kListHeaderBytes ? got - i : kListHeaderBytes;
        for (uint32_t k = 0; k < n; ++k) h[k] = block[i + k];
        const uint64_t c = at + i;
        const Header v = headerVerdict(h, c);
        if (v.reason != 0 || !plausibleNext(block, got, last, i, v, at)) continue;
        pos = c;
        state = State::kHeader;
        lastOdd = false;
        if (suspect && c > damageAt) {
            const uint64_t end = damageAt + kChunkHeaderBytes + suspectSize;
            if (c == end || c == end + (suspectSize & 1u)) {
                // The next header lies where the suspect's size says: its list
                // was declared shorter than its chunks (a recording whose sizes
                // were never written).
                take(suspectHeader(), damageAt, out);
                pos = c;
                return WalkStep::kItem;
            }
        }
        suspect = false;
        return c > damageAt ? stepOver(out, damageAt, c - damageAt, damageReason) : WalkStep::kMoved;
    }
    if (last) return endOfData(out);
    pos = at + kBlockBytes;
    if (pos < searchEnd) return WalkStep::kMoved;
    // Nothing within the bound: on at the next list the open recorded, else
    // the rest is left.
    suspect = false;
    uint64_t jump = 0;
    for (uint32_t k = 0; k < core->moviCount && k < ZVaviCore::kMaxMoviLists; ++k) {
        const uint64_t header = core->moviLists[k].dataPos - kListHeaderBytes;
        if (core->moviLists[k].dataPos >= kListHeaderBytes && header > damageAt) {
            jump = header;
            break;
        }
    }
    const uint64_t to = jump != 0 ? jump : (core->fileSize != 0 ? core->fileSize : pos);
    const WalkStep s = stepOver(out, damageAt, to - damageAt, ZVAVI_SKIP_GAVE_UP);
    if (jump != 0) {
        pos = jump;
        depth = 0;
        state = State::kHeader;
    } else {
        state = State::kDone;
        endedIn = State::kDone;
    }
    return s;
}

WalkStep MoviWalk::nextChunk(MoviItem* out) {
    for (;;) {
        const WalkStep s = step(out);
        if (s == WalkStep::kItem && out->kind == ZVAVI_CHUNK_STREAM) return s;
        if (s == WalkStep::kEnd || s == WalkStep::kFailed) return s;
    }
}

uint32_t MoviWalk::next(uint64_t stopAt, MoviChunk* out, uint32_t capacity) {
    uint32_t written = 0;
    bool firstStep = true;
    while (state != State::kDone && written < capacity && (firstStep || pos < stopAt)) {
        firstStep = false;
        MoviItem item;
        const WalkStep s = step(&item);
        if (s == WalkStep::kFailed) {
            endedIn = state;
            state = State::kDone;
            break;
        }
        if (s == WalkStep::kItem && item.kind == ZVAVI_CHUNK_STREAM && (item.flags & ZVAVI_CHUNK_CUT) == 0)
            out[written++] = MoviChunk{item.id, item.pos, static_cast<uint32_t>(item.size)};
    }
    return written;
}

}  // namespace zv
