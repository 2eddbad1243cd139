/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* Shared basics of the platform layer and the AVI library: the export macro
 * and the status values that cross every boundary. C99 and C++. */
#ifndef ZVAVI_ZVDEFS_H
#define ZVAVI_ZVDEFS_H

#include <stdint.h>

#if defined(__GNUC__)
#define ZV_EXPORT __attribute__((visibility("default")))
#else
#define ZV_EXPORT
#endif

#ifdef __cplusplus
#define ZV_EXTERN_C_BEGIN extern "C" {
#define ZV_EXTERN_C_END }
#else
#define ZV_EXTERN_C_BEGIN
#define ZV_EXTERN_C_END
#endif

/* A status is a plain 32-bit value: the raw-file functions pass statuses of
 * the platform through unchanged, so it cannot be a closed enum. */
typedef uint32_t ZVStatus;

#define STATUS_OK ((ZVStatus)6)
#define STATUS_ERROR ((ZVStatus)9)
#define STATUS_END ((ZVStatus)49)

#endif
