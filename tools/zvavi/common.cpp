// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "common.h"

#include "escape.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <cmath>

namespace zvtool {

const char* statusName(ZVStatus s) {
    if (s == STATUS_OK) return "ok";
    if (s == STATUS_END) return "end";
    if (s == STATUS_ERROR) return "error";
    return "platform-error";
}

// Takes the least significant byte first, so 0x63643030 gives "00dc".
std::string fourccText(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((v >> (8 * i)) & 0xFF);
        // Bytes outside printable ASCII become '.', so the result has four characters whatever the
        // value. Different ids can therefore give the same text.
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

bool isUrl(const std::string& path) {
    return ZVNCompareAsciiCaseInsensitively(path.c_str(), "http://", 7) != 0;
}

std::string urlScheme(const std::string& path) {
    const size_t colon = path.find("://");
    if (colon == std::string::npos || colon == 0) return "";
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // Setting bit 0x20 folds upper case to lower, so a single range test covers both.
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return "";
    }
    return path.substr(0, colon);
}

std::string named(const std::string& path) { return terminalText(shown(path)); }

std::string shown(const std::string& path) {
    if (!isUrl(path)) return path;
    const size_t hostStart = 7;
    const size_t hostEnd = path.find_first_of("/?#", hostStart);
    const size_t at = path.rfind('@', hostEnd == std::string::npos ? path.size() : hostEnd);
    if (at == std::string::npos || at < hostStart) return path;
    return path.substr(0, hostStart) + "***@" + path.substr(at + 1);
}

// The default covers every reason not listed, so a new reason that has nothing to do with the
// network needs its own case here.
int exitForReason(int32_t reason) {
    switch (reason) {
    case ZVAVI_REASON_NONE:
        return kExitOk;
    case ZVAVI_REASON_NOT_FOUND:
    case ZVAVI_REASON_PERMISSION:
    case ZVAVI_REASON_NOT_REGULAR:
    case ZVAVI_REASON_READ_ERROR:
        return kExitNoFile;
    case ZVAVI_REASON_NOT_AVI:
    case ZVAVI_REASON_HEADERS_DAMAGED:
    case ZVAVI_REASON_NO_STREAM:
    case ZVAVI_REASON_NO_MOVI:
        return kExitNotAvi;
    case ZVAVI_REASON_INVALID_ARGUMENT:
        return kExitUsage;
    case ZVAVI_REASON_NO_MEMORY:
        return kExitFailed;
    default:
        return kExitNoUrl;  // every network reason
    }
}

std::string failureText(const ZVAviOpenFailure& f) {
    std::string text = ZVAviReasonText(f.reason);
    // A detail of 0 means there is no code to add. Otherwise its meaning depends on the reason: an
    // http status, a libcurl code, or an errno value that strerror can put into words.
    if (f.detail == 0) return text;
    switch (f.reason) {
    case ZVAVI_REASON_HTTP_STATUS:
        return text + " " + std::to_string(f.detail);
    case ZVAVI_REASON_NETWORK:
        return text + " (libcurl code " + std::to_string(f.detail) + ")";
    case ZVAVI_REASON_NOT_FOUND:
    case ZVAVI_REASON_PERMISSION:
    case ZVAVI_REASON_NOT_REGULAR:
    case ZVAVI_REASON_READ_ERROR:
        return text + " (" + strerror(f.detail) + ")";
    default:
        return text + " (" + std::to_string(f.detail) + ")";
    }
}

int openDemuxer(const std::string& path, Demuxer& d, bool keepUnplayable) {
    struct stat st;
    // The stat call lets a local file through whose name merely looks like a URL. Anything else
    // with a foreign scheme is refused here, so that the message names the scheme.
    if (!isUrl(path) && !urlScheme(path).empty() && ::stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "zvavi: %s: scheme not supported (%s://; URLs are read over http:// only)\n",
                named(path).c_str(), terminalText(urlScheme(path)).c_str());
        return kExitNoUrl;
    }
    ZVAviOpenFailure f = {ZVAVI_REASON_NONE, 0};
    if (ZVAviPushOpenEx(path.c_str(), nullptr, &d.handle, &f) != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: %s\n", named(path).c_str(), failureText(f).c_str());
        const int rc = exitForReason(f.reason);
        // Callers take 0 to mean that the demuxer is open, so a failed open must not return it,
        // even when the reason given is ZVAVI_REASON_NONE.
        return rc != kExitOk ? rc : kExitFailed;
    }
    // The library opens a whole file whose headers declare no stream it
    // reads (or none at all); there is nothing to play or inspect in it.
    bool readable = false;
    for (uint32_t i = 0; i < ZVAviGetStreamCount(d.handle) && !readable; ++i) {
        ZVAviStreamCodec c = {};
        c.structSize = sizeof c;
        readable = ZVAviGetStreamCodec(d.handle, i, &c) == STATUS_OK && c.readable != 0;
    }
    // describe() runs only when nothing is readable and keepUnplayable is set. A file without any
    // stream list is refused even then.
    if (!readable && !(keepUnplayable && describe(d.handle).streamLists != 0)) {
        fprintf(stderr, "zvavi: %s: %s\n", named(path).c_str(), ZVAviReasonText(ZVAVI_REASON_NO_STREAM));
        ZVAviPushClose(d.handle);
        // The Demuxer destructor closes whatever handle it holds, so the handle is cleared to
        // avoid closing it twice.
        d.handle = nullptr;
        return kExitNotAvi;
    }
    return kExitOk;
}

