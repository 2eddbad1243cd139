// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "health.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace zvtool {

namespace {

// The entries of one index against the chunks the walk found: which name a
// chunk of their id at their place, which chunks go unnamed.
// Only chunks before `limit` are expected to be named.
void cover(const std::vector<ZVAviIndexEntry>& entries, const MoviScan& scan, int videoStream, uint64_t limit,
           IndexHealth* h) {
    std::unordered_map<uint64_t, const MoviChunk*> chunkAt;
    chunkAt.reserve(scan.chunks.size());
    for (const MoviChunk& c : scan.chunks) {
        if (c.stream != ZVAVI_CHUNK_NO_STREAM) chunkAt.emplace(c.pos, &c);
    }
    std::unordered_set<uint64_t> named;
    named.reserve(entries.size());
    h->entries = entries.size();
    for (const ZVAviIndexEntry& e : entries) {
        if (e.stream == ZVAVI_CHUNK_NO_STREAM) continue;  // "rec " list entries and the like
        if (e.size == 0) ++h->zeroSize;
        if (static_cast<int>(e.stream) == videoStream) {
            ++h->videoEntries;
            if ((e.flags & ZVAVI_INDEX_ENTRY_KEY) != 0) ++h->keyFrames;
        }
        auto it = chunkAt.find(e.position);
        if (it == chunkAt.end() || it->second->id != e.id) {
            if (h->pointAtNothing++ == 0) h->firstAtNothing = e.position;
        } else {
            named.insert(e.position);
            if (it->second->size != e.size && h->otherSize++ == 0) h->firstOtherSize = e.position;
        }
    }
    for (const MoviChunk& c : scan.chunks) {
        if (c.pos < limit && c.stream != ZVAVI_CHUNK_NO_STREAM && named.count(c.pos) == 0) {
            if (h->unnamedChunks++ == 0) h->firstUnnamed = c.pos;
        }
    }
}

void judgeIndex(const IndexHealth& h, Health* out) {
    const std::string& k = h.kind;
    char buf[256];
    if (h.declared > h.entries) {
        snprintf(buf, sizeof buf, "%s is cut: it holds %llu of the %llu entries its size announces", k.c_str(),
                 static_cast<unsigned long long>(h.entries), static_cast<unsigned long long>(h.declared));
        out->problems.push_back({"index", 0, buf});
    }
    if (h.pointAtNothing != 0) {
        snprintf(buf, sizeof buf, "%llu %s entries point at no chunk of their id (the first at %llu)",
                 static_cast<unsigned long long>(h.pointAtNothing), k.c_str(),
                 static_cast<unsigned long long>(h.firstAtNothing));
        out->problems.push_back({"index", h.firstAtNothing, buf});
    }
    if (h.otherSize != 0) {
        snprintf(buf, sizeof buf, "%llu %s entries give their chunk another size than its header (the first at %llu)",
                 static_cast<unsigned long long>(h.otherSize), k.c_str(),
                 static_cast<unsigned long long>(h.firstOtherSize));
        out->problems.push_back({"index", h.firstOtherSize, buf});
    }
    if (h.unnamedChunks != 0) {
        snprintf(buf, sizeof buf, "%llu chunks of movi are named by no %s entry (the first at %llu)",
                 static_cast<unsigned long long>(h.unnamedChunks), k.c_str(),
                 static_cast<unsigned long long>(h.firstUnnamed));
        out->problems.push_back({"index", h.firstUnnamed, buf});
    }
    if (h.videoEntries != 0 && h.keyFrames == 0) {
        out->problems.push_back({"index", 0, k + " marks no video key frame: seeks find none without a recovery"});
    }
    if (h.badStandardIndexes != 0) {
        snprintf(buf, sizeof buf, "%u of %u standard indexes named by the super indexes are not there",
                 h.badStandardIndexes, h.standardIndexes);
        out->problems.push_back({"opendml", 0, buf});
    }
}

// Seconds of one chunk of an audio stream: bytes over the sample size for
// a stream of fixed-size samples, one frame of dwScale / dwRate otherwise.
struct AudioClock {
    uint32_t stream = 0;
    tagStreamHeader sh{};
    uint32_t avgBytesPerSec = 0;
    double seconds(uint32_t bytes) const {
        if (bytes == 0) return 0;
        if (sh.dwSampleSize != 0 && sh.dwRate != 0) {
            return static_cast<double>(bytes) / sh.dwSampleSize * sh.dwScale / sh.dwRate;
        }
        if (sh.dwRate != 0) return static_cast<double>(sh.dwScale) / sh.dwRate;
        return avgBytesPerSec != 0 ? static_cast<double>(bytes) / avgBytesPerSec : 0;
    }
};

void judgeInterleave(const Demuxer& d, Health* out) {
    ZVAviDemux* h = d.handle;
    tagStreamHeader vsh;
    ZVAviVideoFormat vf;
    if (ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_VIDEO, &vsh, &vf) != STATUS_OK || vsh.dwRate == 0) return;
    const double frame = static_cast<double>(vsh.dwScale) / vsh.dwRate;
    std::vector<AudioClock> clocks;
    const int32_t selected = describe(h).selectedAudio;
    for (uint32_t i = 0; i < ZVaviPushGetAudioStreamCount(h); ++i) {
        if (ZVaviPushSelectAudioStream(h, i) != STATUS_OK) continue;
        AudioClock c;
        ZVAviAudioFormat af;
        if (ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_AUDIO, &c.sh, &af) != STATUS_OK) continue;
        c.stream = ZVAviPushGetAudioStreamID(h);
        c.avgBytesPerSec = af.nAvgBytesPerSec;
        clocks.push_back(c);
    }
    if (selected >= 0) ZVaviPushSelectAudioStream(h, static_cast<uint32_t>(selected));
    size_t every = out->scan.chunks.size() / kLagPoints + 1;
    for (const AudioClock& c : clocks) {
        double video = 0, audio = 0, lead = 0, lag = 0;
        bool seenVideo = false, seenAudio = false;
        std::vector<LagPoint> series;
        size_t n = 0;
        for (const MoviChunk& m : out->scan.chunks) {
            const int s = m.stream == ZVAVI_CHUNK_NO_STREAM ? -1 : static_cast<int>(m.stream);
            if (s == out->videoStream) {
                video += frame;
                seenVideo = true;
            } else if (s == static_cast<int>(c.stream)) {
                audio += c.seconds(m.size);
                seenAudio = true;
            } else {
                continue;
            }
            // Only while both streams still run: a stream that simply ends
            // first is no interleave fault.
            if (!seenVideo || !seenAudio) continue;
            if (audio - video > lead) lead = audio - video;
            if (video - audio > lag) lag = video - audio;
            if (n++ % every == 0) series.push_back({m.pos, (audio - video) * 1000});
        }
        out->interleave.push_back({c.stream, lead * 1000, lag * 1000, std::move(series)});
    }
}

}  // namespace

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

