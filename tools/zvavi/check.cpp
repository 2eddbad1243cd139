// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// check: a health report of the file, exit status 7 when it has problems.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "escape.h"
#include "health.h"
#include "names.h"

namespace zvtool {

namespace {

// Builds one output line from several printf calls: the counts are printed for any index, the
// offsets and standard-index parts only when the object has those keys. Counts go through dump(),
// which turns a JSON integer into plain digits, so no format specifier has to match its type.
void printIndex(const ordered_json& i, const char* kind) {
    // A null object stands for a file without this index. It has to be caught before the lookups
    // below, because looking up a key in a const null value throws.
    if (i.is_null()) {
        printf("%s: none\n", kind);
        return;
    }
    printf("%s%s: %s entries", kind, i["usedBySeeks"].get<bool>() ? " (the seeks read it)" : " (not read by the seeks)",
           i["entries"].dump().c_str());
    if (i.contains("offsets")) printf(" (%s offsets)", i["offsets"].get<std::string>().c_str());
    if (i.contains("standardIndexes")) printf(" in %s standard indexes", i["standardIndexes"].dump().c_str());
    printf(", %s video key frames of %s video entries, %s of size 0; %s point at no chunk, %s of another size, "
           "%s chunks unnamed\n",
           i["keyFrames"].dump().c_str(), i["videoEntries"].dump().c_str(), i["zeroSizeEntries"].dump().c_str(),
           i["pointAtNoChunk"].dump().c_str(), i["otherSizeEntries"].dump().c_str(), i["unnamedChunks"].dump().c_str());
}

// Works only from the JSON object that --json would print, so the two outputs take their figures
// from one place. Every key looked up here without a contains() test must be in the object, since
// a const lookup cannot add a missing one.
void printHealth(const ordered_json& j) {
    const uint64_t size = j["fileSize"].get<uint64_t>();
    printf("%s: %llu bytes (%s)\n", terminalText(j["file"].get<std::string>()).c_str(), static_cast<unsigned long long>(size),
           humanSize(size).c_str());
    for (const ordered_json& f : j["forms"]) {
        printf("RIFF %s at %s: %s bytes declared%s\n", f["type"].get<std::string>().c_str(), f["pos"].dump().c_str(),
               f["size"].dump().c_str(), f["cut"].get<bool>() ? ", more than the file holds" : "");
    }
    printf("movi chunks:");
    for (const auto& [stream, count] : j["moviChunks"].items()) printf(" stream %s: %s", stream.c_str(), count.dump().c_str());
    printf("\n");
    printIndex(j["idx1"], "idx1");
    printIndex(j["opendml"], "OpenDML");
    for (const ordered_json& s : j["interleave"]) {
        printf("interleave: audio stream %s at most %s ms ahead of the video, %s ms behind\n", s["stream"].dump().c_str(),
               s["audioLeadMs"].dump().c_str(), s["audioLagMs"].dump().c_str());
    }
    for (const ordered_json& w : j["warnings"]) {
        printf("warning: %s: %s\n", w["kind"].get<std::string>().c_str(), w["text"].get<std::string>().c_str());
    }
    // Only problems decide the verdict. Warnings are printed above, yet a file that has nothing
    // but warnings is still called healthy and exits with 0.
    if (j["problems"].empty()) {
        printf("healthy: no problems found\n");
        return;
    }
    printf("%s:\n", counted(j["problems"].size(), "problem", "problems").c_str());
    for (const ordered_json& p : j["problems"]) {
        printf("  %s: %s\n", p["kind"].get<std::string>().c_str(), p["text"].get<std::string>().c_str());
    }
}

// On an early return *out stays null, which eachFile reads as a failed file. A file that was
// examined fills *out even when it has problems.
int checkOne(const std::string& path, bool json, ordered_json* out) {
    Demuxer d;
    // With keepUnplayable set, a file whose streams cannot be played still gets its report.
    if (int rc = openDemuxer(path, d, true)) return rc;
    Health h;
    if (int rc = judgeHealth(path, d, &h)) return rc;
    ordered_json j = healthJson(path, h);
    // The text has to be printed before the move below, which takes the contents of j.
    if (!json) printHealth(j);
    *out = std::move(j);
    return h.problems.empty() ? kExitOk : kExitProblems;
}

}  // namespace

Command addCheckCommand(CLI::App& parent) {
    struct Options {
        std::vector<std::string> paths;
        bool json = false;
    };
    // The parser writes into these fields after this function has returned, so they live on the
    // heap, and the returned run function shares their ownership. The inner lambda can capture by
    // reference because eachFile calls it only while it is itself running.
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("check", "Health report: cut, index coverage, damage, interleave");
    app->add_option("file", o->paths, "AVI files or http:// URLs")->required();
    app->add_flag("--json", o->json, "JSON output (schema in docs/TOOL.md)");
    return {app, [o] {
                return eachFile(o->paths, o->json,
                                [&](const std::string& path, ordered_json* out) { return checkOne(path, o->json, out); });
            }};
}

}  // namespace zvtool