bool makeDirectories(const std::string& path) {
    struct stat st;
    // For "out/a/b" this makes "out", "out/a" and "out/a/b" in turn. The search starts at index 1
    // so that the leading slash of an absolute path does not give an empty first part.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // EEXIST is accepted for anything already there, even a plain file, which is why the
        // finished path is checked with stat below.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        // Leaving here matters: npos + 1 wraps to 0 and would start the search over.
        if (slash == std::string::npos) break;
    }
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        // The stat call succeeded and set no error, so errno is filled in for the caller's
        // message.
        errno = ENOTDIR;
        return false;
    }
    return true;
}

ZVAviDescription describe(ZVAviDemux* h) {
    ZVAviDescription d = {};
    // The struct is zeroed and its size set before the call, so a field that the library does not
    // fill reads as 0.
    d.structSize = sizeof d;
    ZVAviPushDescribe(h, &d);
    return d;
}

// Strings from a file (names, tags) are in no checked encoding: bytes that
// are not UTF-8 are replaced rather than ending the dump.
void printJson(const ordered_json& j) {
    printf("%s\n", j.dump(2, ' ', false, ordered_json::error_handler_t::replace).c_str());
}

ordered_json jsonHead(int schemaVersion, const std::string& path) {
    return {{"schemaVersion", schemaVersion}, {"file", shown(path)}};
}

void printKeyFrames(const std::string& path, const ordered_json& from, bool reverse, ordered_json list) {
    ordered_json j = jsonHead(1, path);
    j["from"] = from;
    j["reverse"] = reverse;
    j["keyFrames"] = std::move(list);
    printJson(j);
}

int eachFile(const std::vector<std::string>& paths, bool json,
             const std::function<int(const std::string& path, ordered_json* out)>& report) {
    int status = kExitOk;
    ordered_json files = ordered_json::array();
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!json && i != 0) printf("\n");
        fflush(stdout);  // each file's report before its own messages on stderr
        ordered_json one;
        const int rc = report(paths[i], &one);
        // Keeps the first status that is not 0 while the remaining files are still processed: 0,
        // 7, 4 ends as 7.
        if (status == kExitOk) status = rc;
        if (!json) continue;
        if (paths.size() == 1) {
            // A single file that failed prints no JSON at all; its status is the only result on
            // this side.
            if (!one.is_null()) printJson(one);
        } else {
            files.push_back(!one.is_null() ? one : ordered_json{{"file", shown(paths[i])}, {"exitStatus", rc}});
        }
    }
    if (json && paths.size() > 1) {
        // Printed once after the last file, so that the output is one JSON document.
        printJson({{"schemaVersion", 1}, {"files", files}});
    }
    return status;
}

