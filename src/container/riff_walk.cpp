// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The RIFF walk: one flat pass over the chunk headers of the file, from the
// first byte, at open. It descends into lists by reading on after their type
// code and steps over everything it does not need with a single seek.
#include "ZVaviCore.h"
#include "container/stream_list.h"
#include "format/avi.h"

namespace {

void skip(ZVfileStream* stream, uint64_t n) { stream->Seek(stream->GetPosition() + n); }

bool isRetained(const ZVaviCore& core, const ZVAviStream* stream) {
    if (stream == nullptr) return false;
    if (stream == core.videoStream) return true;
    for (uint32_t i = 0; i < core.audioStreamCount && i < ZVaviCore::kMaxAudioStreams; ++i) {
        if (core.audioStreams[i] == stream) return true;
    }
    return false;
}

void dropIfNotRetained(const ZVaviCore& core, ZVAviStream** pending) {
    if (*pending != nullptr && !isRetained(core, *pending) && zv::listedStream(core, *pending) == nullptr)
        delete *pending;
    *pending = nullptr;
}

// Keeps the first video stream and up to eight audio streams for the push
// functions; every other stream stays with the stream list, or is destroyed
// when the list could not take it. number is the stream's position among
// all "strl" lists, the two digits that start its chunk ids.
void retainOrDestroy(ZVaviCore& core, ZVAviStream** pending, uint32_t number) {
    ZVAviStream* stream = *pending;
    ZVStreamEntry* listed = zv::listedStream(core, stream);
    const uint32_t type = stream->getType();
    ZVAviWalkReport& report = core.walkReport;
    if (type == zv::kAuds && core.audioStreamCount >= ZVaviCore::kMaxAudioStreams) {
        ++report.audioStreamsIgnored;
        report.flags |= ZVAVI_WALK_EXTRA_AUDIO;
    } else if (type == zv::kVids && core.videoStream != nullptr) {
        ++report.videoStreamsIgnored;
        report.flags |= ZVAVI_WALK_EXTRA_VIDEO;
    }
    if (type == zv::kAuds && core.audioStreamCount < ZVaviCore::kMaxAudioStreams) {
        const uint32_t n = core.audioStreamCount;
        core.audioStreams[n] = stream;
        core.audioStreamIds[n] = number;
        // Some encoders write 15999 for 128 kbit/s streams; the byte rate is
        // used for audio times, where the exact nominal rate is wanted.
        const uint32_t rate = stream->getAvgBytesPerSec();
        core.audioAvgBytesPerSec[n] = rate == 15999 ? 16000 : rate;
        if (core.selectedAudio == -1) core.selectedAudio = static_cast<int32_t>(n);
        core.audioStreamCount = n + 1;
        if (listed != nullptr) listed->owned = 0;
        return;
    }
    if (type == zv::kVids && core.videoStream == nullptr) {
        core.videoStream = stream;
        core.videoStreamId = number;
        if (listed != nullptr) listed->owned = 0;
        return;
    }
    if (listed != nullptr) return;
    delete stream;
    *pending = nullptr;
}

// Writers pad with zero bytes (after odd-sized chunks, up to sector
// boundaries, over space reserved for headers): a run of them is stepped
// over as one place where no key was found, so that a region of zeros
// costs neither a chunk attempt per byte nor a bad key per block. Before
// the first "movi" list a run is one place however long (up to
// kMaxZerosBeforeMovi in all), so the bound on bad keys is left for real
// garbage. After it, the walk looks only for an index or a further form,
// and a run counts a place every kZeroRunStep bytes: a zero tail (space
// allocated and never written) ends the walk within a few blocks instead
// of being read to its end.
const uint32_t kZeroRunStep = 4096;
// Bad keys tolerated before the first "movi" list. After it the walk ends
// at the tenth and keeps what it found; before it there is nothing to keep,
// and a file of garbage is refused after this many attempts instead of
// being tried byte by byte to its end.
const uint32_t kMaxBadKeysBeforeMovi = 4096;
// Zero bytes stepped over before the first "movi" list, in every run
// together: more are refused, so that a source of zeros (over the network
// too) is read no further than this. Files with 256 MiB there play.
const uint64_t kMaxZerosBeforeMovi = 1ull << 30;

// A format chunk that ends before its record: a bitmap header of fewer than
// 40 bytes, a wave format of fewer than 16, or extra bytes the record
// claims past the chunk (the stream keeps what the chunk holds; the claim is
// read again here, as the record no longer shows it). A 16-byte wave format
// is the complete PCM form.
bool formatShort(ZVfileStream* s, uint32_t type, uint64_t start, uint32_t chunkSize) {
    if (type == zv::kVids) {
        if (chunkSize < 40) return true;
        uint32_t biSize = 0;
        s->Seek(start);
        return s->ReadUInt32LE(&biSize) == 4 && biSize > chunkSize;
    }
    if (type != zv::kAuds) return false;
    if (chunkSize < 16) return true;
    if (chunkSize < 18) return false;
    uint16_t cbSize = 0;
    s->Seek(start + 16);
    return s->ReadUInt16LE(&cbSize) == 2 && cbSize > chunkSize - 18;
}

// Steps over the zero bytes from `from` on, at most `limit`. Leaves the
// stream at the first non-zero byte, or, when the data ends inside the run,
// on its last byte, so that the next key read fails as it would after a
// byte-by-byte resync. Returns the bytes stepped over.
uint64_t skipZeroRun(ZVfileStream* s, uint64_t from, uint64_t limit) {
    uint8_t block[4096];
    uint64_t pos = from;
    while (pos - from < limit) {
        const uint64_t room = limit - (pos - from);
        const uint32_t want = room < sizeof(block) ? static_cast<uint32_t>(room) : sizeof(block);
        s->Seek(pos);
        const bool whole = s->Read(want, block) == STATUS_OK;
        const uint32_t got = whole ? want : static_cast<uint32_t>(s->GetPosition() - pos);
        for (uint32_t i = 0; i < got; ++i) {
            if (block[i] != 0) {
                s->Seek(pos + i);
                return pos + i - from;
            }
        }
        pos += got;
        if (!whole) {
            const uint64_t last = pos > from ? pos - 1 : from;
            s->Seek(last);
            return last - from;
        }
    }
    s->Seek(pos);
    return pos - from;
}

}  // namespace

