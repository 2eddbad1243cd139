// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Writes a small synthetic AVI (video and PCM audio, idx1 index) made with
// the test-file builder: the demo's sample when ffmpeg is not installed.
// With --odml, an OpenDML file of three RIFF forms, each with its own movi
// list (the install test resumes a host across them).
//   zvavi-make-sample FILE [--odml]
#include <stdio.h>
#include <string.h>

#include "support/avi_builder.h"

int main(int argc, char** argv) {
    const bool odml = argc == 3 && strcmp(argv[2], "--odml") == 0;
    if (argc != 2 && !odml) {
        fprintf(stderr, "usage: zvavi-make-sample FILE [--odml]\n");
        return 2;
    }
    // 10 s at 25 fps, a key frame every second.
    zvtest::AviLayout l = zvtest::build(odml ? zvtest::openDmlFile(84, 3, 25, 2000, 7056)
                                             : zvtest::videoAudio(250, 25, 2000, 7056));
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
