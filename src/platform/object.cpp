// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers

#include "ZVobject.h"
#include "zvplatform.h"

// Objects start with one reference and delete themselves at zero; noexcept lets new yield null,
// skipping the constructor, when ZVMalloc fails.
void* ZVobject::operator new(size_t size) noexcept { return ZVMalloc(size); }

void ZVobject::operator delete(void* block) noexcept { ZVFree(block); }

ZVobject::ZVobject() : refCount(1) {}

ZVobject::~ZVobject() {}

uint32_t ZVobject::Acquire() { return ++refCount; }

uint32_t ZVobject::Release() {
    // Copied out because delete this destroys refCount.
    uint32_t left = --refCount;
    if (left == 0) delete this;
    return left;
}

const char* ZVobject::GetObjectName() const { return "ZVobject"; }

void ZVobject::PrintRefCount() {}
