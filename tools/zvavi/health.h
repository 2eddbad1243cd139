// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// A file's health, judged from what the library finds in it: is it cut,
// does its index name exactly the chunks the library's walk finds, where is
// it damaged, how are its streams interleaved. check reports it; repair and
// map build on it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common.h"
#include "view.h"

namespace zvtool {

struct Finding {
    std::string kind;  // "cut", "sizes", "damage", "index", "opendml", "interleave"
    uint64_t pos = 0;  // where it is, 0 when nowhere in particular
    std::string text;
};

// Coverage of one index against the chunks the walk found.
struct IndexHealth {
    std::string kind;  // "idx1" or "opendml"
    bool present = false;
    bool used = false;  // the one seeks and the key-frame table read: only its faults are problems
    uint64_t entries = 0;
    uint64_t declared = 0;      // idx1: the entries its size announces
    bool relative = true;       // idx1 offsets from the "movi" FourCC
    uint64_t pointAtNothing = 0;  // entries naming no chunk of theirs
    uint64_t firstAtNothing = 0;
    uint64_t otherSize = 0;  // entries naming their chunk with another size than its header's
    uint64_t firstOtherSize = 0;
    uint64_t unnamedChunks = 0;  // data chunks no entry names
    uint64_t firstUnnamed = 0;
    uint64_t unnamedAfterLast = 0;  // of them, past the chunk of the last entry
    uint64_t firstUnnamedAfterLast = 0;
    uint64_t lastPos = 0, lastEnd = 0;  // the entry furthest into the file, and where its chunk ends
    uint64_t tailEnd = 0;  // where the chunk of the index's last entry ends, by its size
    uint64_t zeroSize = 0;
    uint64_t videoEntries = 0;
    uint64_t keyFrames = 0;
    uint32_t standardIndexes = 0, badStandardIndexes = 0;  // OpenDML
};

struct LagPoint {
    uint64_t pos;  // a chunk's position
    double ms;     // audio ahead of video there (negative: behind)
};

struct StreamLag {
    uint32_t stream = 0;   // the audio stream's number
    double leadMs = 0;     // audio ahead of video at most
    double lagMs = 0;      // audio behind video at most
    uint64_t leadPos = 0, lagPos = 0;  // where
    std::vector<LagPoint> series;  // along the file, at most kLagPoints
};
const size_t kLagPoints = 2000;

// A record of the library's key-frame table.
struct KeyFrame {
    uint64_t pos;  // the chunk header
    uint32_t frame;
};
// Every record of the demuxer's key-frame table, in table order; false
// when it has none (no usable index).
bool libraryKeyFrames(const Demuxer& d, std::vector<KeyFrame>* out);

// Damage listed in the JSON report: the first this many of each kind, the
// rest counted.
const size_t kListedDamage = 1000;

struct Health {
    uint64_t fileSize = 0;
    Structure layout;
    int videoStream = -1;
    uint32_t indexFlags = 0;  // ZVAVI_INDEX_* of the library
    std::vector<uint64_t> chunksPerStream = std::vector<uint64_t>(100, 0);
    std::vector<Gap> gaps;  // the first kListedDamage
    uint64_t gapCount = 0;
    std::vector<MoviChunk> overlaps;  // the first kListedDamage
    uint64_t overlapCount = 0;
    uint64_t pastLists = 0, firstPastLists = 0;
    IndexHealth idx1, odml;
    std::vector<StreamLag> interleave;
    std::vector<Finding> problems;
    std::vector<Finding> warnings;  // sound files that play less well
};

// Interleave beyond this is a warning: a player reading the file in order
// needs to buffer that much of one stream to play the other. Muxers write
// such files on purpose (an audio preload), so it is no problem.
const double kInterleaveLimitMs = 1000;

// Sees the walk of judgeHealth as it goes, for a picture drawn in the same
// pass: begin once the layout and the file size are known, then each chunk
// (indexed: an idx1 or OpenDML entry names it) and each gap in file order.
class HealthWatch {
public:
    virtual ~HealthWatch() = default;
    virtual void begin(const Health& h) = 0;
    virtual void chunk(const MoviChunk& c, bool indexed) = 0;
    virtual void gap(const Gap& g) = 0;
};

// Judges the file in one walk of its chunks, keeping counts only; 0, or
// (with a message printed) the exit status when the library cannot walk it
// or a read fails.
int judgeHealth(const std::string& path, const Demuxer& d, Health* out, HealthWatch* watch = nullptr);

ordered_json healthJson(const std::string& path, const Health& h);

}  // namespace zvtool
