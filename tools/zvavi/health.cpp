// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "health.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zvtool {

namespace {

// Keeps the lowest position seen. The count passed in has to be the one from before the current
// hit is added: at 0, whatever first holds is ignored, so a starting value of 0 does not pass for
// the lowest position.
uint64_t firstOf(uint64_t count, uint64_t first, uint64_t pos) { return count == 0 || pos < first ? pos : first; }

// The entries of one index matched against the walk's chunks as both go
// forward in file order, so that nothing grows with the file: an index
// whose entries run forward (per stream) is read by cursors beside the
// walk; only one out of order is held in a table by position.
class Coverage {
public:
    // Reads the whole index once before the walk begins, so the summary and the entry counts are
    // complete when the constructor returns. The object keeps writing through out until finish(),
    // so out has to stay where it is for that long.
    Coverage(ZVAviDemux* h, uint32_t kind, int videoStream, uint64_t limit, IndexHealth* out)
        : h_(h), kind_(kind), limit_(limit), out_(out) {
        // The kind is more than a label: judgeIndex compares it with "idx1" and healthJson uses it
        // as the key of the index's object.
        out->kind = kind == ZVAVI_INDEX_WALK_IDX1 ? "idx1" : "opendml";
        survey(videoStream);
    }
    // Cursor has no destructor of its own because it is copied into the vector: one there would
    // close the walk as soon as the local copy in open() went away.
    ~Coverage() {
        for (Cursor& c : cursors_) ZVAviPushIndexWalkClose(c.walk);
    }
    // A copy would hold the same walk handles and close them a second time.
    Coverage(const Coverage&) = delete;
    Coverage& operator=(const Coverage&) = delete;

    // Filled by survey(), and filled again by its second pass when the table is needed.
    // judgeHealth reads the declared, relative and missing values from it.
    ZVAviIndexSummary summary{};

    // A read of the index failed (over http: a time limit, the connection).
    bool failed() const {
        // A cursor can also fail in the middle of the walk or in finish(), so the answer is final
        // only after finish().
        return failed_ || std::any_of(cursors_.begin(), cursors_.end(), [](const Cursor& k) { return k.failed; });
    }

    // True when an entry names the chunk.
    bool onChunk(const MoviChunk& c) {
        // Chunks have to be passed in rising position, since the cursors do not go back. An index
        // that is not present, or a chunk of no stream, gives false without being counted as
        // unnamed.
        if (!out_->present || c.stream == ZVAVI_CHUNK_NO_STREAM) return false;
        // Table mode, or no cursor could be opened. In the second case the table is empty and the
        // chunk counts as unnamed, while failed() already reports the read error.
        if (!table_.empty() || cursors_.empty()) {
            auto it = table_.find(c.pos);
            // An entry can be taken by one chunk only; a further chunk at the same position counts
            // as unnamed.
            if (it != table_.end() && !it->second.named && matches(it->second.id, it->second.stream, c)) {
                it->second.named = true;
                // A wrong size is counted, but the chunk still counts as named: position and id
                // decide that.
                if (it->second.size != c.size) otherSize(c.pos);
                return true;
            }
            unnamed(c);
            return false;
        }
        // With one cursor per stream, -1 stands for a stream that has none. The test against 100
        // keeps the lookup inside byStream_.
        const int at = single_ ? 0 : (c.stream < 100 ? byStream_[c.stream] : -1);
        if (at < 0) {
            unnamed(c);
            return false;
        }
        Cursor& k = cursors_[static_cast<size_t>(at)];
        // The walk has already passed these positions without meeting a chunk for them, so each
        // such entry points at nothing. With the cursor at 4000 and the next chunk at 4096, the
        // entry for 4000 is counted here. A second entry for one position ends up here too, when
        // the next chunk comes.
        while (k.has && k.e.position < c.pos) {
            atNothing(k.e.position);
            k.step();
        }
        // The entry is used up whether it fits or not. If its id or stream differs, two things are
        // counted: an entry that points at nothing and a chunk that nothing names.
        if (k.has && k.e.position == c.pos) {
            const bool ok = matches(k.e.id, k.e.stream, c);
            if (!ok) atNothing(k.e.position);
            if (ok && k.e.size != c.size) otherSize(c.pos);
            k.step();
            if (ok) return true;
        }
        unnamed(c);
        return false;
    }

