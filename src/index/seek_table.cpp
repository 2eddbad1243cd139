// The seek table: up to 4096 video key frames spread evenly over an "idx1"
// index, each with the audio bytes and frames of every audio stream before
// it. Built in two passes on the first seek; seek by time then only searches
// it.
#include "ZVaviCore.h"

namespace zv {

// Audio frames in one chunk of a VBR stream whose nBlockAlign is the frame
// size: a chunk of n whole blocks holds n frames, an empty one none, any
// other chunk one. A block size of 0 (a broken header) cannot divide, so a
// non-empty chunk then counts as one frame.
uint32_t vbrChunkFrames(uint32_t chunkSize, uint16_t blockAlign) {
    if (chunkSize == 0) return 0;
    if (blockAlign == 0) return 1;
    const uint32_t blocks = chunkSize / blockAlign;
    return blocks * blockAlign == chunkSize ? blocks : 1;
}

}  // namespace zv

namespace {

const uint32_t kEntryBytes = 16;
const uint32_t kKeyFrameFlag = 0x10;
const uint32_t kPercentPass1 = 50;

struct Idx1Row {
    uint32_t offset;  // absolute position of the chunk header
    uint32_t flags;
    uint32_t size;
    uint16_t streamNumber;
};

// Reads the "idx1" entries of one pass in file order. getIndexEntry costs a
// seek and five typed reads per entry; over an index of millions of entries
// that call overhead, not the I/O, is what a first seek would wait for. So
// whole blocks of entries are read with one Read and decoded here the way
// getIndexEntry decodes them. getIndexEntry itself still reads every entry
// that settles whether offsets are relative (the first one), every entry
// outside the proven bounds, and every entry of a block that could not be read
// whole, so a pass ends on exactly the entry it would end on otherwise.
class Idx1Pass {
public:
    Idx1Pass(ZVaviCore& core, ZVfileStream* stream, uint32_t payloadSize, uint32_t firstEntryPos,
             uint32_t moviBase)
        : core(core), stream(stream), payloadSize(payloadSize), firstEntryPos(firstEntryPos),
          moviBase(moviBase), next(0), blockCount(0), blockIndex(0), slowUntil(0) {}

    // Relative position of the entry that the next call of read() returns.
    uint32_t position() const { return next; }
    bool more() const { return next < payloadSize; }

    // The entry at position(); false when it cannot be read, which ends the pass.
    bool read(Idx1Row* row) {
        if (blockIndex == blockCount && !fillBlock()) return readOne(row);
        const uint8_t* e = block + blockIndex * kEntryBytes;
        ++blockIndex;
        row->streamNumber = static_cast<uint16_t>((e[0] & 0x0F) * 10 + (e[1] & 0x0F));
        row->flags = le32(e + 4);
        row->offset = le32(e + 8);
        // Offsets count from the "movi" type code, 4 bytes before the base.
        if (core.idx1Relative == 1) row->offset = moviBase + row->offset - 4;
        row->size = le32(e + 12);
        next += kEntryBytes;
        return true;
    }

private:
    static const uint32_t kBlockEntries = 64;

    static uint32_t le32(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }

    bool readOne(Idx1Row* row) {
        uint32_t chunkType = 0;
        const uint32_t pos = firstEntryPos + next;
        if (core.getIndexEntry(stream, pos, &row->offset, &row->flags, &row->size, moviBase,
                               &row->streamNumber, &chunkType) != STATUS_OK)
            return false;
        next += kEntryBytes;
        return true;
    }

    // Reads the entries from position() on that are certainly inside the
    // payload; false when the next entry has to go through getIndexEntry.
    bool fillBlock() {
        blockIndex = 0;
        blockCount = 0;
        if (stream == nullptr || core.idx1BaseKnown == 0 || next < slowUntil) return false;
        // getIndexEntry's bound, in its own 32-bit sums.
        const uint32_t pos = firstEntryPos + next;
        const uint32_t end = core.idx1Offset + core.idx1Size;
        if (pos > end || end - pos < kEntryBytes) return false;
        uint32_t count = (end - pos) / kEntryBytes;
        // Entries starting before the payload size belong to the pass.
        const uint32_t left = payloadSize - next;
        const uint32_t inPass = left / kEntryBytes + (left % kEntryBytes != 0 ? 1 : 0);
        if (count > inPass) count = inPass;
        if (count > kBlockEntries) count = kBlockEntries;
        stream->Seek(pos);
        if (stream->Read(count * kEntryBytes, block) != STATUS_OK) {
            // Short at the end of the file: take these entries one by one.
            slowUntil = next + count * kEntryBytes;
            return false;
        }
        blockCount = count;
        return true;
    }

