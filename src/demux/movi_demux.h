// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The push demultiplexer's interface to the rest of the library.
#ifndef ZVAVI_DEMUX_MOVI_DEMUX_H
#define ZVAVI_DEMUX_MOVI_DEMUX_H

#include "ZVaviCore.h"

namespace zv {

// Puts the demultiplexer back into the search for a chunk id, as after a
// whole chunk: after a seek the host resumes pushing at a chunk header, and
// a chunk half delivered before must not swallow it. The callbacks stay.
void restartChunkSearch(ZVaviCore& core);

}  // namespace zv

#endif