uint8_t ZVaviCore::isChar(uint8_t b) { return zv::isIdCharacter(b) ? 1 : 0; }

ZVStatus ZVaviCore::getKeyAndSize(int32_t* key, uint32_t* size, uint8_t withSize, ZVfileStream* stream) {
    *size = 0;
    if (stream == nullptr) return STATUS_ERROR;
    uint8_t b[4];
    if (stream->Read(4, b) != STATUS_OK) return STATUS_ERROR;
    *key = static_cast<int32_t>(zv::fourccFromBytes(b));
    if (withSize == 0) return STATUS_OK;
    if (stream->ReadUInt32LE(size) != 4) return STATUS_ERROR;
    if (!isChar(b[0]) || !isChar(b[1]) || !isChar(b[2]) || !isChar(b[3])) {
        // No chunk starts here: try again one byte after this place.
        *size = 0;
        *key = -1;
        stream->Seek(stream->GetPosition() - 7);
    }
    return STATUS_OK;
}

ZVStatus ZVaviCore::parseMainAviHeader(ZVfileStream* stream) {
    if (stream == nullptr) return STATUS_ERROR;
    uint32_t* const fields[] = {
        &aviHeader.microSecPerFrame, &aviHeader.maxBytesPerSec, &aviHeader.paddingGranularity,
        &aviHeader.flags,            &aviHeader.totalFrames,    &aviHeader.initialFrames,
        &aviHeader.streams,          &aviHeader.suggestedBufferSize, &aviHeader.width,
        &aviHeader.height,           &aviHeader.reserved[0],    &aviHeader.reserved[1],
        &aviHeader.reserved[2],      &aviHeader.reserved[3]};
    for (uint32_t* field : fields) {
        if (stream->ReadUInt32LE(field) != 4) return STATUS_ERROR;
    }
    hasIndex = (aviHeader.flags & zv::kAvifHasIndex) != 0 ? 1 : 0;
    interleaved = (aviHeader.flags & zv::kAvifIsInterleaved) != 0 ? 1 : 0;
    totalFrames = aviHeader.totalFrames;
    return STATUS_OK;
}

