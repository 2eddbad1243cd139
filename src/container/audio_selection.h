// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The selected audio stream's slot, for the code that reads the per-slot
// tables of ZVaviCore. selectedAudio is -1 when the file has no audio, and
// a host driving the class may have written anything there.
#ifndef ZVAVI_CONTAINER_AUDIO_SELECTION_H
#define ZVAVI_CONTAINER_AUDIO_SELECTION_H

#include <stdint.h>

#include "ZVaviCore.h"

namespace zv {

// The slot, or -1 when none is selected.
inline int32_t selectedAudioSlot(const ZVaviCore& core) {
    const int32_t n = core.selectedAudio;
    return n >= 0 && n < static_cast<int32_t>(ZVaviCore::kMaxAudioStreams) ? n : -1;
}

}  // namespace zv

#endif
