// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The seek table: up to 4096 video key frames spread evenly over an "idx1"
// index, each with the audio bytes and frames of every audio stream before
// it. Built on the first seek, in two passes over the index (one read of it
// when its offsets rise); seek by time then only searches it.
#include "ZVaviCore.h"
#include "codec/keyframe_judge.h"
#include "container/platform_ext.h"
#include "idx1_facts.h"
#include "idx1_walk.h"
#include "seek_rows.h"
#include "seek_table_build.h"

namespace zv {

namespace {

// One zero-filled column of 4096 rows, kept across builds.
bool column(uint32_t** slot) {
    if (*slot == nullptr) {
        *slot = static_cast<uint32_t*>(ZVCalloc(ZVaviCore::kSeekTableRows, sizeof(uint32_t)));
        return *slot != nullptr;
    }
    ZVMemset(*slot, 0, ZVaviCore::kSeekTableRows * sizeof(uint32_t));
    return true;
}

}  // namespace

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


bool allocateSeekColumns(ZVaviCore& core) {
    if (!column(&core.seekChunkPos) || !column(&core.seekFrame)) return false;
    for (uint32_t a = 0; a < core.audioStreamCount && a < ZVaviCore::kMaxAudioStreams; ++a) {
        if (!column(&core.seekAudioBytes[a]) || !column(&core.seekAudioChunks[a])) return false;
    }
    return true;
}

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

void finishSeekRows(ZVaviCore& core, const AudioTotals* totals) {
    const uint32_t streams = audioStreams(core);
    for (uint32_t a = 0; a < streams; ++a) {
        // Key frames after the stream's last chunk have all of its chunks
        // before them.
        for (uint32_t r = totals[a].cursor; r < core.seekCount; ++r) {
            core.seekAudioBytes[a][r] = totals[a].bytes;
            core.seekAudioChunks[a][r] = totals[a].frames;
        }
    }
    // Audio ahead of the first kept key frame (muxers often write a few audio
    // chunks first) would be lost by resuming at that key frame: resume at
    // the start of the file instead, with that stream's totals at 0.
    for (uint32_t a = 0; a < streams; ++a) {
        if (core.seekAudioBytes[a][0] == 0) continue;
        core.seekAudioBytes[a][0] = 0;
        core.seekAudioChunks[a][0] = 0;
        core.seekChunkPos[0] = 0;
        core.seekFrame[0] = 0;
    }
}

}  // namespace zv

namespace {

using zv::AudioTotals;
using zv::FirstPass;
using zv::Idx1Entry;
using zv::walkIdx1;
using zv::walkIdx1Runs;
using zv::audioSlots;
using zv::audioStreams;
using zv::kPercentPass1;
using zv::pass2Percent;

void addChunk(AudioTotals& t, uint32_t size) {
    t.frames += t.vbr ? zv::vbrChunkFrames(size, t.blockAlign) : 1;
    t.bytes += size;
}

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
    if (!zv::allocateSeekColumns(*this)) return STATUS_ERROR;
    seekCount = 0;

    // Only queries: taken before pass 1, which may do pass 2's work too.
    AudioTotals totals[kMaxAudioStreams];
    ZVMemset(totals, 0, sizeof(totals));
    surveyVbr(*this, totals, remembered);

    bool offers[100 - kPercentPass1];
    ZVMemset(offers, 0, sizeof(offers));
    // An index that marks no key frame takes them from the chunk data.
    zv::KeyFrameJudge judge(*this);
    // The packet reader's rows come from the same walk when a reader asked
    // for them (and the table is the file's, not a recovered one).
    ZVSeekRows* rows = seekRows != nullptr && recovery == nullptr &&
                               seekRows->start(*this, ZVSeekRows::Kind::kIdx1, 1 + zv::audioStreams(*this))
                           ? seekRows
                           : nullptr;
    FirstPass first(*this, payloadSize, totals, offers, FirstPass::Source::kIdx1,
                    zv::idx1WithoutKeyFlags(*this) ? &judge : nullptr, rows);
    // The walk reads the whole "idx1": over http in requests sized by it.
    zv::planRun(stream, firstEntryPos, static_cast<uint64_t>(firstEntryPos) + payloadSize);
    walkIdx1Runs(*this, stream, payloadSize, firstEntryPos, moviBase, first);
    if (rows != nullptr) rows->finish();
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

    zv::planRun(stream, 0, 0);
    zv::finishSeekRows(*this, totals);
    progress(100);
    return STATUS_OK;
}

namespace zv {

namespace {

// The reader's rows alone, in a walk of their own: for a table built before
// a reader asked for them. The same rule as the first pass's.
void fillIdx1Rows(ZVaviCore& core, ZVSeekRows& rows) {
    KeyFrameJudge judge(core);
    const bool byData = idx1WithoutKeyFlags(core);
    walkIdx1(core, core.parseStream, core.idx1Size, core.idx1Offset, core.moviOffset,
             [&](uint32_t p, const Idx1Entry& e) {
                 const uint32_t slot = rows.slotOf(e.streamNumber());
                 if (slot == kSeekSlots) return true;
                 const uint16_t type = e.chunkType();
                 const bool key = slot == 0 && (byData ? keyFrameByData(core, judge, e) : e.keyFrame());
                 rows.chunk(slot, p / kIdx1EntryBytes, 0, e.size(), type, slot != 0 || (key && type != kTypePc));
                 return true;
             });
}

}  // namespace

bool buildIdx1Rows(ZVaviCore& core) {
    ZVSeekRows* rows = seekRowsOf(core);
    if (rows == nullptr || core.recovery != nullptr || core.idx1Offset == 0) return false;
    if (rows->built()) return rows->kind() == ZVSeekRows::Kind::kIdx1;
    if (core.seekTableBuilt != 1) {
        // One pass for both: the table is built as a push seek would build it.
        if (core.constructSeekIndex(core.idx1Size, core.idx1Offset, core.moviOffset, core.parseStream) != STATUS_OK)
            return false;
        core.seekTableBuilt = 1;
        return rows->built();
    }
    if (!rows->start(core, ZVSeekRows::Kind::kIdx1, 1 + audioStreams(core))) return false;
    fillIdx1Rows(core, *rows);
    rows->finish();
    return true;
}

}  // namespace zv

uint8_t ZVaviCore::indexBuilt() { return seekTableBuilt; }

void ZVaviCore::progress(uint32_t percent) {
    if (lastProgress + 10 > percent) return;
    lastProgress = percent;
    if (progressCallback != nullptr) progressCallback(percent);
}