ZVStatus ZVaviCore::parseInfoChunk(uint32_t contentSize, ZVfileStream* stream) {
    if (stream == nullptr) return STATUS_ERROR;
    // 64-bit count: a sub-chunk size near 4 GiB must not wrap it back.
    uint64_t count = 0;
    while (count < contentSize) {
        int32_t key;
        uint32_t size;
        if (getKeyAndSize(&key, &size, 1, stream) != STATUS_OK) return STATUS_ERROR;
        if (key == -1) {
            count += 1;
        } else {
            skip(stream, size);
            count += static_cast<uint64_t>(size) + 8;
        }
    }
    return STATUS_OK;
}

ZVStatus ZVaviCore::parseSubChunk(ZVfileStream* stream) {
    if (stream == nullptr) return STATUS_ERROR;
    for (;;) {
        uint16_t type;
        if (stream->ReadUInt16LE(&type) != 2) return STATUS_ERROR;
        if (!zv::isStreamChunkType(type)) {
            stream->Seek(stream->GetPosition() - 4);
            return STATUS_OK;
        }
    }
}

namespace {

// One walk over the file's chunk headers: its state, and one handler per
// chunk kind. A handler starts with the stream just after the chunk's 8-byte
// header and leaves it where the walk goes on; false means the headers are
// damaged and the open fails.
class RiffWalk {
public:
    RiffWalk(ZVaviCore& core, ZVfileStream* s) : core(core), s(s), report(core.walkReport) {}
    ~RiffWalk() { dropIfNotRetained(core, &pending); }
    RiffWalk(const RiffWalk&) = delete;
    RiffWalk& operator=(const RiffWalk&) = delete;

    // The "RIFF" header and the "AVI " form type.
    bool form() {
        int32_t key;
        uint32_t formSize = 0;
        uint32_t unused = 0;
        if (core.getKeyAndSize(&key, &formSize, 1, s) != STATUS_OK ||
            static_cast<uint32_t>(key) != zv::kRIFF ||
            core.getKeyAndSize(&key, &unused, 0, s) != STATUS_OK || static_cast<uint32_t>(key) != zv::kAVI_)
            return false;
        noteEnd(8, formSize, ZVAVI_WALK_CUT);
        return true;
    }

    // The chunks up to the end of the file, a read that fails or the last
    // movi list a demuxer keeps. ZVAVI_REASON_NONE when the file can be
    // played, else why not.
    int32_t chunks() {
        for (;;) {
            const uint64_t here = s->GetPosition();
            if (core.fileSize != 0 && here >= core.fileSize) return ZVAVI_REASON_NONE;
            int32_t key;
            uint32_t size;
            if (core.getKeyAndSize(&key, &size, 1, s) != STATUS_OK) {
                // A damaged or cut tail after the media data is not fatal
                // when there is something to play.
                if (core.moviCount != 0 && (core.videoStream != nullptr || core.audioStreamCount != 0))
                    return ZVAVI_REASON_NONE;
                return core.moviCount == 0 ? ZVAVI_REASON_NO_MOVI : ZVAVI_REASON_NO_STREAM;
            }
            if (core.moviCount >= ZVaviCore::kMaxMoviLists) return ZVAVI_REASON_NONE;
            if (key == -1) {
                const Resync r = resync(here);
                if (r == Resync::kEnd) return ZVAVI_REASON_NONE;
                if (r == Resync::kRefuse) return ZVAVI_REASON_HEADERS_DAMAGED;
                continue;
            }
            const uint32_t k = static_cast<uint32_t>(key);
            const uint64_t dataPos = s->GetPosition();
            if ((size & 1u) != 0) padPos = dataPos + size;
            if (k != zv::kAVIX) noteEnd(dataPos, size, ZVAVI_WALK_CUT);
            if (!(this->*handlerOf(k))(size)) return ZVAVI_REASON_HEADERS_DAMAGED;
        }
    }

private:
    typedef bool (RiffWalk::*Handler)(uint32_t size);
    struct Entry {
        uint32_t key;
        Handler handle;
    };

