// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The version of the library as built: a host may have been compiled against
// other headers than the library it loads.
#include "zvavi.h"

extern "C" {

uint32_t ZVAviGetVersion(void) { return ZVAVI_VERSION; }

const char* ZVAviGetVersionString(void) { return ZVAVI_VERSION_STRING; }

}  // extern "C"
