// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The suite's second platform: the reference-counted base.
#ifndef MINPLATFORM_ZVOBJECT_H
#define MINPLATFORM_ZVOBJECT_H

#include <stddef.h>
#include <stdint.h>

#include "zvplatform.h"

class MINP_API ZVobject {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    ZVobject();
    virtual ~ZVobject();
    virtual uint32_t Acquire();
    virtual uint32_t Release();
    virtual const char* GetObjectName() const;
    virtual void PrintRefCount();

    ZVobject(const ZVobject&) = delete;
    ZVobject& operator=(const ZVobject&) = delete;

private:
    int32_t count;
    uint32_t magic;
};

#endif
