// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Seek by time: the file position of the video key frame at or before a
// time, with the video frame number, audio time and audio frames before it.
// "idx1" files are served from the seek table, built on the first seek;
// OpenDML files by walking their super and standard indexes on every seek.
#include <stdint.h>

#include "ZVaviCore.h"
#include "container/audio_clock.h"
#include "container/audio_selection.h"
#include "demux/movi_demux.h"
#include "format/avi.h"
#include "odml_walk.h"
#include "seek_rows.h"
#include "container/net_settings.h"

namespace {

// floor(big × small / divisor), divisor not 0, saturating at 2^64 - 1.
// Exact without a 128-bit product: with big = q × divisor + r, the remainder
// term r × small stays below 2^64.
uint64_t mulDiv(uint64_t big, uint32_t small, uint32_t divisor) {
    const uint64_t q = big / divisor;
    const uint64_t tail = big % divisor * small / divisor;
    if (q != 0 && small > (UINT64_MAX - tail) / q) return UINT64_MAX;
    return q * small + tail;
}

uint64_t addSat(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

bool selectedAudioSlot(ZVaviCore& core, uint32_t* slot) {
    const int32_t sel = zv::selectedAudioSlot(core);
    if (sel < 0) return false;
    *slot = static_cast<uint32_t>(sel);
    return true;
}

// Microseconds of the selected audio stream before a seek point. A CBR
// stream's bytes give it through the byte rate. A VBR stream's chunks vary
// around nAvgBytesPerSec (ffmpeg's AAC strays from it by seconds, and writes
// VBR MP3 with 0), so its frames give it, dwScale / dwRate seconds each.
// A stream without the rate its rule needs reports 0.
uint64_t audioTimeUs(ZVaviCore& core, uint32_t slot, uint64_t bytes, uint64_t frames) {
    const bool vbr = core.isAudioVBR() != 0;
    tagStreamHeader header;
    header.dwScale = 0;
    header.dwRate = 0;
    if (vbr && core.getStreamInfo(ZVAVI_STREAM_AUDIO, &header, nullptr) != STATUS_OK) return 0;
    const uint32_t byteRate = core.audioAvgBytesPerSec[slot];
    if (vbr ? header.dwRate == 0 : byteRate == 0) return 0;
    return zv::audioTimeUs(vbr, bytes, frames, header.dwScale, header.dwRate, byteRate);
}

// A temporary standard-index reader, released on every path.
class TempReader {
public:
    TempReader() : reader(new ZVaviINDX()) {}
    ~TempReader() {
        if (reader != nullptr) reader->Release();
    }
    TempReader(const TempReader&) = delete;
    TempReader& operator=(const TempReader&) = delete;
    ZVaviINDX* get() const { return reader; }
    ZVaviINDX* operator->() const { return reader; }
    bool valid() const { return reader != nullptr; }

private:
    ZVaviINDX* reader;
};

ZVStatus searchSeekTable(ZVaviCore& core, uint64_t timeUs, uint64_t* position, uint64_t* audioTime,
                         uint64_t* audioFrames, uint64_t* videoFrame);

ZVStatus seekIdx1(ZVaviCore& core, uint64_t timeUs, uint64_t* position, uint64_t* audioTime,
                  uint64_t* audioFrames, uint64_t* videoFrame) {
    if (core.idx1Offset == 0) return STATUS_ERROR;
    if (core.seekTableBuilt != 1) {
        if (core.constructSeekIndex(core.idx1Size, core.idx1Offset, core.moviOffset,
                                    core.parseStream) != STATUS_OK) {
            core.idx1Offset = 0;
            return STATUS_ERROR;
        }
        core.seekTableBuilt = 1;
    }
    return searchSeekTable(core, timeUs, position, audioTime, audioFrames, videoFrame);
}

// The row of the last key frame at or before the time, from the table of the
// file's "idx1" or of the recovered index.
ZVStatus searchSeekTable(ZVaviCore& core, uint64_t timeUs, uint64_t* position, uint64_t* audioTime,
                         uint64_t* audioFrames, uint64_t* videoFrame) {
    if (core.seekCount == 0 || core.seekChunkPos == nullptr || core.seekFrame == nullptr)
        return STATUS_ERROR;
    // Without a frame duration in the main header no time maps to a frame.
    const uint32_t usPerFrame = core.aviHeader.microSecPerFrame;
    if (usPerFrame == 0) return STATUS_ERROR;
    // The table's frames are 32-bit: a later frame number than that is
    // after every row, not a wrapped small one.
    const uint64_t frame64 = timeUs / usPerFrame;
    const uint32_t target = frame64 > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frame64);

    uint32_t lo = 0;
    uint32_t hi = core.seekCount;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (core.seekFrame[mid] > target)
            hi = mid;
        else
            lo = mid;
    }
    *position = core.seekChunkPos[lo];
    *videoFrame = core.seekFrame[lo];
    *audioTime = 0;
    *audioFrames = 0;
    uint32_t slot = 0;
    if (selectedAudioSlot(core, &slot) && core.seekAudioBytes[slot] != nullptr &&
        core.seekAudioChunks[slot] != nullptr) {
        *audioFrames = core.seekAudioChunks[slot][lo];
        *audioTime = audioTimeUs(core, slot, core.seekAudioBytes[slot][lo], *audioFrames);
    }
    zv::restartChunkSearch(core);
    return STATUS_OK;
}

