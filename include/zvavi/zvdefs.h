/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* Shared basics of the AVI library's headers: the export macro and the
 * status values. C99 and C++. The status type and values are the
 * platform's: they come from its zvplatform.h, and are defined here only
 * when that header leaves them out. */
#ifndef ZVAVI_ZVDEFS_H
#define ZVAVI_ZVDEFS_H

#include <stdint.h>

#include "zvplatform.h"

#if !defined(ZV_EXPORT)
#if defined(__GNUC__)
#define ZV_EXPORT __attribute__((visibility("default")))
#else
#define ZV_EXPORT
#endif
#endif

#if !defined(ZV_EXTERN_C_BEGIN)
#ifdef __cplusplus
#define ZV_EXTERN_C_BEGIN extern "C" {
#define ZV_EXTERN_C_END }
#else
#define ZV_EXTERN_C_BEGIN
#define ZV_EXTERN_C_END
#endif
#endif

#if !defined(ZV_STATUS_DEFINED)
typedef uint32_t ZVStatus;
#define ZV_STATUS_DEFINED 1
#endif
#ifndef STATUS_OK
#define STATUS_OK ((ZVStatus)6)
#endif
#ifndef STATUS_ERROR
#define STATUS_ERROR ((ZVStatus)9)
#endif
#ifndef STATUS_END
#define STATUS_END ((ZVStatus)49)
#endif

#endif
