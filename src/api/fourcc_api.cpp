// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers

#include "zvavi.h"

// The opposite packing of the file's FourCC values: the first character is
// the most significant byte, so that comparing two results compares
// characters in reading order.
uint32_t FourCC_Str_to_Int(char* s) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
    return (static_cast<uint32_t>(u[0]) << 24) + (static_cast<uint32_t>(u[1]) << 16) +
           (static_cast<uint32_t>(u[2]) << 8) + static_cast<uint32_t>(u[3]);
}

void FourCC_Int_to_Str(uint32_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
    out[4] = 0;
}
