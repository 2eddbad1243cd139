// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Little-endian values from file bytes, and a bounded cursor over bytes in
// memory. Every value a file holds is assembled here with shifts, so a
// big-endian device reads what a little-endian one does.
#ifndef ZVAVI_FORMAT_BYTES_H
#define ZVAVI_FORMAT_BYTES_H

#include <stddef.h>
#include <stdint.h>

namespace zv {

constexpr uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8));
}

constexpr uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint64_t le64(const uint8_t* p) {
    return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

// Bytes [data, data + size) taken from the front. The room check is a
// subtraction (n <= end - at), so no count from a file can wrap a pointer
// past the end. A failed take moves nothing and writes no output.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : at(data), end(data + size) {}

    size_t left() const { return static_cast<size_t>(end - at); }
    bool has(size_t n) const { return n <= left(); }
    const uint8_t* here() const { return at; }

    // The next n bytes, or null when fewer are left.
    const uint8_t* take(size_t n) {
        if (!has(n)) return nullptr;
        const uint8_t* p = at;
        at += n;
        return p;
    }
    bool skip(size_t n) { return take(n) != nullptr; }
    bool u16(uint16_t* out) { return read(out, 2, le16); }
    bool u32(uint32_t* out) { return read(out, 4, le32); }
    bool u64(uint64_t* out) { return read(out, 8, le64); }

private:
    template <typename T, typename Decode>
    bool read(T* out, size_t n, Decode decode) {
        const uint8_t* p = take(n);
        if (p == nullptr) return false;
        *out = decode(p);
        return true;
    }

    const uint8_t* at;
    const uint8_t* end;
};

}  // namespace zv

#endif
