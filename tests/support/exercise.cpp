// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers

#include "support/exercise.h"

#include <chrono>

#include "ZVaviCore.h"
#include "platform/testhooks.h"
#include "zvavi.h"

namespace zvtest {

namespace {

// Far more steps than any walk over a file of a few MiB can take.
const uint32_t kStepLimit = 1u << 20;

// Puts one byte buffer through the demuxer's calls and counts each broken rule instead of stopping
// at the first. exercise() opens a memory handle, arms the requested failures, opens the demuxer,
// then passes one Run through the queries, pushes, seeks and walks. Run holds the report and what
// the callbacks check against: the bounds of the push under way and whether a chunk is open. Piece
// callbacks reach it through their context argument, progress through the pointer current.
// Counters are read and failures disarmed after the demuxer is closed but before the host handle
// is.
struct Run {
    ExerciseReport report;
    _ZVfile* file = nullptr;
    uint64_t hostPosition = 0;
    // The push under way: pieces must lie in it.
    const uint8_t* pushBegin = nullptr;
    const uint8_t* pushEnd = nullptr;
    // True from a piece without the last flag until the one that carries it. Whoever restarts
    // pushing must clear it, because a chunk cut short by a push limit never delivers its last
    // piece.
    bool inChunk = false;
    uint32_t lastProgress = 0;
    // 0 while no file call is set to fail. Otherwise it holds the status to expect, which
    // cursorStatus then accepts and which turns the position check off.
    ZVStatus injected = 0;

