// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Index recovery (recovery.h).
#include "recover/recovery.h"

#include <new>

#include "container/movi_walk.h"
#include "container/net_settings.h"
#include "container/platform_ext.h"
#include "format/avi.h"
#include "format/bytes.h"
#include "index/idx1_facts.h"
#include "index/keyframe_table.h"
#include "index/odml_walk.h"
#include "index/seek_rows.h"
#include "index/seek_table_build.h"
#include "codec/keyframe_judge.h"

namespace {

struct SurveyedTotals {
    zv::AudioTotals slot[ZVaviCore::kMaxAudioStreams];
};

// Chunks taken from the scan at a time: 6 KiB of them on the stack.
const uint32_t kRunChunks = 256;

}  // namespace

struct ZVRecoveryState {
    enum class Phase : uint8_t { kScanning, kDone, kFailed };

    ZVRecoveryState(ZVaviCore& core, const SurveyedTotals& surveyed)
        : judge(core), keyFrames(core.keyFrameTableLimit), totals(surveyed),
          first(core, 1, totals.slot, nullptr, zv::FirstPass::Source::kRecovered) {}

    zv::MoviWalk scan;
    zv::KeyFrameJudge judge;
    zv::KeyFrameTableBuilder keyFrames;
    // The audio totals must be in place before the first pass is made.
    SurveyedTotals totals;
    zv::FirstPass first;
    Phase phase = Phase::kScanning;
    // Chunks at and past 4 GiB cannot take a row: the table's positions are
    // 32-bit, as "idx1" offsets are. The key-frame table goes on.
    bool rowsOpen = true;
    uint32_t chunks = 0;
    uint32_t videoFrames = 0;
    uint32_t keyFrameCount = 0;
};

// The state is all the recovery holds besides the tables (docs/API.md).
static_assert(sizeof(ZVRecoveryState) <= 1024, "recovery state under 1 KiB");

namespace zv {

namespace {

uint64_t scanEnd(const ZVaviCore& core) {
    if (core.fileSize != 0) return core.fileSize;
    const ZVMoviList& last = core.moviLists[core.moviCount - 1];
    return last.dataPos + last.dataSize;
}

uint32_t percentDone(const ZVaviCore& core, const ZVRecoveryState& st) {
    const uint64_t from = st.scan.startPosition();
    const uint64_t end = scanEnd(core);
    if (end <= from) return 99;
    const uint64_t at = st.scan.position() < end ? st.scan.position() - from : end - from;
    const uint64_t pct = at / ((end - from + 99) / 100);
    return pct > 99 ? 99 : static_cast<uint32_t>(pct);
}

ZVRecoveryState* startRecovery(ZVaviCore& core) {
    if (core.moviCount == 0 || core.videoStream == nullptr || core.parseStream == nullptr)
        return nullptr;
    // The recovered index replaces whatever seek table was built: nothing
    // of it is used once the recovery has begun.
    core.seekTableBuilt = 0;
    if (!allocateSeekColumns(core)) {
        core.seekCount = 0;
        return nullptr;
    }
    core.seekCount = 0;
    SurveyedTotals surveyed;
    ZVMemset(&surveyed, 0, sizeof(surveyed));
    surveyVbr(core, surveyed.slot, core.selectedAudioStream());

    void* memory = ZVMalloc(sizeof(ZVRecoveryState));
    if (memory == nullptr) return nullptr;
    ZVRecoveryState* st = new (memory) ZVRecoveryState(core, surveyed);
    if (!st->scan.start(core, core.parseStream) || !st->keyFrames.reserve()) {
        st->~ZVRecoveryState();
        ZVFree(memory);
        return nullptr;
    }
    // The packet reader's rows come from the scan too; without memory for
    // them its seeks walk from the start.
    ZVSeekRows* rows = seekRowsOf(core);
    if (rows != nullptr && !rows->start(core, ZVSeekRows::Kind::kRecovered, 1 + audioStreams(core))) rows->release();
    // So does a key-frame table built from the file's index.
    ZVFree(core.iframeTable);
    core.iframeTable = nullptr;
    core.iframeCursor = 0;
    st->keyFrames.lend(core);
    // A new long task: its reports start from 0 again, whatever an earlier
    // build of the seek table reported.
    core.lastProgress = 0;
    return st;
}

// The chunks of one run: the key-frame table takes the video key frames as
// they come, the seek table's pass the run's chunks (below 4 GiB), the
// packet reader's rows every chunk. False when the key-frame table cannot
// take one.
bool takeRun(ZVaviCore& core, ZVRecoveryState& st, const MoviChunk* chunks, uint32_t n) {
    FoundChunk found[kRunChunks];
    ZVSeekRows* rows = core.seekRows != nullptr && core.seekRows->kind() == ZVSeekRows::Kind::kRecovered
                           ? core.seekRows
                           : nullptr;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const MoviChunk& c = chunks[i];
        const uint32_t number = streamNumberOf(static_cast<uint8_t>(c.id), static_cast<uint8_t>(c.id >> 8));
        const uint16_t type = static_cast<uint16_t>(c.id >> 16);
        bool key = false;
        if (number == core.videoStreamId) {
            // Palette changes count as frames, as in "idx1", but show none.
            if (type == kTypeDc || type == kTypeDb)
                key = st.judge.keyFrame(core.parseStream, c.pos + kChunkHeaderBytes, c.size);
            if (key) {
                if (!st.keyFrames(st.videoFrames, c.pos, c.size)) return false;
                ++st.keyFrameCount;
            }
            ++st.videoFrames;
        }
        if (rows != nullptr) rows->chunkInStep(rows->slotOf(number), c.pos, c.size, type, key);
        ++st.chunks;
        if (st.rowsOpen && c.pos > UINT32_MAX) st.rowsOpen = false;
        if (st.rowsOpen)
            found[kept++] = FoundChunk{number, static_cast<uint32_t>(c.pos), c.size, type, static_cast<uint8_t>(key ? 1 : 0)};
    }
    if (kept != 0) st.first(found, kept);
    return true;
}

}  // namespace

