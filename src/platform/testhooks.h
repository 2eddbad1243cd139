// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Test-only controls of the platform layer, compiled only into the suite's
// copy of it (ZV_TEST_HOOKS): the installed libraries have none of them.
// Not part of the installed interface. The suite's second platform
// (tests/minplatform) has them too.
#ifndef ZVAVI_PLATFORM_TESTHOOKS_H
#define ZVAVI_PLATFORM_TESTHOOKS_H

#include <stdint.h>

#include "zvdefs.h"

ZV_EXTERN_C_BEGIN

// Makes the nth allocation from now fail (1 = the next one); with sticky
// set, every allocation from the nth on fails. 0 turns the switch off.
// Counts ZVMalloc, ZVCalloc and so every ZVobject allocation.
void ZVTestFailAllocation(uint32_t nth, int sticky);
// Allocations attempted since the last ZVTestResetAllocationCount.
uint32_t ZVTestAllocationCount(void);
void ZVTestResetAllocationCount(void);
// Blocks handed out by ZVMalloc/ZVCalloc and not yet freed.
int64_t ZVTestLiveAllocations(void);

enum ZVFileCall { ZV_FILE_CALL_READ = 0, ZV_FILE_CALL_SEEK = 1, ZV_FILE_CALL_GETPOS = 2 };
// Makes the nth call (1 = the next one) of that kind on the handle return
// status without doing anything. 0 turns it off.
void ZVTestFailFileCall(_ZVfile* file, enum ZVFileCall call, uint32_t nth, ZVStatus status);
// Calls of that kind made on the handle so far.
uint32_t ZVTestFileCallCount(_ZVfile* file, enum ZVFileCall call);

// Source reads (buffer refills and direct reads) a ZVfileStream has made:
// a test that an operation is served from what was read before.
uint64_t ZVTestStreamSourceReads(const void* stream);

// With hidden set, the handle's size cannot be learned, as for a network
// resource without a length: SeekToEnd on a stream over it fails.
void ZVTestHideFileSize(_ZVfile* file, int hidden);
// With lie set, the handle reports `size` as its size while its reads still
// end where its data does, as a server whose Content-Range total is wrong.
void ZVTestLieAboutFileSize(_ZVfile* file, int lie, uint64_t size);

// Requests the http fetch has made for handles opened with a caller's
// settings while those settings held no deadline: a demuxer's read outside
// any call that bounds it. 0 on a platform without http.
uint32_t ZVTestFetchesWithoutDeadline(void);

ZV_EXTERN_C_END

#endif
