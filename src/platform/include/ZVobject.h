// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// ZVobject: the reference-counted base of every platform and library class.
#ifndef ZVAVI_ZVOBJECT_H
#define ZVAVI_ZVOBJECT_H

#include <stddef.h>
#include <stdint.h>

#include "zvplatform.h"

class ZV_EXPORT ZVobject {
public:
    // Allocation goes through ZVMalloc and may fail. The operator is
    // noexcept, so a null result skips the constructor and the new
    // expression yields null: callers test it.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    ZVobject();

    // Slot order is part of the platform's binary interface: destructor,
    // Acquire, Release, GetObjectName, PrintRefCount.
    virtual ~ZVobject();
    // Returns the count after the change.
    virtual uint32_t Acquire();
    // Destroys the object when the count reaches 0; returns the count left.
    virtual uint32_t Release();
    virtual const char* GetObjectName() const;
    // Debug aid of the platform. This build has no log output: it does
    // nothing and exists to keep the slot.
    virtual void PrintRefCount();

    uint32_t GetRefCount() const { return refCount; }

    ZVobject(const ZVobject&) = delete;
    ZVobject& operator=(const ZVobject&) = delete;

private:
    uint32_t refCount;
};

#endif
