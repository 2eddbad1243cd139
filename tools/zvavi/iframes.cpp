// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// iframes: the key-frame table walked with the demuxer's key-frame steps.
#include <stdio.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "common.h"

namespace zvtool {

namespace {

int iframesCommand(const std::string& path, uint64_t from, bool reverse, bool recover, bool json) {
    Demuxer d;
    if (int rc = openDemuxer(path, d)) return rc;
    if (recover) {
        if (int rc = recoverIndex(d.handle, path, !json && isatty(2) != 0)) return rc;
    }
    ZVStatus st = ZVAviPushInitIFrame(d.handle, from);
    ordered_json list = ordered_json::array();
    if (st != STATUS_OK) {
        uint8_t indexed = 0;
        ZVAviPushTrickModeSupport(d.handle, &indexed);
        fprintf(stderr, "zvavi: %s: no key-frame table from position %llu (%s%s)\n", named(path).c_str(),
                static_cast<unsigned long long>(from), statusName(st),
                indexed ? "" : ": the file has no index; --recover recovers it");
        return kExitFailed;
    }
    if (!json) {
        printf("cursor on the first key frame at or after position %llu; %s:\n",
               static_cast<unsigned long long>(from),
               reverse ? "stepping backward from it" : "it and the steps forward from it");
    }
    auto emit = [&](uint64_t pos, uint32_t size, uint32_t frame) {
        if (json) {
            list.push_back({{"position", pos}, {"size", size}, {"frame", frame}});
        } else {
            printf("frame %8u  position %12llu  size %8u\n", frame, static_cast<unsigned long long>(pos), size);
        }
    };
    uint64_t pos = 0;
    uint32_t size = 0, frame = 0;
    if (!reverse) {
        // A step forward goes past the key frame the cursor is on; a step
        // forward and one back return it. When the position lies after every
        // key frame, the cursor is one past the last and the step back
        // returns a key frame before the position: nothing to list.
        (void)ZVAviPushNextIFrame(d.handle, &pos, &size, &frame);
        if (ZVAviPushPrevIFrame(d.handle, &pos, &size, &frame) == STATUS_OK && pos >= from)
            emit(pos, size, frame);
    }
    for (;;) {
        st = reverse ? ZVAviPushPrevIFrame(d.handle, &pos, &size, &frame)
                     : ZVAviPushNextIFrame(d.handle, &pos, &size, &frame);
        if (st != STATUS_OK) break;
        emit(pos, size, frame);
    }
    if (json) printKeyFrames(path, from, reverse, std::move(list));
    return st == STATUS_END ? kExitOk : kExitFailed;
}

}  // namespace

Command addIframesCommand(CLI::App& parent) {
    struct Options {
        std::string path;
        uint64_t from = 0;
        bool reverse = false;
        bool recover = false;
        bool json = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("iframes", "Walk the key-frame table");
    app->add_option("file", o->path, "AVI file or http:// URL")->required();
    app->add_option("--from", o->from, "file position to start from");
    app->add_flag("--reverse", o->reverse, "step backward");
    app->add_flag("--recover", o->recover, "recover the index by a scan of the movi data first");
    app->add_flag("--json", o->json, "JSON output");
    return {app, [o] { return iframesCommand(o->path, o->from, o->reverse, o->recover, o->json); }};
}

}  // namespace zvtool