std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string clockText(double seconds) {
    // Rounds once, before splitting into fields, so that a carry reaches them all: 59.9996 s
    // becomes 60000 ms and prints as "0:01:00.000". Negative times count as 0, and hours are not
    // wrapped.
    const unsigned long long ms = static_cast<unsigned long long>(std::llround(seconds < 0 ? 0 : seconds * 1000));
    char buf[48];
    snprintf(buf, sizeof buf, "%llu:%02llu:%02llu.%03llu", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return buf;
}

namespace {
// The progress callback receives only a percentage, with no context pointer, so its settings are
// kept at file scope. The label is stored as a pointer and must outlive its use, as a string
// literal does.
bool gProgressBar = false;
const char* gProgressLabel = "building seek table";
}

void enableProgressBar(bool on) { gProgressBar = on; }
void setProgressLabel(const char* label) { gProgressLabel = label; }

void onProgress(uint32_t percent) {
    if (!gProgressBar) return;
    const int width = 40;
    const int filled = static_cast<int>(percent > 100 ? 100 : percent) * width / 100;
    // The precision cuts the row of hashes to the filled part and the empty string is padded to
    // the rest: 50 percent gives 20 hashes and 20 spaces. The width must not exceed the length of
    // that row. The carriage return redraws the bar in place.
    fprintf(stderr, "\r%s [%.*s%*s] %3u%%", gProgressLabel, filled, "########################################",
            width - filled, "", percent);
    if (percent >= 100) fputc('\n', stderr);
    fflush(stderr);
}

ordered_json indexStatusJson(ZVAviDemux* h) {
    uint32_t flags = 0;
    ZVAviPushGetIndexStatus(h, &flags);
    // All five keys are set whatever the flags are; indexStatusText looks them up without testing
    // for them.
    return {{"missing", (flags & ZVAVI_INDEX_MISSING) != 0},
            {"cutShort", (flags & ZVAVI_INDEX_CUT_SHORT) != 0},
            {"noKeyFlags", (flags & ZVAVI_INDEX_NO_KEY_FLAGS) != 0},
            {"recovered", (flags & ZVAVI_INDEX_RECOVERED) != 0},
            {"keyFramesGuessed", (flags & ZVAVI_INDEX_KEY_FRAMES_GUESSED) != 0}};
}

// Joins the parts that apply, with "missing" taking precedence over "cut short". An index with
// neither of these and with key flags gives "", even if it was recovered.
std::string indexStatusText(const ordered_json& status) {
    std::string t;
    if (status["missing"].get<bool>()) {
        t = "missing";
    } else if (status["cutShort"].get<bool>()) {
        t = "cut short (it covers less of the file than the movi data)";
    }
    if (status["noKeyFlags"].get<bool>()) {
        t += std::string(t.empty() ? "" : "; ") + "no key-frame flags (key frames are taken from the chunk data)";
    }
    if (t.empty()) return t;
    if (status["keyFramesGuessed"].get<bool>()) t += ", guessed for this codec";
    // The hint is left out when only the key flags are lacking.
    if (status["missing"].get<bool>() || status["cutShort"].get<bool>())
        t += "; seek and iframes recover it with --recover (a scan of the movi data)";
    return t;
}

int recoverIndex(ZVAviDemux* h, const std::string& path, bool bar) {
    enableProgressBar(bar);
    setProgressLabel("recovering index");
    // Hands over the progress callback. No piece callback is given, since no movi data is pushed
    // here.
    ZVAviPushInitDemuxMovi(h, nullptr, onProgress);
    ZVStatus st = STATUS_OK;
    // Slices of 4 MiB, as a player between its frames.
    while (st == STATUS_OK) st = ZVAviPushRecoverIndex(h, 4u << 20);
    // Completes the bar and ends its line even after a failure, so that the message below starts
    // on a line of its own.
    if (bar) onProgress(100);
    // The label is shared by the whole process, so it is put back for later seek table builds.
    // STATUS_END is the only success: the loop above stops at any status other than STATUS_OK.
    setProgressLabel("building seek table");
    if (st != STATUS_END) {
        fprintf(stderr, "zvavi: %s: the index cannot be recovered (%s)\n", named(path).c_str(), statusName(st));
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace zvtool