    // Call once, after the last chunk: entries still waiting in a cursor or not taken from the
    // table have no chunk left to match. The table is gone through in no set order, which does no
    // harm because firstOf keeps the lowest position.
    void finish() {
        for (Cursor& k : cursors_) {
            for (; k.has; k.step()) atNothing(k.e.position);
        }
        for (const auto& [pos, slot] : table_) {
            if (!slot.named) atNothing(pos);
        }
    }

private:
    // One pass through the index that holds its current entry in e; e counts only while has is
    // true.
    struct Cursor {
        ZVAviIndexWalk* walk = nullptr;
        uint32_t stream = kAny;
        bool has = false, failed = false;
        ZVAviIndexEntry e{};
        // Moves to the next entry of the wanted stream, passing over entries of no stream and
        // those of other streams. Anything but STATUS_END at the end is a failed read, and failed
        // stays set from then on.
        void step() {
            ZVStatus st;
            while ((st = ZVAviPushIndexWalkNext(walk, &e)) == STATUS_OK) {
                if (e.stream != ZVAVI_CHUNK_NO_STREAM && (stream == kAny || e.stream == stream)) {
                    has = true;
                    return;
                }
            }
            has = false;
            failed = failed || st != STATUS_END;
        }
    };
    struct Slot {
        uint32_t id, size, stream;
        bool named;
    };
    // Has to differ from any real stream number given to open(); those are below 100.
    static const uint32_t kAny = 0xFFFFFFFEu;
    // Every cursor reads through the entire index and drops what belongs to other streams, so each
    // one costs a full pass. With more streams than this the table is used instead.
    static const size_t kMaxCursors = 8;

    // An OpenDML entry carries its super index's id, whatever its own
    // chunk's two letters ("dc" or "db"): the stream is what it names.
    bool matches(uint32_t id, uint32_t stream, const MoviChunk& c) const {
        return kind_ == ZVAVI_INDEX_WALK_IDX1 ? id == c.id : stream == c.stream;
    }
    // The position goes through firstOf before the count rises; the other way round the first hit
    // would be compared with a starting value that means nothing.
    void atNothing(uint64_t pos) {
        out_->firstAtNothing = firstOf(out_->pointAtNothing, out_->firstAtNothing, pos);
        ++out_->pointAtNothing;
    }
    void otherSize(uint64_t pos) {
        out_->firstOtherSize = firstOf(out_->otherSize, out_->firstOtherSize, pos);
        ++out_->otherSize;
    }
    void unnamed(const MoviChunk& c) {
        // Chunks at or past the limit are outside what this index is expected to name, so they are
        // no gap in it.
        if (c.pos >= limit_) return;
        out_->firstUnnamed = firstOf(out_->unnamedChunks, out_->firstUnnamed, c.pos);
        ++out_->unnamedChunks;
        // lastPos is the highest position of any entry, known from survey(). With lastPos 9000 and
        // unnamed chunks at 9500 and 9900, the count becomes 2 and the first stays 9500, because
        // chunks arrive in rising order.
        if (c.pos > out_->lastPos && out_->unnamedAfterLast++ == 0) out_->firstUnnamedAfterLast = c.pos;
    }

