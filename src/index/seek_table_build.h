// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The seek table's build, for the two indexes it is built from: the file's
// "idx1" (constructSeekIndex, two passes) and the index recovered by a scan
// of "movi" (recover/), whose chunks reach the same first pass, so that both
// give the same rows. Internal.
#ifndef ZVAVI_INDEX_SEEK_TABLE_BUILD_H
#define ZVAVI_INDEX_SEEK_TABLE_BUILD_H

#include <stdint.h>

#include "ZVaviCore.h"
#include "codec/keyframe_judge.h"
#include "format/index_records.h"
#include "seek_rows.h"

namespace zv {

uint32_t vbrChunkFrames(uint32_t chunkSize, uint16_t blockAlign);

const uint32_t kPercentPass1 = 50;
// Marks the video stream's number in firstPass's table of stream kinds;
// audio slots + 1 stay below it.
const uint32_t kVideoKind = 0x80;

// The columns, zero-filled: 4096 rows each, kept across builds.
bool allocateSeekColumns(ZVaviCore& core);

struct AudioTotals {
    uint32_t bytes;
    uint32_t frames;
    uint32_t cursor;  // next row to receive the totals
    bool vbr;
    uint16_t blockAlign;
};

// Which audio streams are VBR, asked with each stream selected in turn.
void surveyVbr(ZVaviCore& core, AudioTotals* totals, int32_t remembered);

uint32_t pass2Percent(uint32_t p, uint32_t payloadSize);

// Slot + 1 of the first audio stream of each stream number, 0 for none.
void audioSlots(const ZVaviCore& core, uint32_t streams, uint8_t slotOf[256]);

uint32_t audioStreams(const ZVaviCore& core);

// A chunk as the index recovery found it, in the form the first pass takes
// it: no "idx1" bytes are written for it.
struct FoundChunk {
    uint32_t number;  // stream number
    uint32_t offset;  // the chunk header's position; rows are kept below 4 GiB
    uint32_t size;
    uint16_t type;    // the two type characters ("dc", "wb", ...)
    uint8_t key;      // a video key frame by the codec
};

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
//
// Key flags come from the entries, or, for an "idx1" that marks none, from
// the chunk data by the video codec (`judge`). With `seekRows` the same walk
// fills the packet reader's rows (seek_rows.h): it then reads the whole
// index, also past a full table.
//
// A recovered index (Source::kRecovered) comes in file order, run after run
// of FoundChunk as a scan finds the chunks, and its size is not known before
// the scan ends. Its pass reports no progress (the scan does) and never ends
// the walk; a full table whose frames outgrow totalFrames (0 in files that
// were never finished) keeps every other row and doubles the spacing, so
// that the table spans everything found instead of the first 4096 key
// frames.
class FirstPass {
public:
    enum class Source : uint8_t { kIdx1, kRecovered };

    FirstPass(ZVaviCore& core, uint32_t payloadSize, AudioTotals* totals, bool* pass2Offers,
              Source source = Source::kIdx1, KeyFrameJudge* judge = nullptr, ZVSeekRows* seekRows = nullptr)
        : core(core), positions(core.seekChunkPos), frames(core.seekFrame),
          payloadSize(payloadSize), spacing(core.totalFrames >> 12), totals(totals),
          pass2Offers(pass2Offers), recovered(source == Source::kRecovered), judge(judge),
          readerRows(seekRows) {
        const uint32_t streams = audioStreams(core);
        audioSlots(core, streams, kinds);
        if (core.videoStreamId < 256)
            kinds[core.videoStreamId] = static_cast<uint8_t>(kinds[core.videoStreamId] | kVideoKind);
        for (uint32_t a = 0; a < streams; ++a) vbrSlots |= totals[a].vbr ? 1u << a : 0u;
        everyStream = (1u << streams) - 1;
        if (readerRows != nullptr) {
            // While the offsets rise the pass counts what the rows need; a
            // stream whose count rule it does not share counts in the rows.
            for (uint32_t a = 0; a < streams; ++a) {
                const CountRule& r = readerRows->ruleOf(1 + a);
                if (r.vbr == totals[a].vbr && (!r.vbr || r.blockAlign == totals[a].blockAlign))
                    shared |= 1u << a;
            }
            for (uint32_t slot = 0; slot < kSeekSlots; ++slot) rowNext[slot] = 0;
        }
    }

