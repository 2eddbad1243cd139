// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "view.h"

#include <stdio.h>

#include "escape.h"

namespace zvtool {

// Fills out in one pass over the layout, appending to what it already holds. On false, out may
// still carry whatever was found before the walk stopped.
bool readStructure(ZVAviDemux* h, Structure* out) {
    ZVAviLayoutCursor cursor = {};
    ZVAviLayoutChunk c;
    ZVStatus st;
    int infoDepth = -1;  // of the INFO list being walked, -1 outside one
    while ((st = ZVAviPushLayoutNext(h, &cursor, &c)) == STATUS_OK) {
        // A chunk no deeper than the INFO list lies outside it. With the list at depth 1, chunks
        // at depth 2 are its tags and the next one at depth 1 ends it. This must come before the
        // test below, so that the same chunk can open a new INFO list.
        if (infoDepth >= 0 && c.depth <= infoDepth) infoDepth = -1;
        if (c.listType == fourcc("INFO")) {
            infoDepth = c.depth;
        } else if (infoDepth >= 0 && c.depth == infoDepth + 1 && c.listType == 0) {
            out->tags.push_back({c.id, chunkText(h, c.position)});
        }
        const bool cut = (c.flags & ZVAVI_LAYOUT_CUT) != 0;
        if (c.depth == 0) {
            out->forms.push_back({c.position, c.size, c.listType, cut});
            continue;
        }
        if (c.depth == 1) {
            out->chunks.push_back({c.position, c.id, c.listType, c.size, cut});
            // The 8 bytes are the list's id and size fields, which the declared size leaves out: a
            // list at 12 with size 300 ends at 320. A later "hdrl" replaces this value, while for
            // "movi" the first one stays.
            if (c.listType == fourcc("hdrl")) out->headerEnd = c.position + 8 + c.size;
            if (c.listType == fourcc("movi") && out->moviPos == 0) out->moviPos = c.position;
        }
        if (c.id == fourcc("avih") && out->avihPos == 0) out->avihPos = c.position;
        if (c.id == fourcc("dmlh") && out->dmlhPos == 0) out->dmlhPos = c.position;
        // The bound keeps a large stream number from growing the vector beyond 100 entries.
        if (c.stream != ZVAVI_CHUNK_NO_STREAM && c.stream < 100) {
            // Stream numbers may arrive with gaps: stream 2 coming first makes three entries, two
            // of them all zero. The reference below is taken after the resize, which could
            // otherwise leave it dangling.
            if (out->streams.size() <= c.stream) out->streams.resize(c.stream + 1);
            StreamList& s = out->streams[c.stream];
            uint64_t* slot = c.id == fourcc("strh")   ? &s.strhPos
                             : c.id == fourcc("strn") ? &s.strnPos
                             : c.id == fourcc("vprp") ? &s.vprpPos
                             : c.id == fourcc("indx") ? &s.indxPos
                                                      : nullptr;
            // Zero marks an unset slot, so the first chunk of each id wins and a repeated one is
            // ignored.
            if (slot != nullptr && *slot == 0) {
                *slot = c.position;
                // Set only together with indxPos, so both describe the same chunk.
                if (slot == &s.indxPos) s.indxSize = c.size;
            }
        }
    }
    // True needs a walk that reached its end and at least one form.
    return st == STATUS_END && !out->forms.empty();
}

// Position 0 stands for an absent chunk, so a StreamList field can be passed unchecked. An
// unreadable text and an absent one both come back empty.
std::string chunkText(ZVAviDemux* h, uint64_t pos) {
    char text[512];
    uint32_t n = 0;
    if (pos == 0 || ZVAviPushReadChunkText(h, pos, text, sizeof text, &n) != STATUS_OK) return "";
    return std::string(text, n);
}

// Holds each chunk back until the next is known, because only that one's position shows an
// overlap.
int streamMovi(const std::string& path, ZVAviDemux* h, const std::function<void(const MoviChunk&)>& chunk,
               const std::function<void(const Gap&)>& gap) {
    ZVAviChunkWalk* walk = nullptr;
    if (ZVAviPushChunkWalkOpen(h, &walk) != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: the movi data cannot be walked\n", named(path).c_str());
        return kExitNotAvi;
    }
    ZVAviChunkInfo c;
    ZVStatus st;
    MoviChunk pending;
    bool held = false;
    while ((st = ZVAviPushChunkWalkNext(walk, &c)) == STATUS_OK) {
        if (c.kind == ZVAVI_CHUNK_LIST) continue;
        if (c.kind == ZVAVI_CHUNK_SKIPPED) {
            // Gaps go out at once, while the chunk before them may still be held. A caller that
            // needs file order across both callbacks must compare positions.
            gap({c.position, c.size, c.reason});
            continue;
        }
        MoviChunk m;
        m.pos = c.position;
        m.id = c.id;
        m.size = static_cast<uint32_t>(c.size);
        m.list = c.list;
        m.stream = c.kind == ZVAVI_CHUNK_STREAM ? c.stream : ZVAVI_CHUNK_NO_STREAM;
        m.whole = (c.flags & ZVAVI_CHUNK_CUT) == 0;
        m.pastLists = (c.flags & ZVAVI_CHUNK_PAST_LISTS) != 0;
        if (held) {
            // With a held chunk at 1000 of size 500, data runs from 1008 to 1508. A next chunk at
            // 1200 overlaps it and leaves a room of 192. If the next starts at or before 1008,
            // room is 0, which avoids an unsigned wraparound.
            const uint64_t data = pending.pos + 8;
            if (m.pos < data + pending.size) {
                pending.overlaps = true;
                pending.room = m.pos > data ? static_cast<uint32_t>(m.pos - data) : 0;
            }
            chunk(pending);
        }
        pending = m;
        held = true;
    }
    ZVAviPushChunkWalkClose(walk);
    // The last chunk has no successor, so it goes out with no overlap marked. This precedes the
    // status check, so it is delivered even when the walk broke off on a failed read.
    if (held) chunk(pending);
    if (st != STATUS_END) {
        fprintf(stderr, "zvavi: %s: reading the movi data failed%s\n", named(path).c_str(),
                isUrl(path) ? " over http (a time limit, the connection or the server)" : "");
        return isUrl(path) ? kExitNoUrl : kExitNoFile;
    }
    return kExitOk;
}

// Keeps what streamMovi hands over; after a nonzero return, out holds the part read until then.
int walkMovi(const std::string& path, ZVAviDemux* h, MoviScan* out) {
    return streamMovi(
        path, h,
        [out](const MoviChunk& m) {
            if (m.pastLists && m.stream != ZVAVI_CHUNK_NO_STREAM) ++out->pastLists;
            out->chunks.push_back(m);
        },
        [out](const Gap& g) { out->gaps.push_back(g); });
}

// The return value tells only whether the index could be opened; whether all its entries were read
// is reported through complete, which stays untouched when the opening fails.
bool streamIndex(ZVAviDemux* h, uint32_t kind, ZVAviIndexSummary* summary,
                 const std::function<void(const ZVAviIndexEntry&)>& each, bool* complete) {
    ZVAviIndexWalk* walk = nullptr;
    if (ZVAviPushIndexWalkOpen(h, kind, &walk, summary) != STATUS_OK) return false;
    ZVAviIndexEntry e;
    ZVStatus st;
    while ((st = ZVAviPushIndexWalkNext(walk, &e)) == STATUS_OK) each(e);
    ZVAviPushIndexWalkClose(walk);
    if (complete != nullptr) *complete = st == STATUS_END;
    return true;
}

// False covers both a missing index and one read in part; out->present tells them apart, and the
// entries read so far are kept.
bool readIndex(ZVAviDemux* h, uint32_t kind, IndexEntries* out) {
    bool complete = false;
    out->present = streamIndex(
        h, kind, &out->summary, [out](const ZVAviIndexEntry& e) { out->entries.push_back(e); }, &complete);
    return out->present && complete;
}

// Returns string literals, so the caller frees nothing; a reason not listed gets the general word.
const char* skipReason(uint32_t reason) {
    switch (reason) {
        case ZVAVI_SKIP_BAD_ID: return "no chunk header";
        case ZVAVI_SKIP_BAD_SIZE: return "a size past its list or the file";
        case ZVAVI_SKIP_ZEROS: return "zero bytes";
        case ZVAVI_SKIP_GAVE_UP: return "no chunk header within the search bound";
        default: return "damage";
    }
}

}  // namespace zvtool