    // A first pass: the counts, and whether the entries run forward.
    void survey(int videoStream) {
        // Not initialized: a value is read only after seen[] says it was written.
        uint64_t last[100];
        bool seen[100] = {};
        // forward means the positions never fall over the whole index, each means they never fall
        // within one stream, odd means a stream number past the arrays. Stream 0 at 100 and 300
        // followed by stream 1 at 200 and 400 clears forward (200 is below 300) but leaves each
        // true, so two cursors will do.
        bool forward = true, each = true, odd = false;
        uint64_t previous = 0;
        size_t streams = 0;
        IndexHealth* o = out_;
        bool complete = true;
        o->present = streamIndex(h_, kind_, &summary, [&](const ZVAviIndexEntry& e) {
            ++o->entries;
            if (e.stream == ZVAVI_CHUNK_NO_STREAM) return;  // "rec " list entries and the like
            if (e.size == 0) ++o->zeroSize;
            if (static_cast<int>(e.stream) == videoStream) {
                ++o->videoEntries;
                if ((e.flags & ZVAVI_INDEX_ENTRY_KEY) != 0) ++o->keyFrames;
            }
            // The end of the entry read last, wherever it points, while lastEnd belongs to the
            // entry with the highest position. The 8 is the chunk header: position 4096 and size
            // 1000 end at 5104.
            o->tailEnd = e.position + 8 + e.size;
            if (e.position >= o->lastPos) {
                o->lastPos = e.position;
                o->lastEnd = e.position + 8 + e.size;
            }
            if (e.position < previous) forward = false;
            previous = e.position;
            // Leaves before the arrays of 100 are touched; such an index goes to the table even if
            // it runs forward.
            if (e.stream >= 100) {
                odd = true;
                return;
            }
            if (!seen[e.stream]) {
                seen[e.stream] = true;
                ++streams;
            } else if (e.position < last[e.stream]) {
                each = false;
            }
            last[e.stream] = e.position;
        }, &complete);
        failed_ = !complete;
        if (!o->present) return;
        // Cheapest way first: one cursor if the whole index runs forward, one per stream if each
        // stream does and there are few enough. Equal positions do not break the order.
        if (!odd && (forward || (each && streams <= kMaxCursors))) {
            single_ = forward;
            for (uint32_t s = 0; s < 100; ++s) {
                byStream_[s] = -1;
                // open() appends its cursor, so the new one is the last. If it fails the stream
                // keeps -1 and its chunks count as unnamed, but failed_ makes judgeHealth give up
                // before such counts are judged.
                if (!forward && seen[s] && open(s)) byStream_[s] = static_cast<int>(cursors_.size() - 1);
            }
            if (forward && !open(kAny)) single_ = false;
            return;
        }
        // This second pass only fills the table; the counts in out come from the first pass and
        // must not be added twice.
        streamIndex(h_, kind_, &summary, [&](const ZVAviIndexEntry& e) {
            if (e.stream == ZVAVI_CHUNK_NO_STREAM) return;
            // The first entry for a position stays; each later one for the same position is
            // counted at once as pointing at nothing.
            if (!table_.emplace(e.position, Slot{e.id, e.size, e.stream, false}).second) atNothing(e.position);
        }, &complete);
        failed_ = failed_ || !complete;
        if (table_.empty()) table_.emplace(UINT64_MAX, Slot{0, 0, 0, true});  // keeps the table mode
    }
    // The cursor is stepped once here so that onChunk() finds its first entry ready. Its summary
    // is dropped, as survey() already has one.
    bool open(uint32_t stream) {
        Cursor k;
        k.stream = stream;
        ZVAviIndexSummary ignored;
        if (ZVAviPushIndexWalkOpen(h_, kind_, &k.walk, &ignored) != STATUS_OK) {
            failed_ = true;
            return false;
        }
        cursors_.push_back(k);
        cursors_.back().step();
        return true;
    }

