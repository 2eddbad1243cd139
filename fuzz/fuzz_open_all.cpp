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
    // The last byte chooses the push piece size, so push splits vary too,
    // and the source (its top three bits): half the inputs over a source of
    // the right size, a quarter over one that does not tell its size, the
    // rest over one whose size is wrong, shorter or longer than its data, as
    // an http server's can be.
    const uint8_t control = size == 0 ? 0 : data[size - 1];
    options.pushPiece = 1 + control % 97;
    const uint8_t source = control >> 5;
    options.hideFileSize = source == 4 || source == 5;
    options.lieAboutFileSize = source >= 6;
    options.liedFileSize = source == 6 ? size / 2 : uint64_t{size} * 2 + 4096;
    const zvtest::ExerciseReport report = zvtest::exercise(data, size, options);
    if (report.faults != 0) {
        fprintf(stderr, "exercise: %u faults, first: %s\n", report.faults, report.fault);
        abort();
    }
    return 0;
}
