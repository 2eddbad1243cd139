// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Drives every service of the library on one file, as a careless host would:
// open over a memory handle, every query, push of every "movi" list in
// pieces, seeks at several times, the key-frame walk both ways, the
// raw-file "idx1" cursor and the packet reader. Shared by the robustness sweeps (tests/api) and
// the fuzz target fuzz_open_all; it uses no GoogleTest so the fuzzer can
// link it.
//
// The file may be anything. What must hold, whatever it is, is counted in
// ExerciseReport::faults with the first one described in `fault`:
//   - open succeeds with a handle or fails with none;
//   - every status is STATUS_OK, STATUS_ERROR or STATUS_END;
//   - every data callback piece lies in its push, flags run first..last,
//     progress stays within 0..100;
//   - every packet's payload lies in the file and within its chunk;
//   - walks end (a bounded number of steps), and the whole run within a
//     time limit far above what any case needs (a timeout is a finding);
//   - a failed open gives a reason, a successful one none;
//   - the host handle's position never moves;
//   - after close, every block the library allocated is freed.
// Memory errors, leaks and undefined behaviour are left to the sanitizers.
#ifndef ZVTEST_EXERCISE_H
#define ZVTEST_EXERCISE_H

#include <stddef.h>
#include <stdint.h>

#include "zvdefs.h"

namespace zvtest {

struct ExerciseOptions {
    uint32_t pushPiece = 61;      // bytes per push (0 is taken as 1)
    uint32_t pushLimit = 0;       // push at most this many bytes of each list; 0 = all
    bool checkAllocations = true; // compare ZVTestLiveAllocations before and after
    // Not 0: the library's nth allocation fails (every one from the nth on
    // with failSticky), counted from the open.
    uint32_t failAllocation = 0;
    bool failSticky = false;
    // Not 0: the nth call of that kind (a ZVFileCall) on the host handle,
    // counted from the open, returns failStatus. The host position is then
    // not checked, and the raw cursor may pass failStatus through.
    uint32_t failFileCallNth = 0;
    int failFileCall = 0;
    ZVStatus failStatus = 0x5A5Au;
    // The demuxer cannot learn the file size, as over a network source
    // that does not tell it.
    bool hideFileSize = false;
    // The handle reports liedFileSize as its size while its reads end where
    // the data does, as a server whose Content-Range total is wrong.
    bool lieAboutFileSize = false;
    uint64_t liedFileSize = 0;
    // The whole run longer than this is a fault; 0 = no limit.
    uint32_t timeLimitMs = 20000;
};

struct ExerciseReport {
    ZVStatus openStatus = 0;
    bool opened = false;
    int32_t openReason = -1;      // ZVAVI_REASON_* of the open
    uint32_t faults = 0;
    const char* fault = nullptr;  // the first fault, a static string
    uint64_t pieces = 0;          // data callback calls
    uint32_t keyFrames = 0;       // key frames stepped through, both walks
    uint32_t cursorSteps = 0;     // raw cursor steps
    uint64_t packets = 0;         // packets read, all walks
    uint64_t packetBytes = 0;     // a sum over payload bytes, so they are read
    uint32_t allocations = 0;     // attempted by the library, open to close
    uint32_t fileCalls[3] = {0, 0, 0};  // host handle reads, seeks, getpos, open to close
};

ExerciseReport exercise(const uint8_t* data, size_t size, const ExerciseOptions& options = {});

}  // namespace zvtest

#endif