    // One run of "idx1" entries: `count` entries at e, the first at relative
    // position p, each offset rebased by `rebase`. False ends the walk.
    bool operator()(uint32_t p, const uint8_t* e, uint32_t count, uint32_t rebase) {
        const Idx1Run entries{e, rebase};
        return readerRows != nullptr ? run<true>(p, entries, count) : run<false>(p, entries, count);
    }
    // One run of recovered chunks.
    bool operator()(const FoundChunk* c, uint32_t count) { return run<false>(0, FoundRun{c}, count); }

    uint32_t rows() const { return state.rows; }
    bool rising() const { return state.up; }

private:
    struct Idx1Run {
        const uint8_t* e;
        uint32_t rebase;
        Idx1Entry operator[](uint32_t i) const { return Idx1Entry{e + i * kIdx1EntryBytes, rebase}; }
    };
    struct FoundEntry {
        const FoundChunk* c;
        uint32_t streamNumber() const { return c->number; }
        uint32_t offset() const { return c->offset; }
        uint32_t size() const { return c->size; }
        uint16_t chunkType() const { return c->type; }
    };
    struct FoundRun {
        const FoundChunk* c;
        FoundEntry operator[](uint32_t i) const { return FoundEntry{c + i}; }
    };

    struct Run {
        uint32_t rows;
        uint32_t next;   // the first video frame that may take a row
        uint32_t frame;  // video frames so far
        uint32_t lag;    // bit a: stream a's totals lag behind a row
        bool up;         // the offsets rose so far
        int64_t last;    // the last offset used
    };
    // The totals of the audio stream last met, held for the run: a
    // stream's chunks usually follow each other (one audio stream, or
    // interleaved runs of several), so the sums stay in registers. Apart
    // from Run, which lives on the stack: as its fields the compiler read
    // the two sums as one 8-byte load of two 4-byte stores, which the
    // processor cannot forward, on every audio entry.
    struct Held {
        uint32_t slot;
        uint32_t bytes;
        uint32_t chunks;
    };
    // The reader's rows in a run while the offsets rise: the first frame
    // that may take the video stream's next row, the palette changes so
    // far, and for the held audio slot its threshold and VBR chunks. Apart
    // from Run, so that a pass without rows carries none of it.
    struct RowRun {
        uint64_t videoNext;
        uint32_t palettes;
        uint64_t heldNext;
        uint32_t heldVbrChunks;
    };

    bool keyOf(const Idx1Entry& e) { return judge != nullptr ? keyFrameByData(core, *judge, e) : e.keyFrame(); }
    bool keyOf(const FoundEntry& e) const { return e.c->key != 0; }

    // kRows: with the reader's rows. Their counters and thresholds live in
    // the run like the pass's own counts: loaded from the pass's object on
    // every entry (the table stores could alias it), they cost about 15
    // instructions an entry.
    template <bool kRows, typename Entries>
    bool run(uint32_t p, const Entries& entries, uint32_t count) {
        Run s = state;
        Held h = {0, totals[0].bytes, totals[0].frames};
        RowRun r = {0, 0, 0, 0};
        if (kRows) r = RowRun{rowNext[0], palettes, rowNext[1], vbrChunks[0]};
        bool more = true;
        uint32_t i = 0;
        const uint32_t first = p / kIdx1EntryBytes;
        // While the offsets rise: rows and audio totals. The loop is split
        // on that state, which changes at most once, so that the common
        // entry tests nothing it cannot change.
        for (; s.up && i < count; ++i) {
            const auto entry = entries[i];
            const uint32_t k = kinds[entry.streamNumber()];
            if (k == 0) continue;
            const uint32_t offset = entry.offset();
            if (static_cast<int64_t>(offset) <= s.last) {
                // This entry is the first of the loop below.
                s.up = false;
                if (kRows) handRowsOver(s, h, r);
                break;
            }
            s.last = offset;
            const uint32_t at = p + i * kIdx1EntryBytes;
            if ((k & kVideoKind) != 0) video<kRows>(s, r, entry, at, offset, first + i);
            const uint32_t slot = k & ~kVideoKind;
            if (slot != 0) audio<kRows>(s, h, r, slot - 1, entry, at, first + i);
            // Past a full table only rows still waiting for a stream's
            // totals keep the walk going.
            if (!kRows && s.rows == ZVaviCore::kSeekTableRows && s.lag == 0 && !recovered) {
                more = false;
                break;
            }
        }
        // Once they do not, pass 2 takes the audio: only the rows are left,
        // and a full table ends the walk unless the reader's rows need the
        // rest.
        for (; more && i < count; ++i) {
            const auto entry = entries[i];
            const uint32_t k = kinds[entry.streamNumber()];
            if (k == 0) continue;
            if ((k & kVideoKind) != 0)
                video<kRows>(s, r, entry, p + i * kIdx1EntryBytes, entry.offset(), first + i);
            else if (kRows)
                rowsChunk(k, first + i, entry.size(), entry.chunkType(), true);
            more = kRows || s.rows < ZVaviCore::kSeekTableRows;
        }
        totals[h.slot].bytes = h.bytes;
        totals[h.slot].frames = h.chunks;
        if (kRows) keepRows(h.slot, r);
        state = s;
        return more;
    }

