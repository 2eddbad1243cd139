// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The baseline of the index benchmarks' goals: the index bytes read from the
// page cache with 1 MiB preads into one buffer, the least any build that
// reads them can cost.
#ifndef ZVAVI_BENCH_PREAD_BASELINE_H
#define ZVAVI_BENCH_PREAD_BASELINE_H

#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

// Seconds to read the ranges [pos, pos + size) of the file in 1 MiB preads;
// negative when the file cannot be read.
inline double preadSeconds(const std::string& path, const std::vector<std::pair<uint64_t, uint32_t>>& ranges) {
    const size_t kPiece = 1u << 20;
    static std::vector<uint8_t> buf(kPiece);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (const auto& r : ranges) {
        uint64_t pos = r.first;
        uint64_t left = r.second;
        while (ok && left != 0) {
            const size_t n = left < kPiece ? static_cast<size_t>(left) : kPiece;
            ok = ::pread(fd, buf.data(), n, static_cast<off_t>(pos)) == static_cast<ssize_t>(n);
            pos += n;
            left -= n;
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    ::close(fd);
    return ok ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

#endif
