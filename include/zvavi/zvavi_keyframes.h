/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* libzvavi: settings of the key-frame table. C99 and C++. Included by
 * zvavi.h. */
#ifndef ZVAVI_ZVAVI_KEYFRAMES_H
#define ZVAVI_ZVAVI_KEYFRAMES_H

#include <stdint.h>

#include "zvavi.h"

ZV_EXTERN_C_BEGIN

/* The key-frame table takes 16 bytes a key frame (sizeof(IFrameEntry)).
 * 16 MiB by default: 1,048,576 key frames, some 290 hours at a key frame a
 * second, or 9.7 hours of a stream of key frames only at 30 frames a
 * second. */
#define ZVAVI_KEYFRAME_TABLE_DEFAULT_LIMIT (16u * 1024u * 1024u)

/* The most bytes the demuxer's key-frame table may take; 0 restores the
 * default. The build (the first ZVAviPushInitIFrame) of a table that would
 * hold more key frames than fit returns STATUS_ERROR and leaves no table;
 * while it grows, the build holds at most twice the limit for a moment. A
 * table with no key frames is always built. A table already built stays as
 * it is. Always STATUS_OK. */
ZV_EXPORT ZVStatus ZVAviPushSetKeyFrameTableLimit(ZVAviDemux* demux, uint32_t bytes);

ZV_EXTERN_C_END

#endif
