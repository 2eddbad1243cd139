// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The seek table: up to 4096 video key frames spread evenly over an "idx1"
// index, each with the audio bytes and frames of every audio stream before
// it. Built on the first seek, in two passes over the index (one read of it
// when its offsets rise); seek by time then only searches it.
#include "ZVaviCore.h"
#include "idx1_walk.h"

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

using zv::Idx1Entry;
using zv::walkIdx1;
using zv::walkIdx1Runs;
using zv::kIdx1EntryBytes;

const uint32_t kPercentPass1 = 50;
// Marks the video stream's number in firstPass's table of stream kinds;
// audio slots + 1 stay below it.
const uint32_t kVideoKind = 0x80;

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
        core.getStreamInfo(ZVAVI_STREAM_AUDIO, nullptr, &format);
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

// Slot + 1 of the first audio stream of each stream number, 0 for none.
void audioSlots(const ZVaviCore& core, uint32_t streams, uint8_t slotOf[256]) {
    ZVMemset(slotOf, 0, 256);
    for (uint32_t a = streams; a-- > 0;) {
        if (core.audioStreamIds[a] < 256) slotOf[core.audioStreamIds[a]] = static_cast<uint8_t>(a + 1);
    }
}

uint32_t audioStreams(const ZVaviCore& core) {
    return core.audioStreamCount < ZVaviCore::kMaxAudioStreams ? core.audioStreamCount
                                                               : ZVaviCore::kMaxAudioStreams;
}

void addChunk(AudioTotals& t, uint32_t size) {
    t.frames += t.vbr ? zv::vbrChunkFrames(size, t.blockAlign) : 1;
    t.bytes += size;
}

// Pass 1: the key frames, at most one per `spacing` video frames; it ends
// when the table is full.
//
// While the offsets of the video and audio entries rise strictly (as every
// muxer writes "idx1": in file order), a key frame's row is passed by the
// first audio chunk after it in the index, so pass 2 would give it the totals
// of the audio chunks before it in the index. The same walk keeps those, reads
// on past a full table for the rows still waiting, and notes the percentages
// pass 2 would offer: the index is then read once, and no further than the
// last row still waiting for a stream. rising() tells afterwards whether the
// offsets rose throughout; when not, pass 2 must run.
//
// The walk hands over runs of entries (walkIdx1Runs). A run works on a copy
// of the pass's state in a local Run: the rare stores into the table and the
// offered percentages could alias anything reached through `this`, and would
// force the state back to memory on every entry.
class FirstPass {
public:
    FirstPass(ZVaviCore& core, uint32_t payloadSize, AudioTotals* totals, bool* pass2Offers)
        : core(core), positions(core.seekChunkPos), frames(core.seekFrame),
          payloadSize(payloadSize), spacing(core.totalFrames >> 12), totals(totals),
          pass2Offers(pass2Offers) {
        const uint32_t streams = audioStreams(core);
        audioSlots(core, streams, kinds);
        if (core.videoStreamId < 256)
            kinds[core.videoStreamId] = static_cast<uint8_t>(kinds[core.videoStreamId] | kVideoKind);
        for (uint32_t a = 0; a < streams; ++a) vbrSlots |= totals[a].vbr ? 1u << a : 0u;
        everyStream = (1u << streams) - 1;
    }

    // One run: `count` entries at e, the first at relative position p, each
    // offset rebased by `rebase`. False ends the walk.
    bool operator()(uint32_t p, const uint8_t* e, uint32_t count, uint32_t rebase) {
        Run s = state;
        // The totals of the audio stream last met, held for the run: a
        // stream's chunks usually follow each other (one audio stream, or
        // interleaved runs of several), so the sums stay in registers.
        s.held = 0;
        s.bytes = totals[0].bytes;
        s.chunks = totals[0].frames;
        bool more = true;
        uint32_t i = 0;
        // While the offsets rise: rows and audio totals. The loop is split
        // on that state, which changes at most once, so that the common
        // entry tests nothing it cannot change.
        for (; s.up && i < count; ++i, e += kIdx1EntryBytes) {
            const Idx1Entry entry{e, rebase};
            const uint32_t k = kinds[entry.streamNumber()];
            if (k == 0) continue;
            const uint32_t offset = entry.offset();
            if (static_cast<int64_t>(offset) <= s.last) {
                // This entry is the first of the loop below.
                s.up = false;
                break;
            }
            s.last = offset;
            const uint32_t at = p + i * kIdx1EntryBytes;
            if ((k & kVideoKind) != 0) video(s, entry, at, offset);
            const uint32_t slot = k & ~kVideoKind;
            if (slot != 0) audio(s, slot - 1, entry, at);
            // Past a full table only rows still waiting for a stream's
            // totals keep the walk going.
            if (s.rows == ZVaviCore::kSeekTableRows && s.lag == 0) {
                more = false;
                break;
            }
        }
        // Once they do not, pass 2 takes the audio: only the rows are left,
        // and a full table ends the walk.
        for (; more && i < count; ++i, e += kIdx1EntryBytes) {
            const Idx1Entry entry{e, rebase};
            const uint32_t k = kinds[entry.streamNumber()];
            if (k == 0) continue;
            if ((k & kVideoKind) != 0) video(s, entry, p + i * kIdx1EntryBytes, entry.offset());
            more = s.rows < ZVaviCore::kSeekTableRows;
        }
        totals[s.held].bytes = s.bytes;
        totals[s.held].frames = s.chunks;
        state = s;
        return more;
    }