    ZVaviCore& core;
    ZVfileStream* stream;
    const uint32_t payloadSize;
    const uint32_t firstEntryPos;
    const uint32_t moviBase;
    uint32_t next;
    uint32_t blockCount;
    uint32_t blockIndex;
    uint32_t slowUntil;
    uint8_t block[kBlockEntries * kEntryBytes];
};

// One zero-filled column of 4096 rows, kept across builds.
bool column(uint32_t** slot) {
    if (*slot == nullptr) {
        *slot = static_cast<uint32_t*>(ZVCalloc(ZVaviCore::kSeekTableRows, sizeof(uint32_t)));
        return *slot != nullptr;
    }
    ZVMemset(*slot, 0, ZVaviCore::kSeekTableRows * sizeof(uint32_t));
    return true;
}

bool allocateColumns(ZVaviCore& core) {
    if (!column(&core.seekChunkPos) || !column(&core.seekFrame)) return false;
    for (uint32_t a = 0; a < core.audioStreamCount && a < ZVaviCore::kMaxAudioStreams; ++a) {
        if (!column(&core.seekAudioBytes[a]) || !column(&core.seekAudioChunks[a])) return false;
    }
    return true;
}

// Pass 1: the key frames, at most one per `spacing` video frames.
void collectKeyFrames(ZVaviCore& core, Idx1Pass& pass, uint32_t payloadSize) {
    const uint32_t spacing = core.totalFrames >> 12;
    uint32_t nextAllowed = 0;
    uint32_t videoFrame = 0;
    Idx1Row row;
    while (pass.more() && core.seekCount < ZVaviCore::kSeekTableRows) {
        const uint32_t p = pass.position();
        if (!pass.read(&row)) return;
        if (row.streamNumber != core.videoStreamId) continue;
        if ((row.flags & kKeyFrameFlag) != 0 && videoFrame >= nextAllowed) {
            core.progress(static_cast<uint32_t>(static_cast<uint64_t>(p) * kPercentPass1 / payloadSize));
            core.seekChunkPos[core.seekCount] = row.offset;
            core.seekFrame[core.seekCount] = videoFrame;
            nextAllowed = videoFrame + spacing;
            ++core.seekCount;
        }
        // Every chunk of the video stream is a frame, palette changes included.
        ++videoFrame;
    }
}

struct AudioTotals {
    uint32_t bytes;
    uint32_t frames;
    uint32_t cursor;  // next row to receive the totals
    bool vbr;
    uint16_t blockAlign;
};

// Which audio streams are VBR, asked with each stream selected in turn.
void surveyVbr(ZVaviCore& core, AudioTotals* totals, int32_t remembered) {
    const bool several = core.audioStreamCount > 1;
    for (uint32_t a = 0; a < core.audioStreamCount && a < ZVaviCore::kMaxAudioStreams; ++a) {
        if (several) core.selectAudioStream(static_cast<int32_t>(a));
        if (core.isAudioVBR() == 0) continue;
        totals[a].vbr = true;
        ZVAviAudioFormat format;
        ZVMemset(&format, 0, sizeof(format));
        core.getStreamInfo(2, nullptr, &format);
        totals[a].blockAlign = format.nBlockAlign;
    }
    if (several) core.selectAudioStream(remembered);
}

uint32_t pass2Percent(uint32_t p, uint32_t payloadSize) {
    if (p == 0) return kPercentPass1;
    // p < payloadSize, so the quotient stays below 50.
    return kPercentPass1 +
           static_cast<uint32_t>((static_cast<uint64_t>(p) * kPercentPass1 - 1) / payloadSize);
}

// Pass 2: the audio totals before each row's key frame.
void collectAudioTotals(ZVaviCore& core, Idx1Pass& pass, uint32_t payloadSize, AudioTotals* totals) {
    const uint32_t streams = core.audioStreamCount < ZVaviCore::kMaxAudioStreams
                                 ? core.audioStreamCount
                                 : ZVaviCore::kMaxAudioStreams;
    Idx1Row row;
    while (pass.more()) {
        const uint32_t p = pass.position();
        if (!pass.read(&row)) return;
        uint32_t a = 0;
        while (a < streams && core.audioStreamIds[a] != row.streamNumber) ++a;
        if (a == streams) continue;
        AudioTotals& t = totals[a];
        while (t.cursor < core.seekCount && core.seekChunkPos[t.cursor] <= row.offset) {
            core.seekAudioBytes[a][t.cursor] = t.bytes;
            core.seekAudioChunks[a][t.cursor] = t.frames;
            ++t.cursor;
            core.progress(pass2Percent(p, payloadSize));
        }
        t.frames += t.vbr ? zv::vbrChunkFrames(row.size, t.blockAlign) : 1;
        t.bytes += row.size;
    }
}

}  // namespace

ZVStatus ZVaviCore::constructSeekIndex(uint32_t payloadSize, uint32_t firstEntryPos,
                                       uint32_t moviBase, ZVfileStream* stream) {
    const int32_t remembered = selectedAudioStream();
    progress(0);
    if (!allocateColumns(*this)) return STATUS_ERROR;
    seekCount = 0;

    Idx1Pass pass1(*this, stream, payloadSize, firstEntryPos, moviBase);
    collectKeyFrames(*this, pass1, payloadSize);

    AudioTotals totals[kMaxAudioStreams];
    ZVMemset(totals, 0, sizeof(totals));
    surveyVbr(*this, totals, remembered);

    Idx1Pass pass2(*this, stream, payloadSize, firstEntryPos, moviBase);
    collectAudioTotals(*this, pass2, payloadSize, totals);

    for (uint32_t a = 0; a < audioStreamCount && a < kMaxAudioStreams; ++a) {
        // Key frames after the stream's last chunk have all of its chunks
        // before them.
        for (uint32_t r = totals[a].cursor; r < seekCount; ++r) {
            seekAudioBytes[a][r] = totals[a].bytes;
            seekAudioChunks[a][r] = totals[a].frames;
        }
    }
    // Audio ahead of the first kept key frame (muxers often write a few audio
    // chunks first) would be lost by resuming at that key frame: resume at
    // the start of the file instead, with that stream's totals at 0.
    for (uint32_t a = 0; a < audioStreamCount && a < kMaxAudioStreams; ++a) {
        if (seekAudioBytes[a][0] == 0) continue;
        seekAudioBytes[a][0] = 0;
        seekAudioChunks[a][0] = 0;
        seekChunkPos[0] = 0;
        seekFrame[0] = 0;
    }
    progress(100);
    return STATUS_OK;
}

uint8_t ZVaviCore::indexBuilt() { return seekTableBuilt; }

void ZVaviCore::progress(uint32_t percent) {
    if (lastProgress + 10 > percent) return;
    lastProgress = percent;
    if (progressCallback != nullptr) progressCallback(percent);
}
