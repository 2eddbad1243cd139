// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Memory services, the case-insensitive compare and the test-only
// allocation-failure switch that the library's failure paths are tested with.
#include <gtest/gtest.h>

#include <stdint.h>

#include "platform/testhooks.h"
#include "zvplatform.h"

namespace {

// Turns injected failures off on scope exit, so a test that leaves early through a failed ASSERT
// does not make later tests' allocations fail.
struct AllocationSwitchOff {
    ~AllocationSwitchOff() { ZVTestFailAllocation(0, 0); }
};

}  // namespace

TEST(Memory, BlocksAndProducts) {
    void* zero = ZVMalloc(0);
    EXPECT_NE(nullptr, zero);
    ZVFree(zero);
    ZVFree(nullptr);

    uint8_t* z = static_cast<uint8_t*>(ZVCalloc(16, 4));
    ASSERT_NE(nullptr, z);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(0u, z[i]);
    ZVMemset(z, 0xAB, 8);
    EXPECT_EQ(0xABu, z[7]);
    EXPECT_EQ(0u, z[8]);
    ZVMemcpy(z + 32, z, 8);
    EXPECT_EQ(0xABu, z[39]);
    // A zero-length copy has to accept null pointers.
    ZVMemcpy(nullptr, nullptr, 0);
    ZVFree(z);

    // A product that does not fit in size_t is refused, never wrapped.
    EXPECT_EQ(nullptr, ZVCalloc(SIZE_MAX / 2 + 2, 2));
    // With a 64-bit size_t the product is 2^64 + 2, which would wrap to a 2-byte block; both
    // operand orders are tried.
    EXPECT_EQ(nullptr, ZVCalloc(2, SIZE_MAX / 2 + 2));
}

TEST(Memory, AllocationFailureSwitch) {
    AllocationSwitchOff off;
    int64_t live = ZVTestLiveAllocations();
    // Only the second allocation from here fails: a succeeds, b gets null, c succeeds, so the live
    // count rises by two.
    ZVTestFailAllocation(2, 0);
    void* a = ZVMalloc(8);
    void* b = ZVCalloc(1, 8);
    void* c = ZVMalloc(8);
    EXPECT_NE(nullptr, a);
    EXPECT_EQ(nullptr, b);
    EXPECT_NE(nullptr, c);
    EXPECT_EQ(live + 2, ZVTestLiveAllocations());
    ZVFree(a);
    ZVFree(c);

    // With a second argument of 1, the first allocation and those after it fail until the switch
    // is cleared.
    ZVTestFailAllocation(1, 1);
    EXPECT_EQ(nullptr, ZVMalloc(1));
    EXPECT_EQ(nullptr, ZVMalloc(1));
    EXPECT_EQ(nullptr, ZVCalloc(1, 1));
    ZVTestFailAllocation(0, 0);
    void* d = ZVMalloc(1);
    EXPECT_NE(nullptr, d);
    ZVFree(d);
    EXPECT_EQ(live, ZVTestLiveAllocations());

    // The count covers allocations through both functions and is not lowered by frees, hence 2 at
    // the end although nothing stays live.
    ZVTestResetAllocationCount();
    ZVFree(ZVMalloc(1));
    ZVFree(ZVCalloc(1, 1));
    EXPECT_EQ(2u, ZVTestAllocationCount());
}

TEST(Memory, CompareAsciiIgnoringCase) {
    struct Row {
        const char* name;
        const char* a;
        const char* b;
        size_t n;
        int agree;
    };
    // "[" and "{" (0x5B, 0x7B) differ by 0x20 just as "A" and "a" do, as do 0xC4 and 0xE4, so a
    // fold that ignores the letter range would wrongly match them. In "both end early" the compare
    // must stop at the shared terminator, before n reaches 7.
    const Row rows[] = {
        {"same", "http://", "http://", 7, 1},
        {"upper", "HTTP://x", "http://", 7, 1},
        {"mixed", "hTtP://", "HtTp://", 7, 1},
        {"differs", "htp://a", "http://", 7, 0},
        {"shorter", "http", "http://", 7, 0},
        {"both end early", "ab", "AB", 7, 1},
        {"n zero", "x", "y", 0, 1},
        {"only letters fold", "[", "{", 1, 0},
        {"non-ascii does not fold", "\xC4", "\xE4", 1, 0},
        {"prefix only", "httpX", "httpY", 4, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.agree, ZVNCompareAsciiCaseInsensitively(r.a, r.b, r.n) != 0 ? 1 : 0);
    }
    EXPECT_EQ(0, ZVNCompareAsciiCaseInsensitively(nullptr, "a", 1));
}