int judgeHealth(const std::string& path, const Demuxer& d, Health* out) {
    if (!readStructure(d.handle, &out->layout)) {
        fprintf(stderr, "zvavi: %s: the library cannot walk its RIFF structure%s\n", named(path).c_str(),
                isUrl(path) ? " (reading over http failed)" : "");
        return isUrl(path) ? kExitNoUrl : kExitNotAvi;
    }
    if (int rc = walkMovi(path, d.handle, &out->scan)) return rc;
    out->fileSize = describe(d.handle).fileSize;
    const Structure& L = out->layout;
    out->videoStream = ZVAviPushGetStreamInfo(d.handle, ZVAVI_STREAM_VIDEO, nullptr, nullptr) == STATUS_OK
                           ? static_cast<int>(ZVAviPushGetVideoStreamID(d.handle))
                           : -1;
    char buf[256];

    for (const RiffForm& f : L.forms) {
        if (!f.cut) continue;
        if (f.size == 0xFFFFFFFFu || f.size == 0) {
            snprintf(buf, sizeof buf, "the RIFF size was never written (%llu): a recording that was not finished",
                     static_cast<unsigned long long>(f.size));
            out->problems.push_back({"sizes", f.pos, buf});
        } else {
            snprintf(buf, sizeof buf,
                     "the file is cut at %llu: the RIFF form at %llu declares %llu bytes, to end at %llu (%llu missing)",
                     static_cast<unsigned long long>(out->fileSize), static_cast<unsigned long long>(f.pos),
                     static_cast<unsigned long long>(f.size), static_cast<unsigned long long>(f.pos + 8 + f.size),
                     static_cast<unsigned long long>(f.pos + 8 + f.size - out->fileSize));
            out->problems.push_back({"cut", out->fileSize, buf});
        }
    }
    // A cut index chunk is the index's problem, reported with it.
    for (const MoviChunk& c : out->scan.chunks) {
        if (c.whole || c.stream == ZVAVI_CHUNK_NO_STREAM) continue;
        snprintf(buf, sizeof buf, "the last chunk (%s at %llu) is cut: %llu of its %u bytes are there",
                 fourccText(c.id).c_str(), static_cast<unsigned long long>(c.pos),
                 static_cast<unsigned long long>(out->fileSize - c.pos - 8), c.size);
        out->problems.push_back({"cut", c.pos, buf});
    }
    if (out->scan.pastLists != 0) {
        const MoviChunk* first = nullptr;
        for (const MoviChunk& c : out->scan.chunks) {
            if (c.pastLists) {
                first = &c;
                break;
            }
        }
        snprintf(buf, sizeof buf,
                 "%llu chunks lie past the end of the movi lists the headers declare (the first at %llu): "
                 "their sizes were never written",
                 static_cast<unsigned long long>(out->scan.pastLists), static_cast<unsigned long long>(first->pos));
        out->problems.push_back({"sizes", first->pos, buf});
    }
    std::vector<Finding> damage;
    for (const MoviChunk& c : out->scan.chunks) {
        if (!c.overlaps) continue;
        snprintf(buf, sizeof buf, "the chunk %s at %llu declares %u bytes, but the next chunk begins %u bytes into them",
                 fourccText(c.id).c_str(), static_cast<unsigned long long>(c.pos), c.size, c.room);
        damage.push_back({"damage", c.pos, buf});
    }
    for (const Gap& g : out->scan.gaps) {
        snprintf(buf, sizeof buf, "%llu bytes at %llu are no chunk (%s); the walk stepped over them",
                 static_cast<unsigned long long>(g.size), static_cast<unsigned long long>(g.pos), skipReason(g.reason));
        damage.push_back({"damage", g.pos, buf});
    }
    std::stable_sort(damage.begin(), damage.end(), [](const Finding& a, const Finding& b) { return a.pos < b.pos; });
    out->problems.insert(out->problems.end(), damage.begin(), damage.end());

    IndexEntries idx1;
    out->idx1.kind = "idx1";
    readIndex(d.handle, ZVAVI_INDEX_WALK_IDX1, &idx1);
    if (idx1.present) {
        out->idx1.present = true;
        out->idx1.declared = idx1.summary.declared;
        out->idx1.relative = idx1.summary.relative != 0;
        // Beside OpenDML indexes, idx1 names the chunks of the first RIFF
        // form only, for players that know no "AVIX" form.
        const bool firstFormOnly = L.forms.size() > 1 && !L.forms[0].cut;
        const uint64_t limit = firstFormOnly ? L.forms[0].pos + 8 + L.forms[0].size : UINT64_MAX;
        cover(idx1.entries, out->scan, out->videoStream, limit, &out->idx1);
        judgeIndex(out->idx1, out);
    }
    IndexEntries odml;
    out->odml.kind = "opendml";
    readIndex(d.handle, ZVAVI_INDEX_WALK_OPENDML, &odml);
    if (odml.present && odml.summary.declared != 0) {
        out->odml.present = true;
        out->odml.standardIndexes = odml.summary.declared;
        out->odml.badStandardIndexes = odml.summary.missing;
        cover(odml.entries, out->scan, out->videoStream, UINT64_MAX, &out->odml);
        judgeIndex(out->odml, out);
    }
    if (!out->idx1.present && !out->odml.present) {
        out->problems.push_back({"index", 0, "no index (neither idx1 nor OpenDML): seeks need a recovery"});
    }

    judgeInterleave(d, out);
    for (const StreamLag& s : out->interleave) {
        const double worst = s.leadMs > s.lagMs ? s.leadMs : s.lagMs;
        if (worst > kInterleaveLimitMs) {
            snprintf(buf, sizeof buf, "audio stream %u runs %.0f ms %s of the video in the file's order", s.stream,
                     worst, s.leadMs > s.lagMs ? "ahead" : "behind");
            out->warnings.push_back({"interleave", 0, buf});
        }
    }
    return kExitOk;
}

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
    std::vector<uint64_t> perStream(100, 0);
    for (const MoviChunk& c : h.scan.chunks) {
        if (c.stream < perStream.size()) ++perStream[c.stream];
    }
    for (size_t s = 0; s < perStream.size(); ++s) {
        if (perStream[s] != 0) chunks[std::to_string(s)] = perStream[s];
    }
    j["moviChunks"] = chunks;
    ordered_json damage = ordered_json::array();
    for (const Gap& g : h.scan.gaps) damage.push_back({{"pos", g.pos}, {"size", g.size}, {"reason", skipReason(g.reason)}});
    j["damage"] = damage;
    ordered_json overlaps = ordered_json::array();
    for (const MoviChunk& c : h.scan.chunks) {
        if (c.overlaps) overlaps.push_back({{"pos", c.pos}, {"size", c.size}, {"room", c.room}});
    }
    j["overlaps"] = overlaps;
    for (const IndexHealth* x : {&h.idx1, &h.odml}) {
        if (!x->present) {
            j[x->kind] = nullptr;
            continue;
        }
        ordered_json i = {{"entries", x->entries},
                          {"pointAtNoChunk", x->pointAtNothing},
                          {"unnamedChunks", x->unnamedChunks},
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
        lag.push_back({{"stream", s.stream}, {"audioLeadMs", std::llround(s.leadMs)}, {"audioLagMs", std::llround(s.lagMs)}});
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
