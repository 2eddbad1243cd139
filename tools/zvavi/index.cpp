// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// index: the idx1 key frames walked with the raw-file cursor.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "common.h"
#include "view.h"

namespace zvtool {

namespace {

// Where a backward walk without --from starts: the last stream-00 video
// entry of the index, in the index's own offset space.
uint32_t lastVideoOffset(ZVAviDemux* h) {
    IndexEntries idx1;
    readIndex(h, ZVAVI_INDEX_WALK_IDX1, &idx1);
    uint32_t last = 0;
    for (const ZVAviIndexEntry& e : idx1.entries) {
        // The largest offset wins rather than the final entry, so the order of entries in the
        // index does not matter. Both chunk kinds of stream 00 count, and an index without either
        // gives 0.
        if ((e.id == fourcc("00dc") || e.id == fourcc("00db")) && e.storedOffset > last) last = e.storedOffset;
    }
    return last;
}

// Two readers take turns: the demuxer finds where idx1 lies and, for a backward walk without
// --from, where to start; then its scope ends and the raw-file cursor does the walk on a file
// opened anew.
int indexCommand(const std::string& path, uint32_t from, bool fromGiven, bool reverse, bool json) {
    uint32_t idx1 = 0;
    uint32_t lastOffset = 0;
    {
        Demuxer d;
        if (int rc = openDemuxer(path, d)) return rc;
        if (ZVAviPushGetIdx1Offset(d.handle, &idx1) != STATUS_OK) {
            fprintf(stderr, "zvavi: %s: no idx1 index\n", named(path).c_str());
            return kExitFailed;
        }
        if (reverse && !fromGiven) lastOffset = lastVideoOffset(d.handle);
    }
    _ZVfile* file = nullptr;
    if (isUrl(path) || ZVOpenFile(path.c_str(), &file) != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: the raw-file cursor reads local files only\n", named(path).c_str());
        return kExitUsage;
    }
    if (reverse && !fromGiven) from = lastOffset;
    AviIndexCursor* cursor = nullptr;
    ZVStatus st = ZVAviIndexOpen(file, idx1, &cursor);
    if (st == STATUS_OK) st = ZVAviIndexSeek(cursor, from);
    ordered_json list = ordered_json::array();
    uint32_t frame = 0;
    // A failed open or seek skips the loop and leaves its status for the exit code. Otherwise a
    // step ends the walk, and STATUS_END is the one ending that counts as success.
    while (st == STATUS_OK) {
        uint32_t offset = 0, end = 0;
        st = reverse ? ZVAviIndexPrevIFrame(cursor, &offset, &end, &frame)
                     : ZVAviIndexNextIFrame(cursor, &offset, &end, &frame);
        if (st != STATUS_OK) break;
        if (json) {
            list.push_back({{"offset", offset}, {"endOffset", end}, {"frame", frame}});
        } else {
            printf("frame %8u  offset %10u  end %10u\n", frame, offset, end);
        }
    }
    // The cursor stays null when the open gave none. It is closed before the file because it was
    // opened on that file.
    if (cursor != nullptr) ZVAviIndexClose(cursor);
    ZVCloseFile(file);
    if (json) printKeyFrames(path, from, reverse, std::move(list));
    return st == STATUS_END ? kExitOk : kExitFailed;
}

}  // namespace

Command addIndexCommand(CLI::App& parent) {
    struct Options {
        std::string path;
        uint32_t from = 0;
        bool reverse = false;
        bool json = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("index", "Walk the idx1 key frames with the raw-file cursor");
    app->add_option("file", o->path, "AVI file")->required();
    CLI::Option* from = app->add_option("--from", o->from, "idx1 offset to seek to first (default: the start, or the last video entry with --reverse)");
    app->add_flag("--reverse", o->reverse, "step backward");
    app->add_flag("--json", o->json, "JSON output");
    // The option's count tells an explicit --from 0 from no --from at all: with --reverse the
    // first seeks to 0, the second to the last video entry.
    return {app, [o, from] { return indexCommand(o->path, o->from, from->count() != 0, o->reverse, o->json); }};
}

}  // namespace zvtool
