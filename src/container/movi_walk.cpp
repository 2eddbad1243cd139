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
    state = State::kDone;
    endedIn = State::kDone;
    if (c.moviCount == 0 || s == nullptr) return false;
    first = c.moviLists[0].dataPos;
    resumeAt(first);
    return true;
}

void MoviWalk::resumeAt(uint64_t at) {
    pos = at;
    lastData = at;
    depth = 0;
    list = 0;
    for (uint32_t k = 0; k < core->moviCount && k < ZVaviCore::kMaxMoviLists; ++k) {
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
    inDamage = false;
    suspect = false;
    oddBefore = false;
}

uint64_t MoviWalk::endAt(uint64_t at) const {
    for (uint32_t i = depth; i > 0; --i)
        if (at < ends[i - 1]) return ends[i - 1];
    return fileEnd();
}

bool MoviWalk::readAt(uint64_t at, uint32_t want, uint8_t* to, uint32_t* got) {
    stream->Seek(at);
    *got = want;
    if (stream->Read(want, to) == STATUS_OK) return true;
    *got = static_cast<uint32_t>(stream->GetPosition() - at);
    // The file says the bytes are there: a failed read, worth trying again.
    return core->fileSize == 0;
}

uint16_t MoviWalk::idKind(const uint8_t* h, bool due, uint32_t* streamNumber) const {
    *streamNumber = ZVAVI_CHUNK_NO_STREAM;
    if (isIdDigit(h[0]) && isIdDigit(h[1])) {
        // Where a header is due, the chain of sizes vouches for it: a declared
        // stream's chunk whose type characters are damaged is still its chunk.
        const uint32_t n = streamNumberOf(h[0], h[1]);
        if (n >= core->streamCount) return kUnknown;
        const uint16_t type = le16(h + 2);
        if (!isStreamChunkType(type) && type != kTypeDv && !(due && isIdCharacter(h[2]) && isIdCharacter(h[3])))
            return kUnknown;
        *streamNumber = n;
        return ZVAVI_CHUNK_STREAM;
    }
    const uint32_t id = le32(h);
    if (id == kLIST || id == kRIFF) return ZVAVI_CHUNK_LIST;
    if (id == kJUNK) return ZVAVI_CHUNK_OTHER;
    if (isStandardIndexId(h)) *streamNumber = streamNumberOf(h[2], h[3]);
    if (id == kIdx1 || id == kIndx || isStandardIndexId(h)) return ZVAVI_CHUNK_INDEX;
    return kUnknown;
}

MoviWalk::Header MoviWalk::verdict(const uint8_t* h, uint64_t at, bool due) const {
    Header r{le32(h), le32(h + 4), 0, 0, 0, false};
    r.kind = idKind(h, due, &r.stream);
    if (r.kind == kUnknown) {
        r.reason = ZVAVI_SKIP_BAD_ID;
        return r;
    }
    uint64_t need = kChunkHeaderBytes + static_cast<uint64_t>(r.size);
    if (r.kind == ZVAVI_CHUNK_LIST) {
        const uint32_t type = le32(h + 8);
        r.enters = r.id == kLIST ? (type == kMovi || type == kRec_) && depth < kMaxDepth : type == kAVIX;
        if (r.size < 4) {
            r.enters = false;
            r.reason = ZVAVI_SKIP_BAD_SIZE;
        }
        if (r.enters) {
            // A list's size is not held against the file: the cut end of a
            // download lies in its last list. Its chunks are.
            r.id = type;
            need = kListHeaderBytes;
        } else {
            r.kind = ZVAVI_CHUNK_OTHER;
        }
    }
    const uint64_t end = endAt(at);
    if (at > end || end - at < need) r.reason = ZVAVI_SKIP_BAD_SIZE;
    return r;
}

// In a search, the header a candidate's size points at must be plausible
// too where this read holds it: an id of a known kind, or zero bytes.
// Payload bytes seldom pass both.
bool MoviWalk::plausibleNext(const uint8_t* block, uint32_t got, bool last, uint32_t at, const Header& h,
                             uint64_t blockPos) const {
    const uint64_t header = blockPos + at;
    const uint64_t bound = endAt(header);
    const bool odd = !h.enters && (h.size & 1u) != 0;
    uint64_t next = header + (h.enters ? kListHeaderBytes : kChunkHeaderBytes + static_cast<uint64_t>(h.size) + odd);
    // The padded place, then, for an odd size, where a writer that leaves
    // the pad byte out puts the next header.
    for (int pass = 0; pass < (odd ? 2 : 1); ++pass, --next) {
        // At or past the end of its list: the next header is the parent's.
        if (next >= bound) return true;
        const uint64_t off = next - blockPos;
        if (off >= got || got - off < kChunkHeaderBytes) {
            // Not in this read; past the end of the data only the end itself is a place for it.
            if (!last || off == got) return true;
            continue;
        }
        uint32_t n;
        if (le32(block + off) == 0 || idKind(block + off, false, &n) != kUnknown) return true;
    }
    return false;
}

WalkStep MoviWalk::take(const Header& h, uint64_t at, MoviItem* out) {
    inDamage = false;
    suspect = false;
    out->pos = at;
    out->size = h.size;
    out->id = h.id;
    out->stream = h.stream;
    out->list = list;
    out->kind = h.kind;
    out->reason = 0;
    out->flags = 0;
    if (h.enters) {
        oddBefore = false;
        pos = at + kListHeaderBytes;
        lastData = pos;
        if (h.size > fileEnd() - at - kChunkHeaderBytes) out->flags |= ZVAVI_CHUNK_CUT;
        // A form adds no level: what it holds outside its lists is judged
        // against the file.
        if (h.id == kAVIX) return WalkStep::kItem;
        const uint64_t end = at + kChunkHeaderBytes + h.size;
        const uint64_t outer = endAt(at);
        ends[depth++] = end < outer ? end : outer;
        if (h.id == kMovi) {
            // As the open numbers them; past those it records, they count on.
            uint32_t k = 0;
            while (k < core->moviCount && k < ZVaviCore::kMaxMoviLists && core->moviLists[k].dataPos != pos) ++k;
            if (k == core->moviCount || k == ZVaviCore::kMaxMoviLists) k = list + 1 > core->moviCount ? list + 1 : core->moviCount;
            list = k;
            out->list = k;
        }
        return WalkStep::kItem;
    }
    if (h.kind == ZVAVI_CHUNK_STREAM && depth == 0) out->flags |= ZVAVI_CHUNK_PAST_LISTS;
    lastData = at + kChunkHeaderBytes;
    pos = lastData + h.size + (h.size & 1u);
    oddBefore = (h.size & 1u) != 0;
    return WalkStep::kItem;
}

// The suspect header as a chunk after all: no damage there.
WalkStep MoviWalk::takeSuspect(MoviItem* out, bool cut) {
    if (placeOpened && damaged != 0) --damaged;
    Header h = suspectHeader;
    h.reason = 0;
    const WalkStep s = take(h, damageAt, out);
    if (cut) out->flags |= ZVAVI_CHUNK_CUT;
    return s;
}

void MoviWalk::openPlace() {
    placeOpened = !inDamage;
    if (placeOpened) ++damaged;
    inDamage = true;
}

void MoviWalk::damage(uint64_t at, const Header& h) {
    openPlace();
    damageAt = at;
    damageReason = h.reason;
    suspect = h.reason == ZVAVI_SKIP_BAD_SIZE && !h.enters;
    suspectHeader = h;
    // Back to the data of the header before when it is near: a size grown by
    // damage swallows the chunks after it, and they are found again.
    pos = lastData < at && at - lastData <= kSearchBytes / 4 ? lastData : at + 1;
    searchEnd = addSat(at, kSearchBytes);
    state = State::kSearch;
}

WalkStep MoviWalk::stepOver(MoviItem* out, uint64_t bytes, uint16_t reason) {
    if (bytes == 0) return WalkStep::kMoved;
    out->pos = damageAt;
    out->size = bytes;
    out->id = 0;
    out->stream = ZVAVI_CHUNK_NO_STREAM;
    out->list = list;
    out->kind = ZVAVI_CHUNK_SKIPPED;
    out->reason = reason;
    out->flags = 0;
    skipped += bytes;
    return WalkStep::kItem;
}

WalkStep MoviWalk::step(MoviItem* out) {
    if (state == State::kHeader) return stepHeader(out);
    if (state == State::kZeros) return stepZeros(out);
    if (state == State::kSearch) return stepSearch(out);
    return WalkStep::kEnd;
}

WalkStep MoviWalk::stepHeader(MoviItem* out) {
    endedIn = State::kHeader;
    while (depth > 0 && (pos >= ends[depth - 1] || ends[depth - 1] - pos < kChunkHeaderBytes)) {
        // Fewer bytes than a header left in the list: its end.
        if (pos < ends[depth - 1]) {
            pos = ends[depth - 1];
            oddBefore = false;
        }
        --depth;
    }
    const uint64_t fileBytes = fileEnd();
    // After an odd size the byte before is read too: a writer may have left
    // the pad byte out.
    const uint32_t lead = oddBefore ? 1 : 0;
    uint8_t b[kListHeaderBytes + 1] = {0};
    uint32_t got = 0;
    if (pos < fileBytes && fileBytes - pos >= kChunkHeaderBytes) {
        const uint32_t want = lead + (fileBytes - pos < kListHeaderBytes ? static_cast<uint32_t>(fileBytes - pos) : kListHeaderBytes);
        if (!readAt(pos - lead, want, b, &got)) return WalkStep::kFailed;
    }
    if (got < lead + kChunkHeaderBytes) {
        state = State::kDone;
        return WalkStep::kEnd;
    }
    oddBefore = false;
    const uint8_t* h = b + lead;
    if (h[0] == 0) {
        openPlace();
        damageAt = pos;
        state = State::kZeros;
        return WalkStep::kMoved;
    }
    const Header v = verdict(h, pos, true);
    if (v.reason == 0) return take(v, pos, out);
    if (lead != 0) {
        const Header u = verdict(b, pos - 1, true);
        if (u.reason == 0) return take(u, pos - 1, out);
    }
    damage(pos, v);
    return WalkStep::kMoved;
}

WalkStep MoviWalk::stepZeros(MoviItem* out) {
    endedIn = State::kZeros;
    const uint64_t fileBytes = fileEnd();
    const uint64_t at = pos;
    uint8_t block[kBlockBytes];
    uint32_t want = 0, got = 0;
    if (at < fileBytes) want = fileBytes - at < kBlockBytes ? static_cast<uint32_t>(fileBytes - at) : kBlockBytes;
    if (want != 0 && !readAt(at, want, block, &got)) return WalkStep::kFailed;
    uint32_t i = 0;
    while (i < got && block[i] == 0) ++i;
    pos = at + i;
    if (i < got) {
        lastData = pos;
        state = State::kHeader;
    } else if (got == want && want != 0) {
        return WalkStep::kMoved;
    } else {
        state = State::kDone;
    }
    return stepOver(out, pos - damageAt, ZVAVI_SKIP_ZEROS);
}

WalkStep MoviWalk::stepSearch(MoviItem* out) {
    endedIn = State::kSearch;
    const uint64_t fileBytes = fileEnd();
    const uint64_t at = pos;
    uint8_t block[kBlockBytes + kOverlap];
    uint32_t want = 0, got = 0;
    if (at < fileBytes)
        want = fileBytes - at < sizeof(block) ? static_cast<uint32_t>(fileBytes - at) : static_cast<uint32_t>(sizeof(block));
    if (want != 0 && !readAt(at, want, block, &got)) return WalkStep::kFailed;
    const bool last = got < sizeof(block);
    for (uint32_t i = 0; i + kChunkHeaderBytes <= got; ++i) {
        // A list type cut off by the block's end is looked at with the next block.
        if (!last && got - i < kListHeaderBytes) break;
        if (!mayStartId(block[i])) continue;
        uint8_t h[kListHeaderBytes] = {0};
        for (uint32_t k = 0; k < kListHeaderBytes && i + k < got; ++k) h[k] = block[i + k];
        const Header v = verdict(h, at + i, false);
        if (v.reason != 0 || !plausibleNext(block, got, last, i, v, at)) continue;
        const uint64_t c = at + i;
        state = State::kHeader;
        const uint64_t end = damageAt + kChunkHeaderBytes + suspectHeader.size;
        if (suspect && (c == end || c == end + (suspectHeader.size & 1u))) {
            // The next header lies where the suspect's size says: its list was
            // declared shorter than its chunks (sizes never written).
            const WalkStep s = takeSuspect(out, false);
            pos = c;
            oddBefore = false;
            return s;
        }
        suspect = false;
        pos = c;
        return c > damageAt ? stepOver(out, c - damageAt, damageReason) : WalkStep::kMoved;
    }
    if (last) {
        state = State::kDone;
        // Nothing follows: the last chunk, cut when it runs past the end of the file.
        if (suspect) {
            const bool cut = core->fileSize == 0 || suspectHeader.size > fileBytes - damageAt - kChunkHeaderBytes;
            const WalkStep s = takeSuspect(out, cut);
            state = State::kDone;
            return s;
        }
        const uint64_t end = core->fileSize != 0 ? core->fileSize : at + got;
        return stepOver(out, end > damageAt ? end - damageAt : 0, damageReason);
    }
    pos = at + kBlockBytes;
    if (pos < searchEnd) return WalkStep::kMoved;
    // Nothing within the bound: on at the next list the open recorded, else
    // the rest is left.
    suspect = false;
    uint64_t jump = 0;
    for (uint32_t k = 0; jump == 0 && k < core->moviCount && k < ZVaviCore::kMaxMoviLists; ++k) {
        const uint64_t data = core->moviLists[k].dataPos;
        if (data >= kListHeaderBytes && data - kListHeaderBytes > damageAt) jump = data - kListHeaderBytes;
    }
    state = State::kDone;
    endedIn = State::kDone;
    if (jump != 0) {
        depth = 0;
        state = State::kHeader;
    }
    const WalkStep s = stepOver(out, (jump != 0 ? jump : core->fileSize != 0 ? core->fileSize : pos) - damageAt,
                                ZVAVI_SKIP_GAVE_UP);
    if (jump != 0) pos = jump;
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
