// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Texts for statuses and open failure reasons: static, for logs and user
// messages, so that every host does not keep its own table.
#include "zvavi.h"

const char* ZVAviStatusText(ZVStatus status) {
    switch (status) {
    case STATUS_OK:
        return "ok";
    case STATUS_ERROR:
        return "error";
    case STATUS_END:
        return "no further entry";
    default:
        return "unknown status";
    }
}

const char* ZVAviReasonText(int32_t reason) {
    static const char* const kTexts[] = {
        "no failure",
        "file not found",
        "permission denied",
        "not a regular file",
        "read error",
        "not a RIFF AVI file",
        "headers damaged before the media data",
        "no stream to play",
        "no media data (\"movi\" list)",
        "out of memory",
        "http unavailable (libcurl missing)",
        "host not resolved",
        "connection refused",
        "timed out",
        "http status",
        "range requests refused",
        "redirect refused",
        "aborted by the host",
        "URL refused",
        "resource changed between requests",
        "network failure",
        "invalid argument",
        "reason not known (the platform does not tell)",
        "bad reply from the server (not http)",
    };
    static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == ZVAVI_REASON_BAD_REPLY + 1,
                  "a text for every reason");
    if (reason < 0 || reason > ZVAVI_REASON_BAD_REPLY) return "unknown reason";
    return kTexts[reason];
}