uint32_t readerCount(const ZVaviCore& core) {
    return core.odmlIndexCount < ZVaviCore::kMaxOdmlIndexes ? core.odmlIndexCount
                                                            : ZVaviCore::kMaxOdmlIndexes;
}

// The number of the first kept reader at or after `from` whose data type is
// `type`, or readerCount when there is none.
ZVStatus findReader(ZVaviCore& core, uint32_t type, uint32_t from, uint32_t* found) {
    const uint32_t count = readerCount(core);
    for (uint32_t i = from; i < count; ++i) {
        ZVaviINDX* r = core.odmlIndex[i];
        if (r == nullptr) continue;
        uint32_t t = 0;
        if (r->IndexedDataType(&t) != STATUS_OK) return STATUS_ERROR;
        if (t == type) {
            *found = i;
            return STATUS_OK;
        }
    }
    *found = count;
    return STATUS_OK;
}

// Stream number named by the dwChunkId of an index chunk ("01wb" -> 1).
bool indexedStream(ZVaviCore& core, ZVaviINDX* reader, uint32_t* number) {
    uint16_t digits = 0;
    // dwChunkId lies 16 bytes into the chunk.
    core.parseStream->Seek(reader->chunkPos + 16);
    if (core.parseStream->ReadUInt16LE(&digits) != 2) return false;
    *number = zv::streamNumberOfDigits(digits);
    return true;
}

// The audio super index of the selected stream. Each audio stream of an
// OpenDML file has its own; the first audio one stands in when none names
// the selected stream. Null when the file indexes no audio at all: the video
// index is not a count of audio.
ZVStatus audioSuperIndex(ZVaviCore& core, uint32_t slot, ZVaviINDX** out) {
    *out = nullptr;
    const uint32_t count = readerCount(core);
    for (uint32_t i = 0;; ++i) {
        if (findReader(core, ZVaviINDX::kDataAudio, i, &i) != STATUS_OK) return STATUS_ERROR;
        if (i == count) break;
        ZVaviINDX* r = core.odmlIndex[i];
        if (*out == nullptr) *out = r;
        uint32_t number = 0;
        if (core.parseStream != nullptr && indexedStream(core, r, &number) &&
            number == core.audioStreamIds[slot]) {
            *out = r;
            break;
        }
    }
    return STATUS_OK;
}

// Length of a super-index entry in microseconds, truncated to whole
// milliseconds.
uint64_t entryLengthUs(uint32_t ticks, uint32_t rate, uint32_t scale) {
    const uint64_t ms = mulDiv(static_cast<uint64_t>(scale) * 1000u, ticks, rate);
    return ms > UINT64_MAX / 1000u ? UINT64_MAX : ms * 1000u;
}

struct KeyFrame {
    bool found;
    uint64_t pos;
    uint32_t size;
    uint32_t number;
};

// The last key frame starting at or before r, else the first one after it.
// A key frame of size 0 carries no picture, so the search goes on past r
// for one that does. A search that reaches the end of the index (r in the
// last entry's span, or only empty key frames after r) keeps the latest key
// frame it read.
KeyFrame searchStandardIndex(ZVaviCore& core, ZVaviINDX* ix, uint32_t m, uint64_t r, uint64_t entryUs) {
    KeyFrame key = {false, 0, 0, 0};
    zv::StandardEntries entries(core, ix, core.parseStream);
    if (zv::repeatsFirstRecord(*ix) && m > 1) {
        // Every entry is the first one: the search would stop past the
        // first j with j x entryUs > r, on the copy before it.
        uint8_t keyFrame = 0;
        if (!entries.get(0, &key.pos, &key.size, &keyFrame) || keyFrame == 0)
            return KeyFrame{false, 0, 0, 0};
        const uint64_t last = m - 1;
        const uint64_t j = key.size != 0 && entryUs != 0 && r / entryUs < last ? r / entryUs : last;
        key.found = true;
        key.number = static_cast<uint32_t>(j);
        return key;
    }
    for (uint32_t j = 0; j < m; ++j) {
        if (key.found && key.size != 0 && static_cast<uint64_t>(j) * entryUs > r) break;
        uint64_t offset = 0;
        uint32_t size = 0;
        uint8_t keyFrame = 0;
        // An entry that cannot be read ends the index.
        if (!entries.get(j, &offset, &size, &keyFrame)) break;
        if (keyFrame != 0) key = {true, offset, size, j};
    }
    return key;
}