ZVStatus recoverIndex(ZVaviCore& core, uint64_t budgetBytes) {
    if (core.recovery == nullptr) {
        core.recovery = startRecovery(core);
        if (core.recovery == nullptr) return STATUS_ERROR;
    }
    ZVRecoveryState& st = *core.recovery;
    if (st.phase == ZVRecoveryState::Phase::kDone) return STATUS_END;
    if (st.phase == ZVRecoveryState::Phase::kFailed) return STATUS_ERROR;

    // Over http the slice runs under the call's deadline and abort token.
    NetCall call(&core);
    const uint64_t from = st.scan.position();
    const uint64_t stopAt =
        budgetBytes == 0 || budgetBytes > UINT64_MAX - from ? UINT64_MAX : from + budgetBytes;
    MoviChunk chunks[kRunChunks];
    bool ok = true;
    // The scan sees every chunk header: over http it is read in long
    // requests, once, however large the chunks between. To the end, not the
    // slice's: the next slice goes on with the same run.
    zv::planRun(core.parseStream, from, scanEnd(core));
    st.keyFrames.take(core);
    do {
        const uint32_t n = st.scan.next(stopAt, chunks, kRunChunks);
        ok = takeRun(core, st, chunks, n);
    } while (ok && !st.scan.done() && st.scan.position() < stopAt);
    zv::planRun(core.parseStream, 0, 0);
    core.seekCount = st.first.rows();
    finishSeekRows(core, st.totals.slot);
    if (call.interrupted()) {
        // A read that failed for the deadline or the abort token is no end
        // of the data: the next call goes on from there.
        st.scan.resume();
        st.keyFrames.lend(core);
        return STATUS_ERROR;
    }

    if (!ok) {
        st.keyFrames.lend(core);
        st.phase = ZVRecoveryState::Phase::kFailed;
        return STATUS_ERROR;
    }
    if (!st.scan.done()) {
        st.keyFrames.lend(core);
        core.progress(percentDone(core, st));
        return STATUS_OK;
    }
    // The block the table grew in becomes one of its final size.
    if (st.keyFrames.finish(core) != STATUS_OK) {
        st.keyFrames.lend(core);
        st.phase = ZVRecoveryState::Phase::kFailed;
        return STATUS_ERROR;
    }
    st.phase = ZVRecoveryState::Phase::kDone;
    core.seekTableBuilt = 1;
    if (core.seekRows != nullptr && core.seekRows->kind() == ZVSeekRows::Kind::kRecovered) core.seekRows->finish();
    core.progress(100);
    return STATUS_END;
}

