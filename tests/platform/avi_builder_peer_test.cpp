// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// What ffprobe, an unrelated reader, makes of the builder's files: the same
// streams, packets and key frames, with "idx1" in either base and OpenDML.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include "support/avi_builder.h"

using namespace zvtest;

#if defined(ZV_HOST_TOOLS)

namespace {

// Runs the command through the shell and collects its standard output until end of file. A failed
// popen also gives an empty string and the exit status is dropped, so callers must compare against
// text that is not empty to notice a failure.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The shell's exit status is the answer: system returns 0 when the lookup finds the tool, and the
// redirections keep the test log quiet.
bool haveFfprobe() { return system("command -v ffprobe >/dev/null 2>&1") == 0; }

// Video that is not intra-only, so ffprobe takes key flags from the index.
void useInterCodec(AviRecipe& recipe, uint32_t frames) {
    // Stream 0 is taken to be the video stream. Its header and format chunks are both replaced, so
    // that the two name the same codec, and this has to happen before build() writes the recipe
    // out.
    StreamHeader h = videoHeader(frames);
    h.fccHandler = "DIV3";
    VideoFormat v;
    v.compression = "DIV3";
    recipe.streams[0].strhChunk = strh(h);
    recipe.streams[0].strfChunk = strfVideo(v);
}

}  // namespace

TEST(AviBuilderPeer, FfprobeReadsWhatWasBuilt) {
    if (!haveFfprobe()) {
        // A skip is easy to overlook, so with CI set to exactly "true" a missing tool fails the
        // test instead. FAIL() returns from the test, so the skip below is not reached then.
        const char* ci = getenv("CI");
        if (ci != nullptr && strcmp(ci, "true") == 0) FAIL() << "ffprobe is missing";
        GTEST_SKIP() << "ffprobe is missing";
    }
    struct Row {
        const char* name;
        std::function<AviRecipe()> make;
    };
    // Each recipe comes to 12 video frames with a key frame every 4, the OpenDML ones as 4 frames
    // in 3 forms and 6 frames in 2. That lets all rows share one set of expected results.
    const Row rows[] = {
        {"idx1 relative", [] { return videoAudio(12, 4); }},
        {"idx1 absolute",
         [] {
             AviRecipe s = videoAudio(12, 4);
             s.idx1 = Idx1Mode::Absolute;
             return s;
         }},
        {"rec lists and junk",
         [] {
             AviRecipe s = videoAudio(12, 4);
             s.recEvery = 2;
             s.junkAfterHdrl = 100;
             return s;
         }},
        {"OpenDML, three forms, no idx1",
         [] {
             AviRecipe s = openDmlFile(4, 3, 4);
             s.idx1 = Idx1Mode::None;
             return s;
         }},
        {"OpenDML with idx1 over the first form", [] { return openDmlFile(6, 2, 4); }},
    };
    // Frames 0, 4 and 8 are keys. ffprobe prints one packet per line and tr turns each newline
    // into a space, hence the space at the end.
    const std::string keyFlags = "K_ __ __ __ K_ __ __ __ K_ __ __ __ ";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        AviRecipe recipe = r.make();
        useInterCodec(recipe, 12);
        std::string path = writeTempFile(build(recipe).bytes);
        // An empty path means the file could not be written, and there would be nothing to probe.
        ASSERT_FALSE(path.empty());
        std::string streams = run("ffprobe -v quiet -count_packets -show_entries "
                                  "stream=codec_type,nb_read_packets -of csv=p=0 '" + path + "'");
        // Audio has one chunk per video frame, so both streams count 12 packets.
        EXPECT_EQ("video,12\naudio,12\n", streams);
        std::string flags = run("ffprobe -v quiet -select_streams v -show_entries packet=flags -of csv=p=0 '" +
                                path + "' | tr '\\n' ' '");
        EXPECT_EQ(keyFlags, flags);
    }
}

#endif