// Frames indexed by super-index entries 0 to count - 1. An entry whose
// standard index cannot be read counts its duration: a video stream's tick
// is one frame.
uint64_t framesBefore(ZVaviCore& core, ZVaviINDX* super, uint32_t count, ZVaviINDX* ix) {
    uint64_t frames = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint64_t pos = 0, offset2 = 0;
        uint32_t size = 0, duration = 0;
        uint8_t keyFrame = 0;
        if (super->GetEntry(k, &pos, &offset2, &size, &keyFrame, &duration) != STATUS_OK) continue;
        uint32_t m = duration;
        if (ix->Init(core.parseStream, pos, 0) == STATUS_OK) ix->TotalEntries(&m);
        frames += m;
    }
    return frames;
}

ZVStatus countAudioFrames(ZVaviCore& core, const zv::OdmlLimits& limits, uint64_t position,
                          uint64_t* audioFramesOut, uint64_t* audioTimeOut);

ZVStatus seekOpenDml(ZVaviCore& core, uint64_t timeUs, uint64_t* position, uint64_t* audioTime,
                     uint64_t* audioFrames, uint64_t* videoFrame) {
    ZVaviINDX* super = zv::videoSuperIndex(core);
    if (super == nullptr) return STATUS_ERROR;
    const zv::OdmlLimits limits = zv::OdmlLimits::of(core);
    uint32_t n = 0;
    super->TotalEntries(&n);
    n = limits.superEntries(n);
    uint32_t rate = 0, scale = 0;
    if (core.getVideoTiming(&rate, &scale) != STATUS_OK || rate == 0 || scale == 0)
        return STATUS_ERROR;

    uint64_t start = 0;  // of entry i
    uint64_t lengthUs = 0;
    uint64_t ixPos = 0;
    uint32_t i = 0;
    for (; i < n; ++i) {
        uint64_t offset2 = 0;
        uint32_t size = 0, ticks = 0;
        uint8_t keyFrame = 0;
        if (super->GetEntry(i, &ixPos, &offset2, &size, &keyFrame, &ticks) != STATUS_OK)
            return STATUS_ERROR;
        lengthUs = entryLengthUs(ticks, rate, scale);
        const uint64_t end = addSat(start, lengthUs);
        if (timeUs < end) break;
        start = end;
    }
    // At or beyond the indexed duration.
    if (i == n) return STATUS_ERROR;
    const uint64_t r = timeUs - start;

    TempReader ix;
    if (!ix.valid()) return STATUS_ERROR;
    if (ix->Init(core.parseStream, ixPos, 0) != STATUS_OK) return STATUS_ERROR;
    uint32_t m = 0;
    ix->TotalEntries(&m);
    if (m == 0) return STATUS_ERROR;
    if (!limits.standardCountInFile(m)) return STATUS_ERROR;
    // Frames are taken as evenly spaced within one standard index.
    const KeyFrame key = searchStandardIndex(core, ix.get(), m, r, lengthUs / m);
    if (!key.found) return STATUS_ERROR;

    const uint64_t frame = framesBefore(core, super, i, ix.get()) + key.number;
    *position = key.pos;
    *videoFrame = frame;
    *audioTime = 0;
    *audioFrames = 0;
    countAudioFrames(core, limits, key.pos, audioFrames, audioTime);
    zv::restartChunkSearch(core);
    return STATUS_OK;
}

}  // namespace

