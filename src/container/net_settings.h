// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// A demuxer's network settings: the host's abort token, the options of an
// open, and the deadline of a whole call over http.
#ifndef ZVAVI_NET_SETTINGS_H
#define ZVAVI_NET_SETTINGS_H

#include <stdint.h>

#include "ZVaviCore.h"

// The token is one flag, written and read with atomic operations: a store to
// it is async-signal-safe, so a signal handler may trigger it.
struct ZVAviAbort {
    int32_t raised;
};

// A whole open, seek, key-frame build or recovery over http ends by this
// long after it began, however the server paces its answers.
const uint32_t kDefaultCallTimeoutMs = 120000;

// Puts the options' timeouts and abort token into the demuxer's network
// settings (null options: the defaults). Before open.
void applyOpenOptions(ZVaviCore* core, const ZVAviOpenOptions* options);

// For the life of one call that may read over http: stamps the deadline
// the fetch enforces. A call made inside another keeps the outer deadline.
// On a demuxer over a path or a host handle, or whose platform has no
// fetch settings, it does nothing and reads no clock.
// The readers take a failed read for the end of what they read (a cut
// index): a call whose fetch failed (aborted, timed out, the connection
// lost) must not pass off what it built from that as the file's. What the
// demuxer keeps of the index once learnt (whether "idx1" flags key frames)
// is forgotten again when the call that learnt it was interrupted.
class NetCall {
public:
    explicit NetCall(ZVaviCore* core);
    ~NetCall();
    // A fetch failed during this call.
    bool interrupted() const;
    // The same, for code that holds the demuxer but not the call: false
    // outside a call and on a demuxer that reads no network.
    static bool interrupted(const ZVaviCore& core);
    NetCall(const NetCall&) = delete;
    NetCall& operator=(const NetCall&) = delete;

private:
    ZVaviCore* core;
    ZVFetchSettings* settings;
    bool outer;
    uint8_t idx1KeyFlagsBefore;
};

#endif