    // The walk's dispatch table, in its order; every other key is a chunk
    // stepped over ("strd", "strn", "JUNK", "MTDA" and unknown ones).
    Handler handlerOf(uint32_t key) const {
        static const Entry kTable[] = {
            {zv::kRIFF, &RiffWalk::onRiff}, {zv::kAVIX, &RiffWalk::onAvix}, {zv::kLIST, &RiffWalk::onList},
            {zv::kAvih, &RiffWalk::onAvih}, {zv::kStrh, &RiffWalk::onStrh}, {zv::kStrf, &RiffWalk::onStrf},
            {zv::kIndx, &RiffWalk::onIndx}, {zv::kIdx1, &RiffWalk::onIdx1}, {zv::kSegm, &RiffWalk::onSegm},
            {zv::kVprp, &RiffWalk::onVprp},
        };
        for (const Entry& e : kTable) {
            if (e.key == key) return e.handle;
        }
        return &RiffWalk::onOther;
    }

    // A "RIFF" header of a further form: the walk reads on into it.
    bool onRiff(uint32_t) { return true; }

    // The 4 bytes read as this key's size are the "LIST" key of the
    // extension form's first list.
    bool onAvix(uint32_t) {
        s->Seek(s->GetPosition() - 4);
        return true;
    }

    bool onList(uint32_t size) {
        int32_t listType;
        uint32_t unused;
        if (core.getKeyAndSize(&listType, &unused, 0, s) != STATUS_OK) return false;
        // The content size is formed in 32 bits, as the list header holds it.
        const uint32_t content = size - 4u;
        const uint32_t t = static_cast<uint32_t>(listType);
        if (t == zv::kMovi) {
            ZVMoviList& list = core.moviLists[core.moviCount];
            list.dataPos = s->GetPosition();
            list.dataSize = content;
            ++core.moviCount;
            skip(s, content);
        } else if (t == zv::kINFO) {
            (void)core.parseInfoChunk(content, s);
        } else if (t == zv::kHdrl) {
            // descend
        } else if (t == zv::kStrl) {
            dropIfNotRetained(core, &pending);
            pendingNumber = core.streamCount++;
            pending = new ZVAviStream();
            formatSeen = false;
            // A stream the list cannot take for want of memory fails the
            // open, as one that cannot be made does.
            if (pending != nullptr && zv::listStream(core, pending, pendingNumber) == nullptr &&
                pendingNumber < ZVStreamList::kMaxStreams)
                return false;
        } else {
            skip(s, content);  // "rec " and every other list
        }
        return true;
    }

    bool onAvih(uint32_t) { return core.parseMainAviHeader(s) == STATUS_OK; }

    bool onStrh(uint32_t size) {
        uint32_t consumed = 0;
        if (pending == nullptr || pending->parseStreamHeader(s, size, &consumed) != STATUS_OK)
            return false;
        skip(s, size - consumed);
        return true;
    }

    bool onStrf(uint32_t size) {
        if (pending == nullptr) return false;
        if (formatSeen) {
            // A second format in one stream list: the stream keeps its first.
            skip(s, size);
            return true;
        }
        formatSeen = true;
        const uint64_t formatStart = s->GetPosition();
        uint32_t consumed = 0;
        if (pending->parseStreamFormat(s, size, &consumed) != STATUS_OK) return false;
        if (!zv::readColourTable(zv::listedStream(core, pending), s, formatStart, size)) return false;
        if (formatShort(s, pending->getType(), formatStart, size)) {
            ++report.shortFormats;
            report.flags |= ZVAVI_WALK_SHORT_FORMAT;
        }
        // The walk goes on where the chunk says it ends, however much of it
        // the record used.
        s->Seek(formatStart + size);
        retainOrDestroy(core, &pending, pendingNumber);
        return true;
    }

    bool onIndx(uint32_t size) {
        const uint64_t q = s->GetPosition();
        noteEnd(q, size, ZVAVI_WALK_INDEX_CUT);
        (void)core.parseINDX(s, size);
        core.useIdx1 = 0;
        s->Seek(q + size);
        return true;
    }

