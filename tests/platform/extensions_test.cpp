// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The built-in platform's extension table: complete, and what libzvavi reads
// through it is what the platform's own functions say.
#include <errno.h>

#include <gtest/gtest.h>

#include "ZVfileStream.h"
#include "zvavi.h"
#include "zvplatform.h"

TEST(PlatformExtensions, TheTableIsCompleteAndSaysWhatThePlatformSays) {
    const ZVPlatformExtensionTable& t = ZVPlatformExtensions;
    EXPECT_EQ(sizeof(ZVPlatformExtensionTable), t.structSize);
    EXPECT_TRUE(t.fetchOpenWith && t.fetchLastFailure && t.fetchClose && t.clockMs && t.failedAllocationCount &&
                t.streamFailure);
    EXPECT_EQ(ZVAVI_PLATFORM_REASONS | ZVAVI_PLATFORM_NET_SETTINGS | ZVAVI_PLATFORM_CALL_DEADLINE,
              ZVAviGetPlatformFeatures());

    ZVfileStream* s = new ZVfileStream();
    ASSERT_NE(nullptr, s);
    EXPECT_NE(STATUS_OK, s->Open("/nonexistent/zvavi.avi", 4096, 2));
    int32_t reason = -1, detail = -1;
    t.streamFailure(s, &reason, &detail);
    EXPECT_EQ(ZVAVI_REASON_NOT_FOUND, reason);
    EXPECT_EQ(ENOENT, detail);
    delete s;

    const uint64_t a = t.clockMs();
    EXPECT_LE(a, fetchClockMs());
    EXPECT_EQ(ZVFailedAllocationCount(), t.failedAllocationCount());
}
