// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The chunk-header walk over "movi" (movi_scan.h).
#include "recover/movi_scan.h"

#include "format/avi.h"
#include "format/bytes.h"

namespace zv {

namespace {

// What a damage search reads at a time: the stream's window.
const uint32_t kSearchBlockBytes = 4096;
// A candidate needs its list type too.
const uint32_t kCandidateBytes = 12;

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

bool keyCharacters(ZVaviCore& core, const uint8_t* h) {
    return core.isChar(h[0]) != 0 && core.isChar(h[1]) != 0 && core.isChar(h[2]) != 0 &&
           core.isChar(h[3]) != 0;
}

// Lists and forms the walk descends into: their chunks follow the type code.
bool descends(uint32_t id, uint32_t type) {
    if (id == kLIST) return type == kMovi || type == kRec_;
    if (id == kRIFF) return type == kAVIX;
    return false;
}

// Chunks a "movi" list holds besides stream chunks: they are stepped over,
// and one whose data the file does not hold ends the walk.
bool knownOther(const uint8_t* h) {
    const uint32_t id = le32(h);
    return id == kJUNK || id == kIdx1 || id == kIndx || id == kLIST || id == kRIFF ||
           (h[0] == 'i' && h[1] == 'x' && isDigit(h[2]) && isDigit(h[3]));
}

}  // namespace

bool MoviScan::start(const ZVaviCore& core) {
    if (core.moviCount == 0) {
        state = State::kDone;
        return false;
    }
    first = core.moviLists[0].dataPos;
    pos = first;
    resumeAt = first;
    state = State::kHeader;
    damaged = 0;
    skipped = 0;
    return true;
}

bool MoviScan::fits(const ZVaviCore& core, uint64_t at, uint64_t bytes) const {
    if (core.fileSize == 0) return true;
    return at <= core.fileSize && core.fileSize - at >= bytes;
}

bool MoviScan::knownStream(const ZVaviCore& core, uint32_t number) const {
    if (core.videoStream != nullptr && number == core.videoStreamId) return true;
    for (uint32_t a = 0; a < core.audioStreamCount && a < ZVaviCore::kMaxAudioStreams; ++a) {
        if (core.audioStreamIds[a] == number) return true;
    }
    return false;
}

// After damage only a header that is very likely one ends the search: a
// chunk of one of the file's streams with a stream chunk type and data the
// file holds, or a list the walk descends into. Payload bytes seldom look
// like that by chance.
bool MoviScan::resyncCandidate(const ZVaviCore& core, const uint8_t* h, uint64_t at) const {
    const uint32_t id = le32(h);
    if (descends(id, le32(h + 8))) return true;
    if (!isDigit(h[0]) || !isDigit(h[1])) return false;
    if (!isStreamChunkType(le16(h + 2))) return false;
    if (!knownStream(core, streamNumberOf(h[0], h[1]))) return false;
    return fits(core, at + kChunkHeaderBytes, le32(h + 4));
}

uint32_t MoviScan::next(ZVaviCore& core, uint64_t stopAt, MoviChunk* out, uint32_t capacity) {
    uint32_t written = 0;
    bool firstStep = true;
    while (state != State::kDone && written < capacity && (firstStep || pos < stopAt)) {
        firstStep = false;
        if (state == State::kHeader) {
            stepHeader(core, out, &written);
        } else {
            stepResync(core);
        }
    }
    return written;
}

void MoviScan::stepHeader(ZVaviCore& core, MoviChunk* out, uint32_t* written) {
    endedIn = State::kHeader;
    ZVfileStream* const s = core.parseStream;
    if (s == nullptr || !fits(core, pos, kChunkHeaderBytes)) {
        state = State::kDone;
        return;
    }
    uint8_t h[kCandidateBytes] = {0};
    s->Seek(pos);
    if (s->Read(kCandidateBytes, h) != STATUS_OK) {
        // A last chunk header may end the file without a list type after it.
        const uint64_t got = s->GetPosition() - pos;
        if (got < kChunkHeaderBytes) {
            state = State::kDone;
            return;
        }
        for (uint64_t i = got; i < kCandidateBytes; ++i) h[i] = 0;
    }
    const uint32_t id = le32(h);
    const uint32_t size = le32(h + 4);
    const uint64_t data = pos + kChunkHeaderBytes;
    bool damage = !keyCharacters(core, h);
    if (!damage && descends(id, le32(h + 8))) {
        pos += kCandidateBytes;
        resumeAt = pos;
        return;
    }
    if (!damage && !fits(core, data, size)) {
        // The file ends inside the chunk: the cut end of a download, or
        // (when a search finds a header after it) a damaged size.
        if (knownOther(h)) {
            state = State::kDone;
            return;
        }
        damage = true;
    }
    if (damage) {
        damageAt = pos;
        pos = resumeAt < pos ? resumeAt : pos + 1;
        searchFrom = pos;
        state = State::kResync;
        return;
    }
    if (isDigit(h[0]) && isDigit(h[1])) out[(*written)++] = MoviChunk{id, pos, size};
    resumeAt = data + size;
    pos = resumeAt + (size & 1u);
}

void MoviScan::stepResync(ZVaviCore& core) {
    endedIn = State::kResync;
    ZVfileStream* const s = core.parseStream;
    if (pos - searchFrom > kResyncLimitBytes) {
        state = State::kDone;
        return;
    }
    uint8_t block[kSearchBlockBytes];
    s->Seek(pos);
    uint32_t got = kSearchBlockBytes;
    if (s->Read(kSearchBlockBytes, block) != STATUS_OK)
        got = static_cast<uint32_t>(s->GetPosition() - pos);
    for (uint32_t i = 0; i + kChunkHeaderBytes <= got; ++i) {
        uint8_t h[kCandidateBytes] = {0};
        const uint32_t n = got - i < kCandidateBytes ? got - i : kCandidateBytes;
        // A list type cut off by the block's end is looked at again with the next block.
        if (n < kCandidateBytes && got == kSearchBlockBytes) break;
        for (uint32_t k = 0; k < n; ++k) h[k] = block[i + k];
        if (!resyncCandidate(core, h, pos + i)) continue;
        pos += i;
        ++damaged;
        // From where the header was expected: a pad byte is no damage.
        skipped += pos > damageAt ? pos - damageAt : 0;
        resumeAt = pos;
        state = State::kHeader;
        return;
    }
    if (got < kSearchBlockBytes) {
        // The end of the data: no header after the damage (or after a
        // chunk the file holds only in part).
        state = State::kDone;
        return;
    }
    pos += kSearchBlockBytes - (kCandidateBytes - 1);
}

}  // namespace zv