    bool onIdx1(uint32_t size) {
        const uint64_t here = s->GetPosition();
        noteEnd(here, size, ZVAVI_WALK_INDEX_CUT);
        core.idx1Offset = static_cast<uint32_t>(here);
        core.idx1Size = size;
        // The index position is kept in 32 bits. When the 32-bit end wraps
        // below where the walk stands, step on in 64 bits instead of walking
        // back over chunks already seen.
        const uint32_t end32 = core.idx1Offset + size;
        if (end32 >= here) {
            s->Seek(end32);
        } else {
            s->Seek(here + size);
        }
        return true;
    }

    // Video properties: the frame's display aspect for the stream's
    // description.
    bool onVprp(uint32_t size) {
        const uint64_t here = s->GetPosition();
        ZVStreamEntry* listed = zv::listedStream(core, pending);
        uint32_t aspect = 0;
        if (listed != nullptr && size >= zv::kVprpAspectOffset + 4) {
            s->Seek(here + zv::kVprpAspectOffset);
            if (s->ReadUInt32LE(&aspect) == 4) listed->aspect = aspect;
        }
        s->Seek(here + size);
        return true;
    }

    bool onSegm(uint32_t size) {
        skip(s, static_cast<uint64_t>(size) + 1);
        return true;
    }

    bool onOther(uint32_t size) {
        skip(s, size);
        return true;
    }

    enum class Resync { kGo, kEnd, kRefuse };

    // A place where no chunk starts: step one byte on, or over a run of
    // zeros, and count it. The walk ends at the tenth such place after a
    // movi list, and refuses the file after kMaxBadKeysBeforeMovi before one.
    Resync resync(uint64_t here) {
        ++core.badKeyCount;
        report.badKeys = core.badKeyCount;
        uint8_t first = 1;
        s->Seek(here);
        (void)s->ReadUInt8(&first);
        uint64_t stepped = 1;
        const bool beforeMovi = core.moviCount == 0;
        if (first == 0) {
            const uint64_t run = skipZeroRun(s, here + 1, beforeMovi ? kMaxZerosBeforeMovi - zerosBeforeMovi : kZeroRunStep);
            if (beforeMovi) zerosBeforeMovi += 1 + run;
            stepped += run;
            if (here == padPos) --stepped;
        } else {
            s->Seek(here + 1);
        }
        if (stepped != 0) {
            report.resyncBytes += stepped;
            report.flags |= ZVAVI_WALK_RESYNC;
        }
        if (!beforeMovi && core.badKeyCount > 9) return Resync::kEnd;
        if (beforeMovi && (core.badKeyCount > kMaxBadKeysBeforeMovi || zerosBeforeMovi > kMaxZerosBeforeMovi))
            return Resync::kRefuse;
        return Resync::kGo;
    }

    // What a size claims past the end of the file is noted, not acted on.
    void noteEnd(uint64_t dataPos, uint64_t bytes, uint32_t flag) {
        if (core.fileSize != 0 && dataPos + bytes > core.fileSize) report.flags |= flag;
    }

    ZVaviCore& core;
    ZVfileStream* const s;
    ZVAviWalkReport& report;
    ZVAviStream* pending = nullptr;
    uint32_t pendingNumber = 0;
    bool formatSeen = false;  // the pending stream's "strf" was read
    // Zero bytes stepped over before the first "movi" list.
    uint64_t zerosBeforeMovi = 0;
    // Where the pad byte of the last odd-sized chunk stands: a zero there is
    // padding, not damage, and is not counted as stepped over.
    uint64_t padPos = ~0ull;
};

}  // namespace

ZVStatus ZVaviCore::init() {
    badKeyCount = 0;
    if (parseStream == nullptr) return walkFailed(ZVAVI_REASON_NO_MEMORY);
    int32_t failure = ZVAVI_REASON_NONE;
    {
        RiffWalk walk(*this, parseStream);
        if (!walk.form()) return walkFailed(ZVAVI_REASON_NOT_AVI);
        failure = walk.chunks();
    }
    if (failure != ZVAVI_REASON_NONE) return walkFailed(failure);
    if (moviCount != 0) {
        moviOffset = static_cast<uint32_t>(moviLists[0].dataPos);
        moviSize = static_cast<uint32_t>(moviLists[0].dataSize);
    }
    return STATUS_OK;
}