    // Keeps the first text and counts the rest. The pointer is stored without a copy and leaves
    // with the report, so what must be a string literal or otherwise outlive the run.
    void fault(const char* what) {
        if (report.faults++ == 0) report.fault = what;
    }
    // Tests only that the status is one of the three legal ones. STATUS_ERROR is no fault here,
    // since the input may be anything; callers that need a certain outcome compare the status
    // themselves.
    void status(ZVStatus s, const char* what) {
        if (s != STATUS_OK && s != STATUS_ERROR && s != STATUS_END) fault(what);
    }
    // The raw cursor passes a failing platform status through unchanged.
    void cursorStatus(ZVStatus s, const char* what) {
        if (injected == 0 || s != injected) status(s, what);
    }
    void hostPositionKept(const char* what) {
        // With a failure armed, the position query below could itself be the call that fails, so
        // nothing can be concluded from it.
        if (injected != 0) return;
        uint64_t now = 0;
        if (ZVGetCurrentPositionOfFile(file, &now) != STATUS_OK || now != hostPosition) fault(what);
    }
};

// The callbacks have no context of their own for progress: one run at a time.
Run* current = nullptr;

// Follows the chunk state from piece to piece. The early returns for bad input leave inChunk as it
// was, so one bad piece can bring further faults after it; the first text still names the cause.
void onPiece(const uint8_t* id, const uint8_t* data, uint32_t length, uint32_t flags, void* context) {
    Run& r = *static_cast<Run*>(context);
    ++r.report.pieces;
    if (id == nullptr || flags > 3) return r.fault("data callback: bad id or flags");
    // The first flag must be set exactly when no chunk is open. Set inside an open chunk, both
    // sides are true; missing at a chunk's start, both are false; either way they are equal and
    // that is the fault.
    if (((flags & ZVAVI_PIECE_FIRST) != 0) == r.inChunk) return r.fault("data callback: flags out of order");
    if (data == nullptr) {
        if (length != 0 || flags != 3) r.fault("data callback: empty chunk not one first-and-last call");
        r.inChunk = false;
        return;
    }
    // The room left is compared with length, so no pointer past the buffer is formed. The two
    // pointer tests come first and keep the difference from going negative before the cast. A
    // piece of length 0 may sit right at pushEnd.
    if (data < r.pushBegin || data > r.pushEnd || length > static_cast<size_t>(r.pushEnd - data))
        return r.fault("data callback: piece outside the push");
    r.inChunk = (flags & ZVAVI_PIECE_LAST) == 0;
}

// Has no context argument, hence current. Calls made while no demuxer is being exercised are
// ignored. percent is unsigned, so only the upper bound needs a test.
void onProgress(uint32_t percent) {
    if (current == nullptr) return;
    if (percent > 100) current->fault("progress above 100");
    current->lastProgress = percent;
}

// Runs right after the open and again at the very end. Results that carry no status are dropped:
// those calls are made only to see that they return, whatever the file holds.
void queries(Run& r, ZVAviDemux* h) {
    tagStreamHeader header;
    // One buffer serves either format, since the loop asks for each stream type in turn; the byte
    // array sets its least size.
    union {
        ZVAviVideoFormat video;
        ZVAviAudioFormat audio;
        uint8_t bytes[256];
    } format;
    // Starts at -1 so that a negative type is tried too. The second call for each type asks for
    // neither output.
    for (int32_t t = -1; t <= 3; ++t) {
        r.status(ZVAviPushGetStreamInfo(h, t, &header, &format), "GetStreamInfo status");
        r.status(ZVAviPushGetStreamInfo(h, t, nullptr, nullptr), "GetStreamInfo status");
        ZVAviPushGetTimeScale(h, t);
        ZVAviPushGetSampleRate(h, t);
    }
    uint32_t a = 0, b = 0;
    r.status(ZVAviPushGetVideoTiming(h, &a, &b), "GetVideoTiming status");
    r.status(ZVAviPushGetVideoSize(h, &a, &b), "GetVideoSize status");
    ZVAviPushGetVideoStreamID(h);
    uint64_t seconds = 0;
    r.status(ZVAviPushGetDuration(h, &seconds), "GetDuration status");
    ZVAviPushIsInterleaved(h);
    ZVAviPushGetFrameType(h);
    const uint32_t count = ZVaviPushGetAudioStreamCount(h);
    if (count > ZVaviCore::kMaxAudioStreams) r.fault("more audio streams than kept");
    // Goes one past the end on purpose. With count 2, selecting 0 and 1 must succeed and 2 must be
    // refused; the calls below run after the refusal as well.
    for (uint32_t i = 0; i <= count; ++i) {
        const ZVStatus s = ZVaviPushSelectAudioStream(h, i);
        if ((s == STATUS_OK) != (i < count)) r.fault("SelectAudioStream range");
        ZVAviPushGetAudioStreamID(h);
        ZVAviPushIsAudioVBR(h);
        ZVAviAudioFormat af;
        if (ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_AUDIO, nullptr, &af) == STATUS_OK) {
            // Holds the larger of the two requests below for a 16-bit cbSize: 65535 + 1 = 65536
            // bytes. Static storage keeps it off the stack.
            static uint8_t extra[65536];
            r.status(ZVAviPushGetAudioStreamExtraInfo(h, ZVAVI_STREAM_AUDIO, extra, af.cbSize),
                     "GetAudioStreamExtraInfo status");
            // Asks for one byte more than the format announces; whatever the answer, the status
            // must be a legal one.
            r.status(ZVAviPushGetAudioStreamExtraInfo(h, ZVAVI_STREAM_AUDIO, extra, af.cbSize + 1u),
                     "GetAudioStreamExtraInfo status");
        }
    }
    // Every stream's codec description: its pointers name bytes the
    // sanitizers let it read.
    const uint32_t streams = ZVAviGetStreamCount(h);
    // A chunk id spends two decimal digits on the stream number, 00 to 99, which gives the limit
    // of 100.
    if (streams > 100) r.fault("more streams listed than chunk ids can name");
    // Volatile, so the compiler cannot drop the reads that feed it; without them the sanitizers
    // would have nothing to check.
    volatile uint32_t touched = 0;
    for (uint32_t i = 0; i <= streams; ++i) {
        ZVAviStreamCodec c = {};
        c.structSize = sizeof c;
        const ZVStatus s = ZVAviGetStreamCodec(h, i, &c);
        if ((s == STATUS_OK) != (i < streams)) r.fault("GetStreamCodec range");
        if (s != STATUS_OK) continue;
        // The palette rule works both ways: a pointer exactly when there are entries. The extra
        // data rule works one way, so a pointer with size 0 is accepted. A stream that is pushed
        // must also be readable.
        if (c.name == nullptr || c.paletteCount > 256 || (c.paletteCount != 0) != (c.palette != nullptr) ||
            (c.pushed != 0 && c.readable == 0) || (c.extraSize != 0 && c.extra == nullptr))
            r.fault("GetStreamCodec description");
        for (const char* n = c.name; n != nullptr && *n != 0; ++n) touched = touched + static_cast<uint8_t>(*n);
        // Each palette entry is four bytes, so a full palette of 256 entries means 1024 reads.
        for (uint32_t k = 0; k < c.paletteCount * 4; ++k) touched = touched + c.palette[k];
        for (uint32_t k = 0; k < c.extraSize; ++k) touched = touched + c.extra[k];
    }
    ZVaviCore* core = ZVaviCoreFromHandle(h);
    core->getVideoFramePerSec();
    core->getAudioVBRFrameLengthTimeUs();
    core->getVideoCompression();
    core->isBFrameFriendly();
    core->getMicroSecPerFrame();
    core->getAudioAvgBytesPerSec();
    // Visits types 0 and 2 only.
    for (int32_t t = 0; t <= 2; t += 2) {
        core->IsEof(t);
        core->getBitsPerSample(t);
        core->getChannelCount(t);
    }
    r.status(core->getAudioTiming(&a, &b), "getAudioTiming status");
    // The loop above ends on a refused selection, so the first audio stream is chosen again to
    // give the later steps a known start.
    if (count != 0) ZVaviPushSelectAudioStream(h, 0);
}

// Clips the range to the buffer and pushes it piece by piece. from and length come from the
// library's answers about an arbitrary file, so a start past the buffer is simply skipped.
void pushRange(Run& r, ZVAviDemux* h, const uint8_t* data, size_t size, uint64_t from, uint64_t length,
               const ExerciseOptions& o) {
    if (from >= size) return;
    if (o.pushLimit != 0 && length > o.pushLimit) length = o.pushLimit;
    // Compares before adding, so from + length cannot overflow. With size 1000, from 900 and
    // length 4000, the 100 bytes left are fewer than 4000 and end becomes 1000.
    const uint64_t end = size - from < length ? size : from + length;
    // A piece of 0 would leave the loop below stuck at the same position.
    const uint64_t piece = o.pushPiece == 0 ? 1 : o.pushPiece;
    for (uint64_t p = from; p < end; p += piece) {
        // The last piece may be shorter: a range of 100 bytes in pieces of 61 goes out as 61 and
        // 39.
        const uint64_t n = end - p < piece ? end - p : piece;
        // Both bounds must be set before the push, because onPiece compares against them while it
        // runs. The address of r passed below is what onPiece gets as its context.
        r.pushBegin = data + p;
        r.pushEnd = data + p + n;
        r.status(ZVAviPushDemuxMovi(h, data + p, static_cast<uint32_t>(n), &r), "DemuxMovi status");
    }
}

void geometryAndPush(Run& r, ZVAviDemux* h, const uint8_t* data, size_t size, const ExerciseOptions& o) {
    r.status(ZVAviPushInitDemuxMovi(h, onPiece, onProgress), "InitDemuxMovi status");
    uint32_t v = 0;
    r.status(ZVAviPushGetMoviOffset(h, &v), "GetMoviOffset status");
    r.status(ZVAviPushGetMoviSize(h, &v), "GetMoviSize status");
    r.status(ZVAviPushGetIdx1Offset(h, &v), "GetIdx1Offset status");
    // Asks for one list more than the library keeps. A list that is refused does not end the loop,
    // so every index up to the limit is tried.
    for (uint32_t i = 0; i <= ZVaviCore::kMaxMoviLists; ++i) {
        uint64_t pos = 0;
        uint32_t len = 0;
        const ZVStatus s = ZVAviPushGetMoviOffsetByIndex(h, i, &pos);
        r.status(s, "GetMoviOffsetByIndex status");
        r.status(ZVAviPushGetMoviSizeByIndex(h, i, &len), "GetMoviSizeByIndex status");
        if (s != STATUS_OK) continue;
        uint32_t list = 0;
        r.status(ZVAviPushGetMoviIndexFromPosition(h, pos, &list), "GetMoviIndexFromPosition status");
        // Each list from a chunk boundary, as a host does after a seek.
        r.status(ZVAviPushInitDemuxMovi(h, onPiece, onProgress), "InitDemuxMovi status");
        // The list before may have stopped in mid-chunk at the push limit; the new start drops
        // that chunk, so the next piece must carry the first flag.
        r.inChunk = false;
        pushRange(r, h, data, size, pos, len, o);
    }
    uint32_t list = 0;
    // The largest position and 0, the file's own header, are both outside the lists. The answers
    // are not judged.
    ZVAviPushGetMoviIndexFromPosition(h, ~0ull, &list);
    ZVAviPushGetMoviIndexFromPosition(h, 0, &list);
}

// The legacy index one entry at a time, each entry's chunk found and read,
// as a C++ host may do with the class.
void idx1Access(Run& r, ZVAviDemux* h) {
    ZVaviCore* c = ZVaviCoreFromHandle(h);
    // At most 64 entries of 16 bytes each. An entry that cannot be read ends the loop, while a
    // chunk that cannot be found skips just that entry.
    for (uint32_t k = 0; k < 64; ++k) {
        uint32_t offset = 0, flags = 0, size = 0, type = 0;
        uint16_t stream = 0;
        const ZVStatus s = c->getIndexEntry(c->parseStream, c->idx1Offset + 16u * k, &offset, &flags, &size,
                                            c->moviOffset, &stream, &type);
        r.status(s, "getIndexEntry status");
        if (s != STATUS_OK) break;
        uint32_t chunkSize = 0, dataPos = 0;
        const ZVStatus info = c->getChunkInfo(c->parseStream, offset, &stream, &chunkSize, &dataPos);
        r.status(info, "getChunkInfo status");
        if (info != STATUS_OK) continue;
        // Exactly the bytes asked for: a write past them is the sanitizers'.
        const uint32_t count = chunkSize < 512 ? chunkSize : 512;
        // An empty chunk gives an array of length 0, which is valid to allocate and must still be
        // deleted.
        uint8_t* buffer = new uint8_t[count];
        r.status(c->getData(c->parseStream, dataPos, count, buffer), "getData status");
        delete[] buffer;
    }
}

void seeks(Run& r, ZVAviDemux* h, const uint8_t* data, size_t size, const ExerciseOptions& o) {
    // Includes values on both sides of 1000000 and the largest possible one, then ends on a small
    // one so that a seek back from the far end is tried too.
    const uint64_t times[] = {0, 1, 999999, 1000000, 10000000, 123456789, 1000000000000ull, ~0ull, 40000};
    for (uint64_t t : times) {
        uint64_t pos = 0, audioUs = 0, audioFrames = 0, videoFrame = 0;
        const ZVStatus s = ZVAviPushSeekMovi(h, t, &pos, &audioUs, &audioFrames, &videoFrame);
        r.status(s, "SeekMovi status");
        if (s == STATUS_OK) {
            // Resume pushing where the seek says, a few pieces' worth.
            r.inChunk = false;
            ExerciseOptions few = o;
            // Four pieces, so 244 bytes at the default size of 61. There is no InitDemuxMovi here:
            // the pushes rely on the callbacks geometryAndPush has set, so that must run first.
            few.pushLimit = 4 * (o.pushPiece == 0 ? 1 : o.pushPiece);
            pushRange(r, h, data, size, pos, few.pushLimit, few);
        }
    }
    ZVAviPushIndexBuilt(h);
}

// Walks forward from each start until the steps stop, then backward from where that walk ended.
// Both directions add to the same total, so a frame passed both ways counts twice.
void keyFrames(Run& r, ZVAviDemux* h) {
    uint8_t supported = 0;
    r.status(ZVAviPushTrickModeSupport(h, &supported), "TrickModeSupport status");
    uint64_t pos = 0;
    uint32_t size = 0, frame = 0;
    // Stepping before any InitIFrame.
    r.status(ZVAviPushNextIFrame(h, &pos, &size, &frame), "NextIFrame status");
    r.status(ZVAviPushPrevIFrame(h, &pos, &size, &frame), "PrevIFrame status");
    const uint64_t starts[] = {0, 4096, ~0ull};
    for (uint64_t start : starts) {
        const ZVStatus s = ZVAviPushInitIFrame(h, start);
        r.status(s, "InitIFrame status");
        if (s != STATUS_OK) continue;
        uint32_t n = 0;
        ZVStatus step = STATUS_OK;
        while (n < kStepLimit && (step = ZVAviPushNextIFrame(h, &pos, &size, &frame)) == STATUS_OK) ++n;
        r.status(step, "NextIFrame status");
        // The count gets this high only if every step succeeded, which means the walk is going
        // round in circles.
        if (n == kStepLimit) r.fault("NextIFrame walk does not end");
        r.report.keyFrames += n;
        n = 0;
        while (n < kStepLimit && (step = ZVAviPushPrevIFrame(h, &pos, &size, &frame)) == STATUS_OK) ++n;
        r.status(step, "PrevIFrame status");
        if (n == kStepLimit) r.fault("PrevIFrame walk does not end");
        r.report.keyFrames += n;
    }
}

// The packet reader: every packet and what ZVAviPacket promises of it,
// then a few packets after seeks. A failed read may be made again; one that
// keeps failing ends the walk.
void readPackets(Run& r, ZVAviReader* reader, size_t fileSize, uint32_t most) {
    ZVAviPacket p;
    ZVStatus s = STATUS_OK;
    // failures is not reset by a good read, so the fourth failed read ends the walk wherever the
    // four occurred.
    uint32_t n = 0, failures = 0;
    while (n < most && (s = ZVAviReaderRead(reader, &p)) != STATUS_END) {
        r.status(s, "ReaderRead status");
        if (s != STATUS_OK) {
            if (++failures > 3) break;
            continue;
        }
        ++n;
        if (p.size > p.chunkSize) r.fault("packet larger than its chunk");
        if ((p.data != nullptr) != (p.size != 0)) r.fault("packet data and size disagree");
        if (p.kind > ZVAVI_PACKET_PALETTE) r.fault("packet of no kind");
        if (p.size != 0) {
            // 8 is the chunk header, id and size, in front of the payload. The position is tested
            // first so that the subtraction cannot wrap. In a file of 1000 bytes, a chunk at 900
            // may hold 92 bytes, since 100 are left; 93 is a fault.
            if (p.chunkPos > fileSize || fileSize - p.chunkPos < 8u + p.size) r.fault("packet past the file");
            // Both ends of the payload, for the sanitizers.
            r.report.packetBytes += p.data[0] + p.data[p.size - 1];
        }
    }
    // Only the full walk can trip this. The short walks after a seek stop at 16 packets, which is
    // a normal end for them.
    if (n == kStepLimit) r.fault("packet walk does not end");
    r.report.packets += n;
}

// Creates its own reader on the open demuxer and destroys it before returning, so the reader is
// gone by the time the demuxer closes. The chunk limit is set before the first read and holds for
// each walk.
void packets(Run& r, ZVAviDemux* h, size_t size) {
    ZVAviReader* reader = nullptr;
    const ZVStatus created = ZVAviReaderCreate(h, &reader);
    r.status(created, "ReaderCreate status");
    if ((created == STATUS_OK) != (reader != nullptr)) r.fault("ReaderCreate: status and reader disagree");
    if (created != STATUS_OK) return;
    r.status(ZVAviReaderSetChunkLimit(reader, 1u << 20), "ReaderSetChunkLimit status");
    readPackets(r, reader, size, kStepLimit);
    const uint64_t times[] = {0, 1000000, 123456789, ~0ull};
    for (uint64_t t : times) {
        const ZVStatus s = ZVAviReaderSeek(reader, t);
        r.status(s, "ReaderSeek status");
        if (s == STATUS_OK) readPackets(r, reader, size, 16);
    }
    ZVAviReaderDestroy(reader);
}

// The index recovered in slices, then the seeks and key-frame walks again
// on it.
void recovery(Run& r, ZVAviDemux* h, const uint8_t* data, size_t size, const ExerciseOptions& o) {
    uint32_t flags = 0;
    r.status(ZVAviPushGetIndexStatus(h, &flags), "GetIndexStatus status");
    ZVStatus s = STATUS_OK;
    uint32_t calls = 0;
    // Slices of 64 KiB: a file of the fuzzers' sizes takes a few, and every
    // slice walks at least one chunk.
    while (s == STATUS_OK && calls < kStepLimit) {
        // STATUS_OK means there is more to do. Both STATUS_END and STATUS_ERROR leave the loop.
        s = ZVAviPushRecoverIndex(h, 65536);
        r.status(s, "RecoverIndex status");
        ++calls;
    }
    if (calls == kStepLimit) r.fault("RecoverIndex does not end");
    // Once recovery has ended, another call must say so again, even with a budget of 0. After an
    // error the second call is not made.
    if (s == STATUS_END && ZVAviPushRecoverIndex(h, 0) != STATUS_END) r.fault("RecoverIndex after the end");
    ZVAviRecoveryStats stats;
    r.status(ZVAviPushGetRecoveryStats(h, &stats), "GetRecoveryStats status");
    if (stats.scannedBytes > stats.totalBytes) r.fault("RecoverIndex scanned past the end");
    uint8_t guessed = 0;
    r.status(ZVAviPushKeyFramesGuessed(h, &guessed), "KeyFramesGuessed status");
    r.status(ZVAviPushGetIndexStatus(h, &flags), "GetIndexStatus status");
    seeks(r, h, data, size, o);
    keyFrames(r, h);
}

// Works on the host handle itself, not through the demuxer, and so has to leave its position where
// it was. A file without an "idx1" offset has nothing to walk.
void rawCursor(Run& r, ZVAviDemux* h) {
    uint32_t idx1 = 0;
    if (ZVAviPushGetIdx1Offset(h, &idx1) != STATUS_OK) return;
    AviIndexCursor* cursor = nullptr;
    const ZVStatus s = ZVAviIndexOpen(r.file, idx1, &cursor);
    r.cursorStatus(s, "IndexOpen status");
    if ((s == STATUS_OK) != (cursor != nullptr)) r.fault("IndexOpen: status and cursor disagree");
    if (cursor == nullptr) return;
    uint32_t offset = 0, end = 0, frame = 0;
    // A step before any seek; it may succeed or fail but must give a legal status.
    r.cursorStatus(ZVAviIndexNextIFrame(cursor, &offset, &end, &frame), "IndexNextIFrame status");
    const uint32_t targets[] = {0, 0x10000, 0xFFFFFFFFu};
    for (uint32_t target : targets) {
        const ZVStatus seek = ZVAviIndexSeek(cursor, target);
        r.cursorStatus(seek, "IndexSeek status");
        if (seek != STATUS_OK) continue;
        // Forward first, then backward from where the forward walk stopped, without a new seek in
        // between.
        for (int direction = 0; direction < 2; ++direction) {
            uint32_t n = 0;
            ZVStatus step = STATUS_OK;
            frame = 0;
            while (n < kStepLimit) {
                step = direction == 0 ? ZVAviIndexNextIFrame(cursor, &offset, &end, &frame)
                                      : ZVAviIndexPrevIFrame(cursor, &offset, &end, &frame);
                if (step != STATUS_OK) break;
                ++n;
            }
            r.cursorStatus(step, "Index step status");
            if (n == kStepLimit) r.fault("raw cursor walk does not end");
            r.report.cursorSteps += n;
        }
    }
    r.hostPositionKept("raw cursor moved the host position");
    ZVAviIndexClose(cursor);
}

}  // namespace

