// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// What libzvavi does over a platform without the extension table (this
// program runs only in the build over the suite's second platform): no
// feature is announced, reasons the platform would give are "not known",
// the walk's own reasons stay, and the network options are taken and have
// no effect. Everything else is the same tests as over the built-in one.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/avi_builder.h"
#include "zvavi.h"

using namespace zvtest;

namespace {

struct Opened {
    ZVStatus status;
    ZVAviOpenFailure failure;
};

Opened openEx(const std::string& path, const ZVAviOpenOptions* options) {
    Opened o = {0, {-1, -1}};
    ZVAviDemux* h = nullptr;
    o.status = ZVAviPushOpenEx(path.c_str(), options, &h, &o.failure);
    if (o.status == STATUS_OK) {
        uint32_t rate = 0, scale = 0;
        EXPECT_EQ(STATUS_OK, ZVAviPushGetVideoTiming(h, &rate, &scale));
        ZVAviPushClose(h);
    }
    return o;
}

}  // namespace

TEST(WithoutExtensions, NoFeatureIsAnnounced) { EXPECT_EQ(0u, ZVAviGetPlatformFeatures()); }

TEST(WithoutExtensions, ReasonsTheWalkFindsStayAndThePlatformsAreNotKnown) {
    const std::string dir = testing::TempDir() + "zvavi_minplatform";
    ::mkdir(dir.c_str(), 0755);
    const Bytes good = build(videoAudio(10, 5)).bytes;
    Bytes notAvi = good;
    notAvi[8] = 'X';
    struct Row {
        const char* name;
        std::string path;
        ZVStatus status;
        int32_t reason;
    };
    const Row rows[] = {
        {"a good file", writeTempFile(good), STATUS_OK, ZVAVI_REASON_NONE},
        {"not an AVI form: the walk says so", writeTempFile(notAvi), STATUS_ERROR, ZVAVI_REASON_NOT_AVI},
        {"missing: the platform does not say why", dir + "/missing.avi", STATUS_ERROR, ZVAVI_REASON_NOT_KNOWN},
        {"a directory", dir, STATUS_ERROR, ZVAVI_REASON_NOT_KNOWN},
        {"a URL: fetchOpen returned null", "http://127.0.0.1:9/x.avi", STATUS_ERROR, ZVAVI_REASON_NOT_KNOWN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Opened o = openEx(r.path, nullptr);
        EXPECT_EQ(r.status, o.status);
        EXPECT_EQ(r.reason, o.failure.reason);
        EXPECT_EQ(0, o.failure.detail);
    }
    EXPECT_STREQ("reason not known (the platform does not tell)", ZVAviReasonText(ZVAVI_REASON_NOT_KNOWN));
}

// Timeouts and a triggered abort token are taken and change nothing: a
// local file opens and reads as without them.
TEST(WithoutExtensions, NetworkOptionsAreTakenAndHaveNoEffect) {
    ZVAviAbort* token = ZVAviAbortCreate();
    ASSERT_NE(nullptr, token);
    ZVAviAbortTrigger(token);
    ZVAviOpenOptions options = {};
    options.structSize = sizeof(options);
    options.connectTimeoutMs = 1;
    options.requestTimeoutMs = 1;
    options.callTimeoutMs = 1;
    options.abort = token;
    const std::string path = writeTempFile(build(videoAudio(10, 5)).bytes);
    for (const char* p : {path.c_str(), "http://127.0.0.1:9/x.avi"}) {
        SCOPED_TRACE(p);
        const Opened o = openEx(p, &options);
        if (p == path.c_str()) {
            EXPECT_EQ(STATUS_OK, o.status);
            EXPECT_EQ(ZVAVI_REASON_NONE, o.failure.reason);
        } else {
            // Not ABORTED: the token has no effect on this platform's fetch.
            EXPECT_EQ(ZVAVI_REASON_NOT_KNOWN, o.failure.reason);
        }
    }
    ZVAviAbortDestroy(token);
}
