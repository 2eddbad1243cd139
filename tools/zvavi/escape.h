// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// Strings from a file (stream names, INFO tags) and from the command line
// (file names) are data in no checked encoding: each output gets them in a
// form that cannot break it or act on the reader's terminal.
#pragma once

#include <string>

namespace zvtool {

// Valid UTF-8: each byte that starts no well-formed sequence (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, a cut
// sequence) becomes U+FFFD.
std::string validUtf8(const std::string& s);

// For a terminal or a log: printable text as it is; control characters
// (C0, DEL, C1: ESC, CSI, OSC, CR, LF, BEL ...), bidirectional overrides
// and bytes that are not UTF-8 as visible escapes (\x1b, \r, \n, \u009b,
// \u202e, \xff); a backslash doubled, so an escape is never ambiguous.
std::string terminalText(const std::string& s);

// For XML character data and attribute values: valid UTF-8 with & < > "
// as entities and the characters XML 1.0 does not allow shown as
// terminalText shows them.
std::string xmlText(const std::string& s);

}  // namespace zvtool
