// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// ZVobject: the allocation operator that may return null, and reference
// counting.
#include <gtest/gtest.h>

#include "ZVfileStream.h"
#include "ZVobject.h"
#include "platform/testhooks.h"

namespace {

// Shared by the tests in this file, so each test zeroes the counter it checks before creating a
// Probe.
int gConstructed = 0;
int gDestroyed = 0;

class Probe : public ZVobject {
public:
    Probe() { ++gConstructed; }
    ~Probe() override { ++gDestroyed; }
    int payload[8] = {0};
};

struct AllocationSwitchOff {
    ~AllocationSwitchOff() { ZVTestFailAllocation(0, 0); }
};

}  // namespace

TEST(Object, NullFromTheAllocationOperatorRunsNoConstructor) {
    AllocationSwitchOff off;
    gConstructed = 0;
    ZVTestFailAllocation(1, 0);
    // When a non-throwing operator new returns null, the new expression skips the constructor and
    // yields null, so gConstructed stays 0.
    Probe* p = new Probe();
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, gConstructed);

    // The earlier one-shot failure is already spent, so the switch is armed again; the Probe
    // created after this one then succeeds without clearing it.
    ZVTestFailAllocation(1, 0);
    ZVfileStream* s = new ZVfileStream();
    EXPECT_EQ(nullptr, s);

    p = new Probe();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, gConstructed);
    delete p;
}

TEST(Object, ReferenceCountsDestroyAtZero) {
    int64_t live = ZVTestLiveAllocations();
    gDestroyed = 0;
    Probe* p = new Probe();
    ASSERT_NE(nullptr, p);
    // A new object starts with one reference, owned by its creator; Acquire and Release return the
    // updated count.
    EXPECT_EQ(1u, p->GetRefCount());
    EXPECT_EQ(2u, p->Acquire());
    EXPECT_EQ(3u, p->Acquire());
    EXPECT_EQ(2u, p->Release());
    EXPECT_EQ(1u, p->Release());
    EXPECT_EQ(0, gDestroyed);
    // Dropping the last reference destroys the object, so p must not be used from here on; only
    // the counters are checked.
    EXPECT_EQ(0u, p->Release());
    EXPECT_EQ(1, gDestroyed);
    EXPECT_EQ(live, ZVTestLiveAllocations());

    // Through the base: the virtual destructor runs the derived one.
    ZVobject* base = new Probe();
    ASSERT_NE(nullptr, base);
    // Probe does not override the name, so the base's is reported.
    EXPECT_STREQ("ZVobject", base->GetObjectName());
    base->PrintRefCount();
    delete base;
    EXPECT_EQ(2, gDestroyed);
    EXPECT_EQ(live, ZVTestLiveAllocations());

    ZVfileStream* s = new ZVfileStream();
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("ZVfileStream", s->GetObjectName());
    s->Release();
    EXPECT_EQ(live, ZVTestLiveAllocations());
}