    // A video entry: a row when it is a key frame far enough from the last
    // row, and a frame either way.
    template <bool kRows, typename Entry>
    __attribute__((always_inline)) void video(Run& s, RowRun& r, const Entry& entry, uint32_t at,
                                              uint32_t offset, uint32_t number) {
        const bool key = keyOf(entry);
        if (kRows) {
            const uint16_t type = entry.chunkType();
            if (!s.up) {
                rowsChunk(0, number, entry.size(), type, key && type != kTypePc);
            } else if (type == kTypePc) {
                ++r.palettes;
            } else if (key && s.frame >= r.videoNext) {
                r.videoNext = takeRow(0, number, StreamCount{s.frame - r.palettes, 0, s.frame});
            }
        }
        if (key && s.frame >= s.next && (s.rows < ZVaviCore::kSeekTableRows || thin(s))) {
            if (!recovered)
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
    template <bool kRows, typename Entry>
    __attribute__((always_inline)) void audio(Run& s, Held& h, RowRun& r, uint32_t a, const Entry& entry,
                                              uint32_t at, uint32_t number) {
        if (a != h.slot) {
            totals[h.slot].bytes = h.bytes;
            totals[h.slot].frames = h.chunks;
            if (kRows) {
                rowNext[1 + h.slot] = r.heldNext;
                vbrChunks[h.slot] = r.heldVbrChunks;
                r.heldNext = rowNext[1 + a];
                r.heldVbrChunks = vbrChunks[a];
            }
            h = Held{a, totals[a].bytes, totals[a].frames};
        }
        if ((s.lag >> a & 1u) != 0) {
            if (!recovered) pass2Offers[pass2Percent(at, payloadSize) - kPercentPass1] = true;
            uint32_t& cursor = totals[a].cursor;
            do {
                core.seekAudioBytes[a][cursor] = h.bytes;
                core.seekAudioChunks[a][cursor] = h.chunks;
            } while (++cursor < s.rows);
            s.lag &= ~(1u << a);
        }
        const uint32_t size = entry.size();
        const bool vbr = (vbrSlots >> a & 1u) != 0;
        if (kRows) {
            if ((shared >> a & 1u) == 0) {
                rowsChunk(1 + a, number, size, entry.chunkType(), true);
            } else {
                const uint32_t before = vbr ? r.heldVbrChunks : h.chunks;
                if (before >= r.heldNext) r.heldNext = takeRow(1 + a, number, StreamCount{h.chunks, h.bytes, before});
                if (vbr) ++r.heldVbrChunks;
            }
        }
        h.chunks += vbr ? zv::vbrChunkFrames(size, totals[a].blockAlign) : 1;
        h.bytes += size;
    }

    // The reader's rows, kept out of the loop's code: a build without them
    // pays one test an entry. While the offsets rise the pass's own counts
    // serve (takeRow): video chunks are its frames less the palette changes,
    // audio frames and bytes its totals, audio chunks its frames unless the
    // stream is VBR. After that, and for a stream it counts by another rule,
    // the rows count for themselves (rowsChunk).
    __attribute__((noinline)) void rowsChunk(uint32_t slot, uint32_t number, uint32_t size, uint16_t type,
                                             bool eligible) {
        readerRows->chunk(slot, number, 0, size, type, eligible);
    }
    // The slot's threshold after the row.
    __attribute__((noinline)) uint64_t takeRow(uint32_t slot, uint32_t number, const StreamCount& before) {
        readerRows->put(slot, number, before);
        return readerRows->threshold(slot);
    }
    // The run's copies of the rows' counters back into the pass.
    void keepRows(uint32_t held, const RowRun& r) {
        rowNext[0] = r.videoNext;
        palettes = r.palettes;
        rowNext[1 + held] = r.heldNext;
        vbrChunks[held] = r.heldVbrChunks;
    }
    // The offsets stopped rising: the rows count on from the pass's counts.
    __attribute__((noinline)) void handRowsOver(const Run& s, Held h, const RowRun& r) {
        keepRows(h.slot, r);
        readerRows->setCount(0, StreamCount{s.frame - palettes, 0, s.frame});
        for (uint32_t a = 0; a < audioStreams(core); ++a) {
            if ((shared >> a & 1u) == 0) continue;
            const uint32_t frames = a == h.slot ? h.chunks : totals[a].frames;
            const uint32_t bytes = a == h.slot ? h.bytes : totals[a].bytes;
            readerRows->setCount(1 + a, StreamCount{frames, bytes, (vbrSlots >> a & 1u) != 0 ? vbrChunks[a] : frames});
        }
    }

    // A recovered pass's full table: every other row from row 0 stays, and
    // the spacing doubles. True when the key frame at s.frame may then take
    // a row.
    bool thin(Run& s) {
        if (!recovered || (core.totalFrames != 0 && s.frame < core.totalFrames)) return false;
        const uint32_t streams = audioStreams(core);
        const uint32_t kept = (s.rows + 1) / 2;
        for (uint32_t r = 0; r < s.rows; ++r) {
            const bool keep = r < kept;
            positions[r] = keep ? positions[2 * r] : 0;
            frames[r] = keep ? frames[2 * r] : 0;
            for (uint32_t a = 0; a < streams; ++a) {
                core.seekAudioBytes[a][r] = keep ? core.seekAudioBytes[a][2 * r] : 0;
                core.seekAudioChunks[a][r] = keep ? core.seekAudioChunks[a][2 * r] : 0;
            }
        }
        s.lag = 0;
        for (uint32_t a = 0; a < streams; ++a) {
            totals[a].cursor = (totals[a].cursor + 1) / 2;
            if (totals[a].cursor < kept) s.lag |= 1u << a;
        }
        s.rows = kept;
        spacing = spacing == 0 ? 1 : spacing <= UINT32_MAX / 2 ? spacing * 2 : UINT32_MAX;
        const uint64_t next = static_cast<uint64_t>(frames[kept - 1]) + spacing;
        s.next = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
        return s.frame >= s.next;
    }

    ZVaviCore& core;
    uint32_t* const positions;
    uint32_t* const frames;
    const uint32_t payloadSize;
    uint32_t spacing;
    AudioTotals* const totals;
    bool* const pass2Offers;
    const bool recovered;
    KeyFrameJudge* const judge;
    ZVSeekRows* const readerRows;
    // What each stream number is to this pass: video, an audio slot + 1, or
    // (0) nothing, so that other streams' entries cost one load and a test.
    uint8_t kinds[256];
    uint32_t vbrSlots = 0;  // bit a: stream a is VBR
    uint32_t everyStream = 0;
    // The reader's rows: bit a, audio stream a is counted by the pass's
    // totals; the first chunk count of each slot that may take a row; the
    // video palette changes and the VBR streams' chunks so far.
    uint32_t shared = 0;
    uint64_t rowNext[kSeekSlots];
    uint32_t palettes = 0;
    uint32_t vbrChunks[ZVaviCore::kMaxAudioStreams] = {};
    // Below every 32-bit offset: the first entry used rises.
    Run state = {0, 0, 0, 0, true, -1};
};

// What the build does after its passes: rows after a stream's last chunk
// take all of its chunks, and audio ahead of the first row moves that row to
// the start of the file. Also right after any run of the first pass over
// entries in file order, when the rows still waiting for a stream take the
// totals so far: they are the ones the stream's next chunk brings them.
void finishSeekRows(ZVaviCore& core, const AudioTotals* totals);

}  // namespace zv

#endif
