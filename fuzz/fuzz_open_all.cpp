// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Open a fuzzed file over a memory handle and drive every service on it
// (tests/support/exercise.h): queries, push of every "movi" list in pieces,
// seeks, the key-frame walk both ways and the raw-file "idx1" cursor. A
// broken promise of the interface aborts like a sanitizer finding.
#include <stdio.h>
#include <stdlib.h>

#include "support/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zvtest::ExerciseOptions options;
    // The piece size follows the input, so push splits vary too.
    options.pushPiece = size == 0 ? 1 : 1 + data[size - 1] % 97;
    // One input in eight as over a source without a known size.
    options.hideFileSize = (size & 7) == 3;
    const zvtest::ExerciseReport report = zvtest::exercise(data, size, options);
    if (report.faults != 0) {
        fprintf(stderr, "exercise: %u faults, first: %s\n", report.faults, report.fault);
        abort();
    }
    return 0;
}
