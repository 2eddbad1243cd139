// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// What the inspector's commands share: exit statuses, opening a file or URL
// as a player would, names for values, and the progress bar.
#pragma once

#include <stdint.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zvavi.h"

namespace CLI {
class App;
}

namespace zvtool {

using nlohmann::ordered_json;

// Exit statuses, documented in docs/TOOL.md.
enum Exit {
    kExitOk = 0,
    kExitUsage = 2,
    kExitNoFile = 3,
    kExitNotAvi = 4,
    kExitNoUrl = 5,
    kExitFailed = 6,
    kExitProblems = 7,  // check: the file has problems
};

// A command adds its subcommand and options to the application; run is
// called when its subcommand was the one parsed and returns the exit status.
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

Command addInfoCommand(CLI::App& parent);
Command addDemuxCommand(CLI::App& parent);
Command addSeekCommand(CLI::App& parent);
Command addIframesCommand(CLI::App& parent);
Command addIndexCommand(CLI::App& parent);
Command addCheckCommand(CLI::App& parent);
Command addRepairCommand(CLI::App& parent);
Command addMapCommand(CLI::App& parent);

// demux --packets (packets.cpp).
struct PacketOptions {
    int stream = -1;            // -1 = all
    std::string select;         // --select-streams: "v", "a", "a:N" or a stream number; "" = all
    std::string entries;        // --show-entries: fields, comma-separated; "" = every field
    double seekSeconds = -1;    // < 0 = from the start
    bool json = false, csv = false;
};
int packetsCommand(const std::string& path, const PacketOptions& o);

const char* statusName(ZVStatus s);
std::string fourccText(uint32_t v);
bool isUrl(const std::string& path);
// "https", "ftp"... for a path of the form SCHEME://..., "" otherwise.
std::string urlScheme(const std::string& path);

// The name to give for a file or URL in JSON: a URL's user information (a
// password, say) is never shown.
std::string shown(const std::string& path);
// The same name for a terminal: control characters and bytes that are not
// UTF-8 shown visibly (escape.h).
std::string named(const std::string& path);

class Demuxer {
public:
    Demuxer() = default;
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer() { ZVAviPushClose(handle); }
    ZVAviDemux* handle = nullptr;
};

// A chunk id as the library gives it (first character least significant),
// for comparisons with what the library reports: fourcc("movi").
constexpr uint32_t fourcc(const char (&t)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

// The library's description of the open file (ZVAviPushDescribe).
ZVAviDescription describe(ZVAviDemux* h);

// Opens the file or URL; on failure prints one line naming it and the reason
// and returns the exit status. A URL of a scheme other than http:// (unless
// a file has that name) and a file with no stream to play are refused too,
// unless keepUnplayable: a file whose streams are all of kinds the library
// does not play (a type-1 DV file's one "iavs" stream) is then opened.
int openDemuxer(const std::string& path, Demuxer& d, bool keepUnplayable = false);
// The exit status for an open failure's reason (docs/TOOL.md), and the
// reason as the one stderr line gives it, with its errno, http status or
// libcurl code.
int exitForReason(int32_t reason);
std::string failureText(const ZVAviOpenFailure& failure);

// mkdir -p: true when path is a directory afterwards; errno tells otherwise.
bool makeDirectories(const std::string& path);

// Prints JSON as every command does: indented, one trailing newline.
void printJson(const ordered_json& j);
// The object every JSON output starts with: its schema version and the file.
ordered_json jsonHead(int schemaVersion, const std::string& path);
// The key-frame list of iframes and index: where it started, which way, the frames.
void printKeyFrames(const std::string& path, const ordered_json& from, bool reverse, ordered_json list);

// One report per file for commands that take several: text reports one
// after another (a blank line between); JSON the one file's object, or for
// several files {schemaVersion, files: [...]}, a file that failed given as
// {file, exitStatus}. report prints the text itself, or fills the object
// when json is set; it returns the file's exit status. The run's status is
// the first that is not 0.
int eachFile(const std::vector<std::string>& paths, bool json,
             const std::function<int(const std::string& path, ordered_json* out)>& report);

// "1 problem", "3 problems".
std::string counted(uint64_t n, const char* one, const char* many);

// h:mm:ss.mmm, rounded to the millisecond: 3.0455 -> "0:00:03.046".
std::string clockText(double seconds);

// The progress callback of the library's long builds: a bar on stderr while
// enabled (a terminal and no JSON), nothing otherwise.
void enableProgressBar(bool on);
void onProgress(uint32_t percent);
// What the bar says it is doing; "building seek table" until set.
void setProgressLabel(const char* label);

// The index's state (ZVAviPushGetIndexStatus) for info: missing, cut short,
// without key flags, recovered; and one line saying so and that `--recover`
// recovers it ("" when the index is whole).
ordered_json indexStatusJson(ZVAviDemux* h);
std::string indexStatusText(const ordered_json& status);
// --recover of seek and iframes: recovers the index by a scan of the movi
// data, with the progress bar; 0, or the exit status after printing why not.
int recoverIndex(ZVAviDemux* h, const std::string& path, bool bar);

}  // namespace zvtool
