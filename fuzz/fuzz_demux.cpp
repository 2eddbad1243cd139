// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The push demultiplexer alone. The first bytes choose the file size and the
// push splits; the rest is "movi" data. Every piece must lie inside its push
// and flags must run first..last; and the chunks seen (id, payload, empty or
// rejected) must be the same whether the data comes in one push or in the
// fuzzed pieces.
#include <stddef.h>
#include <stdint.h>

#include "ZVaviCore.h"

namespace {

struct Push {
    const uint8_t* begin;
    const uint8_t* end;
    const uint8_t* next;  // where the next piece must start within the push
    bool inChunk;
    uint64_t hash;  // over every chunk's id, payload bytes and boundaries
    uint64_t chunks;
};

inline void mix(uint64_t& h, uint64_t v) { h = (h ^ v) * 0x100000001b3ull; }

void onPiece(const uint8_t* id, const uint8_t* data, uint32_t length, uint32_t flags, void* context) {
    Push& p = *static_cast<Push*>(context);
    if (flags > 3) __builtin_trap();
    if ((flags & ZVAVI_PIECE_FIRST) != 0) {
        if (p.inChunk) __builtin_trap();
        ++p.chunks;
        mix(p.hash, 0x100 | id[0]);
        for (int i = 1; i < 4; ++i) mix(p.hash, id[i]);
    } else if (!p.inChunk) {
        __builtin_trap();
    }
    if (data == nullptr) {
        // An empty or rejected chunk: one call, first and last at once.
        if (length != 0 || flags != 3) __builtin_trap();
        mix(p.hash, 0x200);
        return;
    }
    // A payload piece is never empty.
    if (length == 0) __builtin_trap();
    if (data < p.begin || data > p.end || length > static_cast<size_t>(p.end - data)) __builtin_trap();
    if (data < p.next) __builtin_trap();
    p.next = data + length;
    for (uint32_t i = 0; i < length; ++i) mix(p.hash, data[i]);
    p.inChunk = (flags & ZVAVI_PIECE_LAST) == 0;
    if (!p.inChunk) mix(p.hash, 0x300);
}

void push(ZVaviCore* core, Push& p, const uint8_t* data, size_t n) {
    p.begin = data;
    p.end = data + n;
    p.next = data;
    core->demuxMovi(data, static_cast<uint32_t>(n), &p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    ZVaviCore* core = new ZVaviCore(1);
    if (core == nullptr) return 0;
    // 0: size not learned; otherwise a small file size so rejections happen.
    core->fileSize = data[0] == 0 ? 0 : static_cast<uint64_t>(data[0]) * data[1];
    const uint8_t seed = data[2];
    data += 3;
    size -= 3;

    core->initdemuxMovi(onPiece, nullptr);
    Push whole{nullptr, nullptr, nullptr, false, 0, 0};
    push(core, whole, data, size);

    core->initdemuxMovi(onPiece, nullptr);
    Push split{nullptr, nullptr, nullptr, false, 0, 0};
    size_t at = 0;
    uint32_t k = seed;
    while (at < size) {
        k = k * 1103515245u + 12345u;
        size_t n = 1 + (k >> 16) % (seed % 64 + 1);
        if (n > size - at) n = size - at;
        push(core, split, data + at, n);
        // An empty push in between changes nothing.
        if ((k & 0x700) == 0) push(core, split, data + at + n, 0);
        at += n;
    }
    if (whole.hash != split.hash || whole.chunks != split.chunks || whole.inChunk != split.inChunk)
        __builtin_trap();

    // No callback: the machine runs the same without calls.
    core->initdemuxMovi(nullptr, nullptr);
    core->demuxMovi(data, static_cast<uint32_t>(size), nullptr);
    delete core;
    return 0;
}