    uint32_t rows() const { return state.rows; }
    bool rising() const { return state.up; }

private:
    struct Run {
        uint32_t rows;
        uint32_t next;   // the first video frame that may take a row
        uint32_t frame;  // video frames so far
        uint32_t lag;    // bit a: stream a's totals lag behind a row
        bool up;         // the offsets rose so far
        int64_t last;    // the last offset used
        uint32_t held;   // the audio slot whose sums are in bytes and chunks
        uint32_t bytes;
        uint32_t chunks;
    };

    // A video entry: a row when it is a key frame far enough from the last
    // row, and a frame either way.
    void video(Run& s, const Idx1Entry& entry, uint32_t at, uint32_t offset) {
        if (s.rows >= ZVaviCore::kSeekTableRows) return;
        if (entry.keyFrame() && s.frame >= s.next) {
            core.progress(static_cast<uint32_t>(static_cast<uint64_t>(at) * kPercentPass1 / payloadSize));
            positions[s.rows] = offset;
            frames[s.rows] = s.frame;
            s.next = s.frame + spacing;
            ++s.rows;
            s.lag = everyStream;
        }
        // Every chunk of the video stream is a frame, palette changes included.
        ++s.frame;
    }

    // An audio entry of slot a: the rows waiting for the slot take its
    // totals before the chunk, which then adds to them.
    void audio(Run& s, uint32_t a, const Idx1Entry& entry, uint32_t at) {
        if (a != s.held) {
            totals[s.held].bytes = s.bytes;
            totals[s.held].frames = s.chunks;
            s.held = a;
            s.bytes = totals[a].bytes;
            s.chunks = totals[a].frames;
        }
        if ((s.lag >> a & 1u) != 0) {
            pass2Offers[pass2Percent(at, payloadSize) - kPercentPass1] = true;
            uint32_t& cursor = totals[a].cursor;
            do {
                core.seekAudioBytes[a][cursor] = s.bytes;
                core.seekAudioChunks[a][cursor] = s.chunks;
            } while (++cursor < s.rows);
            s.lag &= ~(1u << a);
        }
        const uint32_t size = entry.size();
        s.chunks += (vbrSlots >> a & 1u) != 0 ? zv::vbrChunkFrames(size, totals[a].blockAlign) : 1;
        s.bytes += size;
    }

    ZVaviCore& core;
    uint32_t* const positions;
    uint32_t* const frames;
    const uint32_t payloadSize;
    const uint32_t spacing;
    AudioTotals* const totals;
    bool* const pass2Offers;
    // What each stream number is to this pass: video, an audio slot + 1, or
    // (0) nothing, so that other streams' entries cost one load and a test.
    uint8_t kinds[256];
    uint32_t vbrSlots = 0;  // bit a: stream a is VBR
    uint32_t everyStream = 0;
    // Below every 32-bit offset: the first entry used rises.
    Run state = {0, 0, 0, 0, true, -1, 0, 0, 0};
};

// Pass 2: the audio totals before each row's key frame. Reads the whole
// index.
void collectAudioTotals(ZVaviCore& core, ZVfileStream* stream, uint32_t payloadSize,
                        uint32_t firstEntryPos, uint32_t moviBase, AudioTotals* totals) {
    uint8_t slotOf[256];
    audioSlots(core, audioStreams(core), slotOf);
    const uint32_t rows = core.seekCount;
    const uint32_t* const positions = core.seekChunkPos;
    walkIdx1(core, stream, payloadSize, firstEntryPos, moviBase,
             [&](uint32_t p, const Idx1Entry& entry) {
                 const uint32_t slot = slotOf[entry.streamNumber()];
                 if (slot == 0) return true;
                 AudioTotals& t = totals[slot - 1];
                 const uint32_t offset = entry.offset();
                 while (t.cursor < rows && positions[t.cursor] <= offset) {
                     core.seekAudioBytes[slot - 1][t.cursor] = t.bytes;
                     core.seekAudioChunks[slot - 1][t.cursor] = t.frames;
                     ++t.cursor;
                     core.progress(pass2Percent(p, payloadSize));
                 }
                 addChunk(t, entry.size());
                 return true;
             });
}

}  // namespace

ZVStatus ZVaviCore::constructSeekIndex(uint32_t payloadSize, uint32_t firstEntryPos,
                                       uint32_t moviBase, ZVfileStream* stream) {
    const int32_t remembered = selectedAudioStream();
    progress(0);
    if (!allocateColumns(*this)) return STATUS_ERROR;
    seekCount = 0;

    // Only queries: taken before pass 1, which may do pass 2's work too.
    AudioTotals totals[kMaxAudioStreams];
    ZVMemset(totals, 0, sizeof(totals));
    surveyVbr(*this, totals, remembered);

    bool offers[100 - kPercentPass1];
    ZVMemset(offers, 0, sizeof(offers));
    FirstPass first(*this, payloadSize, totals, offers);
    walkIdx1Runs(*this, stream, payloadSize, firstEntryPos, moviBase, first);
    seekCount = first.rows();
    if (first.rising()) {
        // Pass 2 would offer these rising values, each passing the gate or
        // not the same way.
        for (uint32_t v = 0; v < 100 - kPercentPass1; ++v) {
            if (offers[v]) progress(kPercentPass1 + v);
        }
    } else {
        for (uint32_t a = 0; a < kMaxAudioStreams; ++a) {
            totals[a].bytes = 0;
            totals[a].frames = 0;
            totals[a].cursor = 0;
        }
        collectAudioTotals(*this, stream, payloadSize, firstEntryPos, moviBase, totals);
    }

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