ExerciseReport exercise(const uint8_t* data, size_t size, const ExerciseOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    Run r;
    // Taken before the memory file is opened, so the blocks of the handle itself must be gone at
    // the end as well.
    const int64_t liveBefore = ZVTestLiveAllocations();
    if (ZVOpenMemoryFile(data, size, &r.file) != STATUS_OK) {
        r.fault("cannot open a memory file");
        return r.report;
    }
    // Somewhere the library does not put it, to see that it stays there.
    r.hostPosition = size / 3;
    ZVSeekFile(r.file, r.hostPosition, 0);
    // Read back instead of assumed, so that later checks compare with what the handle itself
    // reports.
    ZVGetCurrentPositionOfFile(r.file, &r.hostPosition);

    if (options.hideFileSize) ZVTestHideFileSize(r.file, 1);
    if (options.lieAboutFileSize) ZVTestLieAboutFileSize(r.file, 1, options.liedFileSize);
    uint32_t callsBefore[3];
    // The seek and position calls above already used the handle; subtracting this base leaves the
    // calls made from the open on.
    for (int k = 0; k < 3; ++k) callsBefore[k] = ZVTestFileCallCount(r.file, static_cast<ZVFileCall>(k));
    if (options.failFileCallNth != 0) {
        // Armed only now, after the set-up calls, so that the nth call is counted from the open.
        r.injected = options.failStatus;
        ZVTestFailFileCall(r.file, static_cast<ZVFileCall>(options.failFileCall), options.failFileCallNth,
                           options.failStatus);
    }
    ZVTestResetAllocationCount();
    if (options.failAllocation != 0) ZVTestFailAllocation(options.failAllocation, options.failSticky ? 1 : 0);
    // A failed open writes a null handle, or none when the demuxer itself
    // could not be allocated.
    ZVAviDemux* const untouched = reinterpret_cast<ZVAviDemux*>(&r);
    // Starts as the address of r, which can't be a demuxer, so a handle the open wrote can be told
    // from one it left alone. It is compared but never dereferenced.
    ZVAviDemux* h = untouched;
    ZVAviOpenFailure failure = {-1, -1};
    r.report.openStatus = ZVAviPushOpenExternalEx(r.file, nullptr, &h, &failure);
    r.report.opened = r.report.openStatus == STATUS_OK;
    r.report.openReason = failure.reason;
    r.status(r.report.openStatus, "Open status");
    // A failed open says why; a successful one gives no reason.
    if (r.report.opened ? failure.reason != ZVAVI_REASON_NONE
                        : failure.reason <= ZVAVI_REASON_NONE || failure.reason > ZVAVI_REASON_BAD_REPLY)
        r.fault("Open: reason and status disagree");
    // Success needs a new handle that is not null. Failure may leave either null or the starting
    // value.
    if (r.report.opened ? (h == nullptr || h == untouched) : (h != nullptr && h != untouched))
        r.fault("Open: status and handle disagree");
    r.hostPositionKept("Open moved the host position");
    if (r.report.opened && h != nullptr && h != untouched) {
        // Set before the first push can report progress and cleared before r goes out of scope.
        current = &r;
        queries(r, h);
        geometryAndPush(r, h, data, size, options);
        idx1Access(r, h);
        seeks(r, h, data, size, options);
        keyFrames(r, h);
        rawCursor(r, h);
        packets(r, h, size);
        // Comes after the other walks because it rebuilds the index they use; earlier, they would
        // no longer test the index as first opened.
        recovery(r, h, data, size, options);
        // Queries again after everything: nothing above may have broken them.
        queries(r, h);
        r.hostPositionKept("the demuxer moved the host position");
        current = nullptr;
        ZVAviPushClose(h);
    }
    r.report.allocations = ZVTestAllocationCount();
    for (int k = 0; k < 3; ++k)
        r.report.fileCalls[k] = ZVTestFileCallCount(r.file, static_cast<ZVFileCall>(k)) - callsBefore[k];
    // An nth of 0 disarms the failure, so the close below runs undisturbed. The allocation failure
    // is tied to no handle and would otherwise carry over into the next run.
    if (options.failFileCallNth != 0)
        ZVTestFailFileCall(r.file, static_cast<ZVFileCall>(options.failFileCall), 0, STATUS_OK);
    if (options.failAllocation != 0) ZVTestFailAllocation(0, 0);
    ZVCloseFile(r.file);
    // Only meaningful here, with both the demuxer and the host handle closed.
    if (options.checkAllocations && ZVTestLiveAllocations() != liveBefore) r.fault("blocks left allocated");
    // A case that takes this long is a hang, not a slow machine: every case
    // of the sweeps and the fuzzers takes well under a second.
    if (options.timeLimitMs != 0 &&
        std::chrono::steady_clock::now() - started > std::chrono::milliseconds(options.timeLimitMs))
        r.fault("took longer than the time limit");
    return r.report;
}

}  // namespace zvtest
