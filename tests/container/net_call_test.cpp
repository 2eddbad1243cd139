// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// A call on a demuxer over a path or a host handle stamps no deadline and so
// reads no clock: seen from inside the call, through the progress callback
// of the seek-table build, on any platform.
#include <gtest/gtest.h>

#include "ZVaviCore.h"
#include "support/avi_builder.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

ZVaviCore* gCore = nullptr;
uint64_t gDeadlineSeen = 1;
int gProgressCalls = 0;

void onProgress(uint32_t) {
    ++gProgressCalls;
    gDeadlineSeen = gCore->netSettings.deadlineMs;
}

void onData(const uint8_t*, const uint8_t*, uint32_t, uint32_t, void*) {}

}  // namespace

TEST(NetCall, LocalCallsStampNoDeadline) {
    const Bytes bytes = build(videoAudio(40, 20)).bytes;
    const std::string path = writeTempFile(bytes);
    MemoryFile mem(bytes);
    for (int external = 0; external < 2; ++external) {
        SCOPED_TRACE(external ? "host handle" : "path");
        ZVAviDemux* h = nullptr;
        ASSERT_EQ(STATUS_OK, external ? ZVAviPushOpenExternal(mem.get(), &h) : ZVAviPushOpen(path.c_str(), &h));
        gCore = ZVaviCoreFromHandle(h);
        EXPECT_EQ(0, gCore->netSettingsInUse);
        gDeadlineSeen = 1;
        gProgressCalls = 0;
        ASSERT_EQ(STATUS_OK, ZVAviPushInitDemuxMovi(h, onData, onProgress));
        uint64_t pos = 0, audioUs = 0, audioFrames = 0, frame = 0;
        ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(h, 500000, &pos, &audioUs, &audioFrames, &frame));
        EXPECT_GT(gProgressCalls, 0);
        EXPECT_EQ(0u, gDeadlineSeen);
        ZVAviPushClose(h);
    }
}