    ZVAviDemux* h_;
    uint32_t kind_;
    // Chunks from this position on are not expected in the index; UINT64_MAX means no bound.
    uint64_t limit_;
    IndexHealth* out_;
    bool failed_ = false;
    bool single_ = false;  // one cursor over every stream's entries
    std::vector<Cursor> cursors_;
    // Set only in the cursor modes, and read only when cursors exist and single_ is false.
    int byStream_[100];
    // Grows with the index, unlike the cursors, so it serves only entries that are out of order or
    // have odd stream numbers.
    std::unordered_map<uint64_t, Slot> table_;
};

std::string num(uint64_t v) { return std::to_string(v); }

// Turns the counts of one index into findings. In judgeHealth both h and health lie inside *out;
// that works because only out->problems grows here, which leaves h in place.
void judgeIndex(const IndexHealth& h, const Health& health, Health* out) {
    const std::string& k = h.kind;
    const bool cutShort = k == "idx1" && (health.indexFlags & ZVAVI_INDEX_CUT_SHORT) != 0;
    uint64_t unnamed = h.unnamedChunks;
    // judgeHealth sets declared for idx1 only. An idx1 that announces 1000 entries and holds 640
    // takes the first wording even if the cut-short flag is set as well.
    if (h.declared > h.entries || cutShort) {
        // One finding for an index that stops early, however it does.
        std::string t = h.declared > h.entries ? k + " is cut: it holds " + num(h.entries) + " of the " +
                                                     num(h.declared) + " entries its size announces"
                                               : k + " is cut short: its last entry names a chunk that ends at " +
                                                     num(h.tailEnd) + ", before the movi data does";
        if (h.unnamedAfterLast != 0) {
            t += "; the " + counted(h.unnamedAfterLast, "chunk", "chunks") + " after it (from " +
                 num(h.firstUnnamedAfterLast) +
                 ") are named by no entry, seeks reach none of them";
            // These chunks are reported with the cut, so they are taken out of the general finding
            // below. With 12 unnamed chunks, 9 of them after the last entry, that finding speaks
            // of 3.
            unnamed -= h.unnamedAfterLast;
        }
        out->problems.push_back({"index", h.lastEnd, t});
    }
    if (h.pointAtNothing != 0) {
        out->problems.push_back({"index", h.firstAtNothing,
                                 num(h.pointAtNothing) + " " + k + " entries point at no chunk of their id (the first at " +
                                     num(h.firstAtNothing) + ")"});
    }
    if (h.otherSize != 0) {
        out->problems.push_back({"index", h.firstOtherSize,
                                 num(h.otherSize) + " " + k + " entries give their chunk another size than its header "
                                 "(the first at " + num(h.firstOtherSize) + ")"});
    }
    if (unnamed != 0) {
        out->problems.push_back({"index", h.firstUnnamed,
                                 counted(unnamed, "chunk", "chunks") + " of movi named by no " + k +
                                     " entry (the first at " + num(h.firstUnnamed) + ")"});
    }
    if (h.videoEntries != 0 && h.keyFrames == 0) {
        out->problems.push_back({"index", 0, k + " marks none of its " + num(h.videoEntries) +
                                                 " video entries as a key frame: the library tells them from the "
                                                 "frames' data, or guesses"});
    }
    if (h.badStandardIndexes != 0) {
        out->problems.push_back({"opendml", 0, num(h.badStandardIndexes) + " of " + num(h.standardIndexes) +
                                                   " standard indexes named by the super indexes are not there"});
    }
}

// Audio against video in the file's order, from the packet reader's times:
// one reader per stream (each in its own file order, no payload read)
// merged by position.
struct Track {
    // Owned by the Track and destroyed with it, so a Track must not be copied.
    ZVAviReader* reader = nullptr;
    ZVAviPacket p{};
    bool has = false, timed = false, failed = false;
    double endMs = 0;
    ~Track() { ZVAviReaderDestroy(reader); }
    // Selects one of the streams in all and turns the others off, so that this reader steps
    // through a single stream. True means the reader exists, not that a packet was read: has and
    // timed tell that.
    bool open(ZVAviDemux* h, uint32_t stream, const std::vector<uint32_t>& all) {
        if (ZVAviReaderCreate(h, &reader) != STATUS_OK) return false;
        for (uint32_t s : all) ZVAviReaderSelectStream(reader, s, s == stream ? 1 : 0);
        ZVAviReaderSetChunkLimit(reader, 1);
        step();
        // Before its first chunk a stream stands at its start time.
        timed = has && p.ptsUs != ZVAVI_NO_TIME;
        if (timed) endMs = static_cast<double>(p.ptsUs) / 1000;
        return true;
    }
    void step() {
        const ZVStatus st = ZVAviReaderRead(reader, &p);
        has = st == STATUS_OK;
        failed = failed || (st != STATUS_OK && st != STATUS_END);
    }
    // endMs has to be taken before step(), which overwrites p. A packet without a time or duration
    // leaves endMs as it was.
    void take() {
        if (p.ptsUs != ZVAVI_NO_TIME && p.durationUs != ZVAVI_NO_TIME) {
            endMs = static_cast<double>(p.ptsUs + p.durationUs) / 1000;
        }
        step();
    }
};

// False when a read failed.
bool judgeInterleave(const Demuxer& d, Health* out) {
    ZVAviDemux* h = d.handle;
    // Without video there is nothing to compare with, which is no failure.
    if (out->videoStream < 0) return true;
    std::vector<uint32_t> all{static_cast<uint32_t>(out->videoStream)};
    // Finding the audio stream ids changes the handle's selected audio stream, so the selection is
    // noted here and put back after the loop.
    const int32_t selected = describe(h).selectedAudio;
    for (uint32_t i = 0; i < ZVaviPushGetAudioStreamCount(h); ++i) {
        if (ZVaviPushSelectAudioStream(h, i) == STATUS_OK) all.push_back(ZVAviPushGetAudioStreamID(h));
    }
    if (selected >= 0) ZVaviPushSelectAudioStream(h, static_cast<uint32_t>(selected));
    for (size_t i = 1; i < all.size(); ++i) {
        // The video track is opened anew for each audio stream, because each comparison runs from
        // the start of the file.
        Track v, a;
        if (!v.open(h, all[0], all) || !a.open(h, all[i], all)) continue;
        StreamLag lag;
        lag.stream = all[i];
        size_t every = 1, n = 0;
        if (!v.timed || !a.timed) continue;
        // Only while both streams still run: a stream that simply ends
        // first is no interleave fault.
        while (v.has && a.has) {
            // Takes the packet that lies first in the file. Its position is saved before take()
            // replaces the packet.
            Track& t = v.p.chunkPos <= a.p.chunkPos ? v : a;
            const uint64_t pos = t.p.chunkPos;
            t.take();
            // How far the audio read so far reaches beyond the video read so far. Audio up to 1500
            // ms with video up to 1000 ms gives 500, a lead; audio up to 800 ms gives -200, a lag
            // of 200.
            const double ahead = a.endMs - v.endMs;
            if (ahead > lag.leadMs) lag.leadMs = ahead, lag.leadPos = pos;
            if (-ahead > lag.lagMs) lag.lagMs = -ahead, lag.lagPos = pos;
            // Only the stored series is thinned out; the greatest lead and lag above are taken
            // from every packet.
            if (n++ % every != 0) continue;
            lag.series.push_back({pos, ahead});
            // A full series drops every second point and the step doubles, so memory stays bounded
            // and the spacing even. With a limit of 8, points 0 to 7 become 0, 2, 4 and 6, and the
            // next one kept is 8.
            if (lag.series.size() == kLagPoints) {
                for (size_t j = 0; j < kLagPoints / 2; ++j) lag.series[j] = lag.series[2 * j];
                lag.series.resize(kLagPoints / 2);
                every *= 2;
            }
        }
        if (v.failed || a.failed) return false;
        out->interleave.push_back(std::move(lag));
    }
    return true;
}

}  // namespace