namespace {

// The "idx1" ends before the first "movi" list's data: after the chunk its
// last entry names (at the size that chunk's header gives, when the entry
// gives it fewer bytes), and after any "JUNK" and index chunks there, the
// list holds another stream chunk or list.
bool idx1CutShort(ZVaviCore& core) {
    const uint32_t entries = idx1EntriesHeld(core);
    if (entries == 0) return true;
    uint32_t offset = 0, flags = 0, size = 0, type = 0;
    uint16_t number = 0;
    // The first entry decides whether offsets are relative (getIndexEntry):
    // it has to be read before the last.
    if (core.getIndexEntry(core.parseStream, core.idx1Offset, &offset, &flags, &size,
                           core.moviOffset, &number, &type) != STATUS_OK)
        return true;
    const uint32_t last = core.idx1Offset + (entries - 1) * kIdx1EntryBytes;
    if (core.getIndexEntry(core.parseStream, last, &offset, &flags, &size, core.moviOffset, &number,
                           &type) != STATUS_OK)
        return true;
    uint64_t moviEnd = core.moviLists[0].dataPos + core.moviLists[0].dataSize;
    if (core.fileSize != 0 && moviEnd > core.fileSize) moviEnd = core.fileSize;
    uint8_t h[kChunkHeaderBytes];
    core.parseStream->Seek(offset);
    if (core.parseStream->Read(kChunkHeaderBytes, h) == STATUS_OK && (le32(h) >> 16) == type &&
        streamNumberOf(h[0], h[1]) == number && le32(h + 4) > size)
        size = le32(h + 4);
    uint64_t at = static_cast<uint64_t>(offset) + kChunkHeaderBytes + size;
    // A few steps over what no index names; past them, count it as more data.
    for (int step = 0; step < 8; ++step) {
        at += at & 1;
        if (at + kChunkHeaderBytes > moviEnd) return false;
        core.parseStream->Seek(at);
        if (core.parseStream->Read(kChunkHeaderBytes, h) != STATUS_OK) return true;
        const uint32_t id = le32(h);
        if (id != kJUNK && !isStandardIndexId(h) && id != kIdx1) {
            return id == kLIST || (isIdDigit(h[0]) && isIdDigit(h[1]) &&
                                     (isStreamChunkType(le16(h + 2)) || le16(h + 2) == twocc('_', '_')));
        }
        at += kChunkHeaderBytes + static_cast<uint64_t>(le32(h + 4));
    }
    return true;
}

}  // namespace

uint32_t indexStatus(ZVaviCore& core) {
    uint32_t flags = 0;
    if (core.useIdx1 != 0) {
        if (core.idx1Offset == 0) {
            flags |= ZVAVI_INDEX_MISSING;
        } else {
            if (idx1WithoutKeyFlags(core)) {
                flags |= ZVAVI_INDEX_NO_KEY_FLAGS;
                if (KeyFrameJudge(core).guessesAll()) flags |= ZVAVI_INDEX_KEY_FRAMES_GUESSED;
            }
            if (core.moviCount != 0 && idx1CutShort(core)) flags |= ZVAVI_INDEX_CUT_SHORT;
        }
    } else {
        ZVaviINDX* super = videoSuperIndex(core);
        uint32_t entries = 0;
        if (super != nullptr) super->TotalEntries(&entries);
        if (entries == 0) flags |= ZVAVI_INDEX_MISSING;
    }
    if (core.recovery != nullptr) {
        const ZVRecoveryState& st = *core.recovery;
        flags |= st.phase == ZVRecoveryState::Phase::kScanning ? ZVAVI_INDEX_RECOVERING
                                                                : ZVAVI_INDEX_RECOVERED;
        if (st.judge.guessed()) flags |= ZVAVI_INDEX_KEY_FRAMES_GUESSED;
    }
    return flags;
}

void recoveryStats(const ZVaviCore& core, ZVAviRecoveryStats* stats) {
    ZVMemset(stats, 0, sizeof(*stats));
    if (core.recovery == nullptr) return;
    const ZVRecoveryState& st = *core.recovery;
    const uint64_t from = st.scan.startPosition();
    const uint64_t end = scanEnd(core);
    stats->scannedBytes = st.scan.position() > from ? st.scan.position() - from : 0;
    stats->totalBytes = end > from ? end - from : 0;
    if (stats->scannedBytes > stats->totalBytes) stats->scannedBytes = stats->totalBytes;
    stats->chunks = st.chunks;
    stats->videoFrames = st.videoFrames;
    stats->keyFrames = st.keyFrameCount;
    stats->damagedPlaces = st.scan.damagedPlaces();
    stats->damagedBytes = st.scan.damagedBytes();
}

void destroyRecovery(ZVaviCore* core) {
    if (core->recovery == nullptr) return;
    core->recovery->~ZVRecoveryState();
    ZVFree(core->recovery);
    core->recovery = nullptr;
}

}  // namespace zv
