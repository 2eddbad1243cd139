// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "escape.h"

#include <stdint.h>
#include <stdio.h>

namespace zvtool {

namespace {

const uint32_t kInvalid = 0xFFFFFFFFu;

// The code point at s[i] and its length in bytes; kInvalid and length 1
// when s[i] starts no well-formed sequence.
uint32_t decode(const std::string& s, size_t i, size_t* length) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b = byte(i);
    *length = 1;
    if (b < 0x80) return b;
    size_t n;
    uint32_t cp, min;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, cp = b & 0x1Fu, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, cp = b & 0x0Fu, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, cp = b & 0x07u, min = 0x10000;
    } else {
        return kInvalid;
    }
    if (s.size() - i < n) return kInvalid;
    for (size_t k = 1; k < n; ++k) {
        const uint8_t c = byte(i + k);
        if ((c & 0xC0u) != 0x80u) return kInvalid;
        cp = cp << 6 | (c & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    *length = n;
    return cp;
}

// Characters that change how a terminal shows what follows: the C0 and C1
// controls, DEL, and the bidirectional embeddings, overrides and isolates
// (they reorder the rest of the line).
bool actsOnTerminal(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void appendVisible(uint32_t cp, std::string* out) {
    char buf[16];
    switch (cp) {
        case '\n': *out += "\\n"; return;
        case '\r': *out += "\\r"; return;
        case '\t': *out += "\\t"; return;
        default: break;
    }
    if (cp < 0x80) {
        snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    } else {
        snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    }
    *out += buf;
}

}  // namespace

std::string validUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0, n = 0; i < s.size(); i += n) {
        if (decode(s, i, &n) == kInvalid) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(s, i, n);
        }
    }
    return out;
}

std::string terminalText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    char buf[8];
    for (size_t i = 0, n = 0; i < s.size(); i += n) {
        const uint32_t cp = decode(s, i, &n);
        if (cp == kInvalid) {
            snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(static_cast<uint8_t>(s[i])));
            out += buf;
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (actsOnTerminal(cp)) {
            appendVisible(cp, &out);
        } else {
            out.append(s, i, n);
        }
    }
    return out;
}

std::string xmlText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0, n = 0; i < s.size(); i += n) {
        const uint32_t cp = decode(s, i, &n);
        switch (cp) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            case '\'': out += "&apos;"; continue;
            default: break;
        }
        if (cp == kInvalid) {
            out += "\xEF\xBF\xBD";
        } else if (cp == 0xFFFE || cp == 0xFFFF || actsOnTerminal(cp)) {
            // XML 1.0 allows no C0 control but tab, CR and LF, and no
            // U+FFFE, U+FFFF; the others would act on a terminal showing
            // the file.
            appendVisible(cp, &out);
        } else {
            out.append(s, i, n);
        }
    }
    return out;
}

}  // namespace zvtool