// The list comes from the library's own key frame records, gathered last to first and then turned
// round. The caller has to pass an empty vector, since the reversal and the final test cover all
// of it. Any status but STATUS_OK ends either loop.
bool libraryKeyFrames(const Demuxer& d, std::vector<KeyFrame>* out) {
    if (ZVAviPushInitIFrame(d.handle, 0) != STATUS_OK) return false;
    uint64_t pos = 0;
    uint32_t size = 0, frame = 0;
    // Past the last record, then back over every one: a forward step from
    // the cursor would pass over the record it stands on.
    while (ZVAviPushNextIFrame(d.handle, &pos, &size, &frame) == STATUS_OK) {
    }
    while (ZVAviPushPrevIFrame(d.handle, &pos, &size, &frame) == STATUS_OK) out->push_back({pos, frame});
    std::reverse(out->begin(), out->end());
    return !out->empty();
}

namespace {

// The two values that stand for a size field that was not filled in; callers treat them as
// "unknown", not as a length.
bool unwritten(uint64_t size) { return size == 0 || size == 0xFFFFFFFFu; }

// Prints the message and gives back the exit code, so a caller can return the result directly.
int readFailed(const std::string& path, const char* what) {
    fprintf(stderr, "zvavi: %s: reading %s failed%s\n", named(path).c_str(), what,
            isUrl(path) ? " over http (a time limit, the connection or the server)" : "");
    return isUrl(path) ? kExitNoUrl : kExitNoFile;
}

// Has to run after the walk, which counts the chunks past the lists, and before the missing index
// is judged, which looks for findings of kind "sizes".
void judgeSizes(Health* out) {
    const Structure& L = out->layout;
    bool unwrittenSeen = false;
    for (const RiffForm& f : L.forms) {
        if (unwritten(f.size)) {
            unwrittenSeen = true;
            out->problems.push_back({"sizes", f.pos, "the RIFF form at " + num(f.pos) + " gives its size as " +
                                                         (f.size == 0 ? "0" : "0xFFFFFFFF") +
                                                         ": never written, a recording that was not finished"});
        } else if (f.cut) {
            // The declared end is position, 8 header bytes and size. A form at 0 with size 10000
            // ends at 10008; in a file of 9000 bytes 1008 are missing.
            out->problems.push_back(
                {"cut", out->fileSize,
                 "the file is cut at " + num(out->fileSize) + ": the RIFF form at " + num(f.pos) + " declares " +
                     num(f.size) + " bytes, to end at " + num(f.pos + 8 + f.size) + " (" +
                     num(f.pos + 8 + f.size - out->fileSize) + " missing)"});
        }
    }
    // A list of size 0 shows no type: the library reads on from its
    // header as if it ran to the end of the file.
    for (const TopChunk& c : L.chunks) {
        if (c.id != fourcc("LIST") || !unwritten(c.size) || (c.listType != 0 && c.listType != fourcc("movi"))) continue;
        unwrittenSeen = true;
        out->problems.push_back({"sizes", c.pos, std::string("the ") + (c.listType != 0 ? "movi " : "") +
                                                     "list at " + num(c.pos) + " gives its size as " +
                                                     (c.size == 0 ? "0" : "0xFFFFFFFF") +
                                                     ": never written, the library reads it to the end of the file"});
    }
    if (out->pastLists != 0) {
        const std::string t = counted(out->pastLists, "chunk lies", "chunks lie") +
                              " past the end of the movi lists the headers declare (the first at " +
                              num(out->firstPastLists) + ")";
        if (unwrittenSeen) {
            // unwrittenSeen means a finding was added above, so problems is not empty here.
            out->problems.back().text += "; " + t;
        } else {
            out->problems.push_back({"sizes", out->firstPastLists, t + ": their sizes were never written"});
        }
    }
}

}  // namespace

