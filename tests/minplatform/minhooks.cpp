// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The suite's test hooks (platform/testhooks.h) for the second platform, so
// the same tests run over it.
#include "minplatform_internal.h"
#include "platform/testhooks.h"

namespace {
// Counts the attempts made through ZVMalloc and ZVCalloc, the refused ones too. gFailAt is a
// number on this same count, with 0 for no planned failure.
uint32_t gAllocations = 0;
uint32_t gFailAt = 0;
bool gSticky = false;
int64_t gLive = 0;
}  // namespace

bool minAllocationFails() {
    ++gAllocations;
    if (gFailAt == 0) return false;
    // With 10 attempts made, ZVTestFailAllocation(3, 0) puts gFailAt at 13: attempts 11 and 12
    // pass and 13 fails. When sticky, 14 and later fail too.
    return gAllocations == gFailAt || (gSticky && gAllocations > gFailAt);
}
void minBlockAllocated() { ++gLive; }
void minBlockFreed() { --gLive; }

bool minFileCallFails(_ZVfile* file, int call, uint32_t* status) {
    const uint32_t n = ++file->calls[call];
    // failAt is a single number on the handle's own count, so a planned failure strikes once and
    // later calls pass again.
    if (file->failAt[call] == 0 || n != file->failAt[call]) return false;
    *status = file->failStatus[call];
    return true;
}

extern "C" {

void ZVTestFailAllocation(uint32_t nth, int sticky) {
    gFailAt = nth == 0 ? 0 : gAllocations + nth;
    gSticky = sticky != 0;
}
uint32_t ZVTestAllocationCount(void) { return gAllocations; }
void ZVTestResetAllocationCount(void) {
    // The plan is cleared with the count, since gFailAt would point at the wrong attempt once
    // counting restarts.
    gAllocations = 0;
    gFailAt = 0;
    gSticky = false;
}
int64_t ZVTestLiveAllocations(void) { return gLive; }

void ZVTestFailFileCall(_ZVfile* file, enum ZVFileCall call, uint32_t nth, ZVStatus status) {
    // call indexes arrays of three, so a value outside 0 to 2 must not get past here.
    if (file == nullptr || call < 0 || call > 2) return;
    file->failAt[call] = nth == 0 ? 0 : file->calls[call] + nth;
    file->failStatus[call] = status;
}
uint32_t ZVTestFileCallCount(_ZVfile* file, enum ZVFileCall call) {
    if (file == nullptr || call < 0 || call > 2) return 0;
    return file->calls[call];
}
uint64_t ZVTestStreamSourceReads(const void* stream) {
    return minStreamRefills(static_cast<const ZVfileStream*>(stream));
}
void ZVTestHideFileSize(_ZVfile* file, int hidden) {
    if (file != nullptr) file->sizeHidden = hidden != 0;
}
void ZVTestLieAboutFileSize(_ZVfile* file, int lie, uint64_t size) {
    if (file == nullptr) return;
    file->sizeLies = lie != 0;
    file->liedSize = size;
}

uint32_t ZVTestFetchesWithoutDeadline(void) { return 0; }

}  // extern "C"
