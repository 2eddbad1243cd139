// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Writes a small synthetic AVI (video and PCM audio, idx1 index) made with
// the test-file builder: the demo's sample when ffmpeg is not installed.
//   zvavi-make-sample FILE
#include <stdio.h>

#include "support/avi_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zvavi-make-sample FILE\n");
        return 2;
    }
    // 10 s at 25 fps, a key frame every second.
    zvtest::AviLayout l = zvtest::build(zvtest::videoAudio(250, 25, 2000, 7056));
    FILE* f = fopen(argv[1], "wb");
    if (f == nullptr) {
        perror(argv[1]);
        return 1;
    }
    const bool ok = fwrite(l.bytes.data(), 1, l.bytes.size(), f) == l.bytes.size();
    if (fclose(f) != 0 || !ok) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