// Surveys the indexes, walks movi once, then judges what was counted. kExitOk means the check was
// carried out, not that the file is healthy: faults are in out->problems. Pass a fresh Health,
// since its counters and lists are added to.
int judgeHealth(const std::string& path, const Demuxer& d, Health* out, HealthWatch* watch) {
    if (!readStructure(d.handle, &out->layout)) {
        fprintf(stderr, "zvavi: %s: the library cannot walk its RIFF structure%s\n", named(path).c_str(),
                isUrl(path) ? " (reading over http failed)" : "");
        return isUrl(path) ? kExitNoUrl : kExitNotAvi;
    }
    out->fileSize = describe(d.handle).fileSize;
    const ZVAviDescription desc = describe(d.handle);
    const Structure& L = out->layout;
    out->videoStream = ZVAviPushGetStreamInfo(d.handle, ZVAVI_STREAM_VIDEO, nullptr, nullptr) == STATUS_OK
                           ? static_cast<int>(ZVAviPushGetVideoStreamID(d.handle))
                           : -1;
    if (ZVAviPushGetIndexStatus(d.handle, &out->indexFlags) != STATUS_OK) return readFailed(path, "the index");
    // Beside OpenDML indexes, idx1 names the chunks of the first RIFF form
    // only, for players that know no "AVIX" form.
    const bool firstFormOnly = L.forms.size() > 1 && !L.forms[0].cut;
    // A first form at 0 with size 1000000 gives 1000008: idx1 is not blamed for leaving out chunks
    // from there on.
    const uint64_t limit = firstFormOnly ? L.forms[0].pos + 8 + L.forms[0].size : UINT64_MAX;
    Coverage idx1(d.handle, ZVAVI_INDEX_WALK_IDX1, out->videoStream, limit, &out->idx1);
    Coverage odml(d.handle, ZVAVI_INDEX_WALK_OPENDML, out->videoStream, UINT64_MAX, &out->odml);
    // OpenDML that declares no standard index is treated as no index at all. Only the kind is
    // kept, because healthJson needs it as a key.
    if (out->odml.present && odml.summary.declared == 0) out->odml = IndexHealth{"opendml"};
    out->idx1.declared = idx1.summary.declared;
    out->idx1.relative = idx1.summary.relative != 0;
    out->odml.standardIndexes = odml.summary.declared;
    out->odml.badStandardIndexes = odml.summary.missing;

    // Held back during the walk so that they come after the findings on sizes.
    std::vector<Finding> cuts;
    if (watch != nullptr) watch->begin(*out);
    const int rc = streamMovi(
        path, d.handle,
        [&](const MoviChunk& c) {
            if (c.stream != ZVAVI_CHUNK_NO_STREAM) {
                if (c.stream < out->chunksPerStream.size()) ++out->chunksPerStream[c.stream];
                // The old count is tested, so only the first such chunk sets the position.
                if (c.pastLists && out->pastLists++ == 0) out->firstPastLists = c.pos;
                // A cut index chunk is the index's problem, reported with it.
                if (!c.whole) {
                    // The bytes present are those after the 8-byte header: a chunk at 8000 in a
                    // file of 9000 bytes has 992.
                    cuts.push_back({"cut", c.pos,
                                    "the last chunk (" + fourccText(c.id) + " at " + num(c.pos) + ") is cut: " +
                                        num(out->fileSize - c.pos - 8) + " of its " + num(c.size) +
                                        " bytes are there"});
                }
            }
            // All overlaps are counted but only the first kListedDamage are stored, so a badly
            // damaged file cannot fill memory.
            if (c.overlaps && out->overlapCount++ < kListedDamage) out->overlaps.push_back(c);
            // Both calls have to be made for every chunk, as each moves its own cursors and
            // counts. Joining them with || in one expression would skip the second whenever the
            // first says yes.
            const bool byIdx1 = idx1.onChunk(c), byOdml = odml.onChunk(c);
            if (watch != nullptr) watch->chunk(c, byIdx1 || byOdml);
        },
        [&](const Gap& g) {
            if (watch != nullptr) watch->gap(g);
            if (out->gapCount++ < kListedDamage) out->gaps.push_back(g);
        });
    if (rc != kExitOk) return rc;
    // finish() still reads from the cursors, so it comes before the test of failed().
    idx1.finish();
    odml.finish();
    if (idx1.failed() || odml.failed()) return readFailed(path, "the index");

    judgeSizes(out);
    out->problems.insert(out->problems.end(), cuts.begin(), cuts.end());
    std::vector<Finding> damage;
    for (const MoviChunk& c : out->overlaps) {
        damage.push_back({"damage", c.pos,
                          "the chunk " + fourccText(c.id) + " at " + num(c.pos) + " declares " + num(c.size) +
                              " bytes, but the next chunk begins " + num(c.room) + " bytes into them"});
    }
    for (const Gap& g : out->gaps) {
        damage.push_back({"damage", g.pos, num(g.size) + " bytes at " + num(g.pos) + " are no chunk (" +
                                               skipReason(g.reason) + "); the walk stepped over them"});
    }
    // Overlaps and gaps were gathered apart; sorting puts them in file order, with an overlap
    // before a gap at the same position.
    std::stable_sort(damage.begin(), damage.end(), [](const Finding& a, const Finding& b) { return a.pos < b.pos; });
    if (damage.size() > kListedDamage) damage.resize(kListedDamage);
    // Each list was capped on its own, so both together may exceed the limit. With a limit of 10,
    // 12 gaps and 3 overlaps store 13 findings, 10 remain, and 5 are reported as not listed.
    const uint64_t more = out->gapCount + out->overlapCount - damage.size();
    if (more != 0) damage.push_back({"damage", 0, num(more) + " more damaged stretches are not listed"});
    out->problems.insert(out->problems.end(), damage.begin(), damage.end());

    // The index the seeks read is judged; the other is counted only (a
    // camera's idx1 beside complete OpenDML indexes is no fault).
    IndexHealth& used = desc.seekIndex == ZVAVI_SEEK_INDEX_OPENDML ? out->odml : out->idx1;
    used.used = true;
    if (used.present) {
        judgeIndex(used, *out, out);
    } else if (!out->idx1.present && !out->odml.present) {
        // Looks at the findings gathered so far: an unwritten size is a likely reason for a
        // missing index, so the text changes with it.
        const bool sizes = std::any_of(out->problems.begin(), out->problems.end(),
                                       [](const Finding& f) { return f.kind == "sizes"; });
        out->problems.push_back({"index", 0, sizes ? "no index found: an idx1 after movi data whose size was never "
                                                     "written is not seen; seeks need a recovery"
                                                   : "no index (neither idx1 nor OpenDML): seeks need a recovery"});
    } else {
        out->problems.push_back({"index", 0, std::string("the ") + (used.kind == "idx1" ? "idx1" : "OpenDML") +
                                                 " index the seeks would read is not there: they need a recovery"});
    }

    if (!judgeInterleave(d, out)) return readFailed(path, "the packets");
    for (const StreamLag& s : out->interleave) {
        // One warning per audio stream at most, for the larger of lead and lag; equal values are
        // reported as a lag.
        const bool ahead = s.leadMs > s.lagMs;
        const double worst = ahead ? s.leadMs : s.lagMs;
        if (worst > kInterleaveLimitMs) {
            char buf[160];
            snprintf(buf, sizeof buf, "audio stream %u runs %.0f ms %s the video in the file's order (at %llu)",
                     s.stream, worst, ahead ? "ahead of" : "behind",
                     static_cast<unsigned long long>(ahead ? s.leadPos : s.lagPos));
            // Goes to warnings, which do not count against "healthy" in the JSON.
            out->warnings.push_back({"interleave", ahead ? s.leadPos : s.lagPos, buf});
        }
    }
    return kExitOk;
}

