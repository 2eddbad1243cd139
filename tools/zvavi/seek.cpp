// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// seek: seeks by time through the seek table, as a player would.
#include <stdio.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <cmath>
#include <string>
#include <vector>

#include "common.h"
#include "escape.h"

namespace zvtool {

namespace {

// "12.5" or "12.5s" seconds, "1500ms", "40000us".
bool parseTime(const std::string& text, uint64_t* us) {
    size_t used = 0;
    double v = 0;
    try {
        // std::stod throws when no number leads the text or it is out of double's range, and the
        // catch turns both into a refusal. It leaves in used the index of the first character
        // after the number, so "1500ms" gives v = 1500 and the unit "ms", hence 1500000 us.
        v = std::stod(text, &used);
    } catch (...) {
        return false;
    }
    const std::string unit = text.substr(used);
    // Covers both no unit and "s": "12.5" becomes 12.5 * 1e6 = 12500000 us.
    double factor = 1e6;
    if (unit == "ms") {
        factor = 1e3;
    } else if (unit == "us") {
        factor = 1;
    } else if (!unit.empty() && unit != "s") {
        return false;
    }
    // The negated test also refuses NaN, for which every comparison is false; v < 0 would let it
    // through.
    if (!(v >= 0) || v * factor > 1.8e19) return false;
    *us = static_cast<uint64_t>(std::llround(v * factor));
    return true;
}

// Parses every time before opening the file, so a mistyped one ends the command with the usage
// status and no seek done. After that, the audio choice and any index recovery come before the
// movi setup, and the seeks run last on the same handle.
int seekCommand(const std::string& path, const std::vector<std::string>& times, int audio, bool recover,
                bool json) {
    // Runs parallel to times: us[i] is the parsed times[i], and the text output prints the user's
    // own spelling from there.
    std::vector<uint64_t> us;
    for (const std::string& t : times) {
        uint64_t v = 0;
        if (!parseTime(t, &v)) {
            fprintf(stderr, "zvavi: %s: not a time (seconds, or a number with ms or us)\n", terminalText(t).c_str());
            return kExitUsage;
        }
        us.push_back(v);
    }
    Demuxer d;
    if (int rc = openDemuxer(path, d)) return rc;
    // A negative number means --audio was not given, and the selection call is then skipped.
    if (audio >= 0 && ZVaviPushSelectAudioStream(d.handle, static_cast<uint32_t>(audio)) != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: no audio stream %d (the file has %u)\n", named(path).c_str(), audio,
                ZVaviPushGetAudioStreamCount(d.handle));
        return kExitUsage;
    }
    if (recover) {
        // Progress is shown only when stderr (descriptor 2) is a terminal and JSON was not asked
        // for.
        if (int rc = recoverIndex(d.handle, path, !json && isatty(2) != 0)) return rc;
    }
    enableProgressBar(!json && isatty(2) != 0);
    ZVAviPushInitDemuxMovi(d.handle, nullptr, onProgress);
    ordered_json results = ordered_json::array();
    int rc = kExitOk;
    for (size_t i = 0; i < us.size(); ++i) {
        uint64_t pos = 0, audioUs = 0, audioFrames = 0, videoFrame = 0;
        ZVStatus st = ZVAviPushSeekMovi(d.handle, us[i], &pos, &audioUs, &audioFrames, &videoFrame);
        // One failed seek sets the exit status for the whole run; the loop goes on, and a later
        // success does not reset it.
        if (st != STATUS_OK) rc = kExitFailed;
        if (json) {
            // A failed seek still gets an entry, with only timeUs and status, so the array matches
            // the requested times one for one.
            ordered_json r = {{"timeUs", us[i]}, {"status", statusName(st)}};
            if (st == STATUS_OK) {
                r["position"] = pos;
                r["videoFrame"] = videoFrame;
                r["audioTimeUs"] = audioUs;
                r["audioFrames"] = audioFrames;
            }
            results.push_back(r);
        } else if (st == STATUS_OK) {
            printf("%s: position %llu%s, video frame %llu, audio %llu us, %llu audio frames\n",
                   terminalText(times[i]).c_str(),
                   static_cast<unsigned long long>(pos), pos == 0 ? " (the start of the movi data)" : "",
                   static_cast<unsigned long long>(videoFrame),
                   static_cast<unsigned long long>(audioUs), static_cast<unsigned long long>(audioFrames));
        } else {
            printf("%s: seek failed (%s)\n", terminalText(times[i]).c_str(), statusName(st));
        }
    }
    if (json) {
        ordered_json j = jsonHead(1, path);
        j["seeks"] = std::move(results);
        printJson(j);
    }
    return rc;
}

}  // namespace

Command addSeekCommand(CLI::App& parent) {
    struct Options {
        std::string path;
        std::vector<std::string> times;
        int audio = -1;
        bool recover = false;
        bool json = false;
    };
    // CLI11 keeps references to these fields and writes them when it parses, after this function
    // has returned. The returned lambda shares ownership, so the Command must be kept until
    // parsing and running are over.
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("seek", "Seek by time (seconds, or with ms / us)");
    app->add_option("file", o->path, "AVI file or http:// URL")->required();
    // Being a vector, this takes several values, and required() demands at least one.
    app->add_option("time", o->times, "times to seek to")->required();
    app->add_option("--audio", o->audio, "audio stream to report (its selection number, as info lists it)")
        ->check(CLI::Range(0, 7));
    app->add_flag("--recover", o->recover, "recover the index by a scan of the movi data first");
    app->add_flag("--json", o->json, "JSON output");
    return {app, [o] { return seekCommand(o->path, o->times, o->audio, o->recover, o->json); }};
}

}  // namespace zvtool
