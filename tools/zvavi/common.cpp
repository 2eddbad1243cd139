// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "common.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace zvtool {

const char* statusName(ZVStatus s) {
    if (s == STATUS_OK) return "ok";
    if (s == STATUS_END) return "end";
    if (s == STATUS_ERROR) return "error";
    return "platform-error";
}

std::string fourccText(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((v >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

bool isUrl(const std::string& path) {
    return ZVNCompareAsciiCaseInsensitively(path.c_str(), "http://", 7) != 0;
}

std::string shown(const std::string& path) {
    if (!isUrl(path)) return path;
    const size_t hostStart = 7;
    const size_t hostEnd = path.find_first_of("/?#", hostStart);
    const size_t at = path.rfind('@', hostEnd == std::string::npos ? path.size() : hostEnd);
    if (at == std::string::npos || at < hostStart) return path;
    return path.substr(0, hostStart) + "***@" + path.substr(at + 1);
}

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

int openDemuxer(const std::string& path, Demuxer& d) {
    ZVAviOpenFailure f = {ZVAVI_REASON_NONE, 0};
    if (ZVAviPushOpenEx(path.c_str(), nullptr, &d.handle, &f) == STATUS_OK) return kExitOk;
    fprintf(stderr, "zvavi: %s: %s\n", shown(path).c_str(), failureText(f).c_str());
    const int rc = exitForReason(f.reason);
    return rc != kExitOk ? rc : kExitFailed;
}

bool makeDirectories(const std::string& path) {
    struct stat st;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

void printJson(const ordered_json& j) { printf("%s\n", j.dump(2).c_str()); }

namespace {
bool gProgressBar = false;
}

void enableProgressBar(bool on) { gProgressBar = on; }

void onProgress(uint32_t percent) {
    if (!gProgressBar) return;
    const int width = 40;
    const int filled = static_cast<int>(percent > 100 ? 100 : percent) * width / 100;
    fprintf(stderr, "\rbuilding seek table [%.*s%*s] %3u%%", filled, "########################################",
            width - filled, "", percent);
    if (percent >= 100) fputc('\n', stderr);
    fflush(stderr);
}

}  // namespace zvtool