// Only formats what judgeHealth gathered; nothing is read from the file. The ordered type keeps
// the keys in the order they are set here.
ordered_json healthJson(const std::string& path, const Health& h) {
    ordered_json j;
    j["schemaVersion"] = 1;
    j["file"] = shown(path);
    j["fileSize"] = h.fileSize;
    j["healthy"] = h.problems.empty();
    ordered_json forms = ordered_json::array();
    for (const RiffForm& f : h.layout.forms) {
        forms.push_back({{"pos", f.pos}, {"type", fourccText(f.type)}, {"size", f.size}, {"cut", f.cut}});
    }
    j["forms"] = forms;
    ordered_json chunks = ordered_json::object();
    for (size_t s = 0; s < h.chunksPerStream.size(); ++s) {
        // Streams without chunks are left out, so a missing key means 0.
        if (h.chunksPerStream[s] != 0) chunks[std::to_string(s)] = h.chunksPerStream[s];
    }
    j["moviChunks"] = chunks;
    ordered_json damage = ordered_json::array();
    for (const Gap& g : h.gaps) damage.push_back({{"pos", g.pos}, {"size", g.size}, {"reason", skipReason(g.reason)}});
    j["damage"] = damage;
    ordered_json overlaps = ordered_json::array();
    for (const MoviChunk& c : h.overlaps) overlaps.push_back({{"pos", c.pos}, {"size", c.size}, {"room", c.room}});
    j["overlaps"] = overlaps;
    // The full count, which may be higher than the lengths of "damage" and "overlaps", since those
    // lists are capped.
    j["damageStretches"] = h.gapCount + h.overlapCount;
    for (const IndexHealth* x : {&h.idx1, &h.odml}) {
        if (!x->present) {
            // An absent index still gets its key, with null as the value, so a reader can tell
            // "not there" from "no entries".
            j[x->kind] = nullptr;
            continue;
        }
        ordered_json i = {{"usedBySeeks", x->used},
                          {"entries", x->entries},
                          {"pointAtNoChunk", x->pointAtNothing},
                          {"unnamedChunks", x->unnamedChunks},
                          {"lastEntryEnd", x->lastEnd},
                          {"otherSizeEntries", x->otherSize},
                          {"zeroSizeEntries", x->zeroSize},
                          {"videoEntries", x->videoEntries},
                          {"keyFrames", x->keyFrames}};
        if (x->kind == "idx1") {
            i["declaredEntries"] = x->declared;
            i["offsets"] = x->relative ? "relative" : "absolute";
        } else {
            i["standardIndexes"] = x->standardIndexes;
            i["missingStandardIndexes"] = x->badStandardIndexes;
        }
        j[x->kind] = i;
    }
    ordered_json lag = ordered_json::array();
    for (const StreamLag& s : h.interleave) {
        lag.push_back({{"stream", s.stream},
                       {"audioLeadMs", std::llround(s.leadMs)},
                       {"audioLeadPos", s.leadPos},
                       {"audioLagMs", std::llround(s.lagMs)},
                       {"audioLagPos", s.lagPos}});
    }
    j["interleave"] = lag;
    ordered_json problems = ordered_json::array();
    for (const Finding& f : h.problems) problems.push_back({{"kind", f.kind}, {"pos", f.pos}, {"text", f.text}});
    j["problems"] = problems;
    ordered_json warnings = ordered_json::array();
    for (const Finding& f : h.warnings) warnings.push_back({{"kind", f.kind}, {"pos", f.pos}, {"text", f.text}});
    j["warnings"] = warnings;
    return j;
}

}  // namespace zvtool