ZVStatus ZVaviCore::seekMovi(uint64_t timeUs, uint64_t* position, uint64_t* audioTimeUs,
                             uint64_t* audioFrames, uint64_t* videoFrame) {
    // A recovered index serves every seek, whatever index the file has; its
    // table is in memory.
    if (recovery != nullptr)
        return searchSeekTable(*this, timeUs, position, audioTimeUs, audioFrames, videoFrame);
    NetCall call(this);
    const uint8_t tableBefore = seekTableBuilt;
    // Into locals: a failed or interrupted call hands out nothing (nothing
    // found from a cut read).
    uint64_t pos = 0, aTime = 0, aFrames = 0, vFrame = 0;
    const ZVStatus st = useIdx1 != 0 ? seekIdx1(*this, timeUs, &pos, &aTime, &aFrames, &vFrame)
                                     : seekOpenDml(*this, timeUs, &pos, &aTime, &aFrames, &vFrame);
    if (!call.interrupted()) {
        if (st == STATUS_OK) {
            *position = pos;
            *audioTimeUs = aTime;
            *audioFrames = aFrames;
            *videoFrame = vFrame;
        }
        return st;
    }
    {
        // A table built from a cut read: the next seek builds it again.
        if (tableBefore == 0) {
            seekTableBuilt = 0;
            seekCount = 0;
            if (seekRows != nullptr) seekRows->release();
        }
        return STATUS_ERROR;
    }
    return st;
}

namespace {

// Counts the selected stream's audio chunks before the position. With a VBR
// stream every chunk counts the frames its whole blocks hold, as in the
// "idx1" seek table, so both kinds of file report the same frames.
ZVStatus countAudioFrames(ZVaviCore& core, const zv::OdmlLimits& limits, uint64_t position,
                          uint64_t* audioFramesOut, uint64_t* audioTimeOut) {
    uint32_t slot = 0;
    if (!selectedAudioSlot(core, &slot)) return STATUS_OK;
    ZVaviINDX* super = nullptr;
    if (audioSuperIndex(core, slot, &super) != STATUS_OK) return STATUS_ERROR;
    if (super == nullptr) return STATUS_OK;
    TempReader ix;
    if (!ix.valid()) return STATUS_ERROR;

    bool vbr = core.isAudioVBR() != 0;
    ZVAviAudioFormat format;
    ZVMemset(&format, 0, sizeof(format));
    if (vbr) vbr = core.getStreamInfo(ZVAVI_STREAM_AUDIO, nullptr, &format) == STATUS_OK;

    uint64_t bytes = 0;
    uint64_t frames = 0;
    uint32_t n = 0;
    super->TotalEntries(&n);
    n = limits.superEntries(n);
    bool reached = false;
    // Super index entries that name one standard index again and again, or
    // copies of one record, would otherwise take minutes.
    uint64_t budget = limits.entryBudget;
    for (uint32_t i = 0; i < n && !reached; ++i) {
        uint64_t pos = 0, offset2 = 0;
        uint32_t size = 0, duration = 0;
        uint8_t keyFrame = 0;
        if (super->GetEntry(i, &pos, &offset2, &size, &keyFrame, &duration) != STATUS_OK)
            return STATUS_ERROR;
        // The audio before the position cannot be known past an index that
        // cannot be read.
        if (ix->Init(core.parseStream, pos, 0) != STATUS_OK) return STATUS_ERROR;
        uint32_t m = 0;
        ix->TotalEntries(&m);
        zv::StandardEntries entries(core, ix.get(), core.parseStream);
        if (zv::repeatsFirstRecord(*ix.get()) && m > 1) {
            // Copies of the first entry: all before the position or none.
            if (budget-- == 0) return STATUS_ERROR;
            if (!entries.get(0, &pos, &size, &keyFrame)) return STATUS_ERROR;
            reached = pos >= position;
            if (!reached) {
                bytes += static_cast<uint64_t>(size) * m;
                const uint32_t each = vbr ? zv::vbrChunkFrames(size, format.nBlockAlign) : 1;
                frames += static_cast<uint64_t>(each) * m;
            }
            continue;
        }
        for (uint32_t j = 0; j < m; ++j) {
            if (budget-- == 0) return STATUS_ERROR;
            if (!entries.get(j, &pos, &size, &keyFrame)) return STATUS_ERROR;
            if (pos >= position) {
                reached = true;
                break;
            }
            bytes += size;
            frames += vbr ? zv::vbrChunkFrames(size, format.nBlockAlign) : 1;
        }
    }
    *audioFramesOut = frames;
    *audioTimeOut = audioTimeUs(core, slot, bytes, frames);
    return STATUS_OK;
}

}  // namespace

ZVStatus ZVaviCore::indxCountAudioFrames(uint64_t position, uint64_t* audioFramesOut,
                                         uint64_t* audioTimeOut) {
    return countAudioFrames(*this, zv::OdmlLimits::of(*this), position, audioFramesOut, audioTimeOut);
}
