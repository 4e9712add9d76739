#include <gtest/gtest.h>

#include "import_hooks.h"
#include "library.h"
#include "wic_export_test.h"

namespace tavimero::testing {

namespace {

using WicDecodeMemory = WicExportTest;

// The library's own allocations are the path copy and the pixel buffer, which can reach
// 1.6 GB: whichever of them fails, the call answers null and keeps nothing.
TEST_F(WicDecodeMemory, EachFailedAllocationGivesNullAndLeaksNothing) {
    std::size_t allocations = 0;
    {
        AllocationHooks hooks(tavimeroRaw().module());
        ASSERT_TRUE(decode(gradient30x20Png(), 0));
        EXPECT_EQ(hooks.liveAllocations(), 0u);
        allocations = hooks.allocations();
    }
    ASSERT_GE(allocations, 2u);

    // The first exception thrown inside the library sets up the C++ runtime's own state
    // for throwing on this thread, which stays for good and is not the call's to free.
    {
        AllocationHooks hooks(tavimeroRaw().module());
        hooks.failAllocation(0);
        EXPECT_EQ(callWicDecode(jvm, gradient30x20Png(), 0), nullptr);
    }

    for (std::size_t n = 0; n < allocations; ++n) {
        AllocationHooks hooks(tavimeroRaw().module());
        hooks.failAllocation(n);
        EXPECT_EQ(callWicDecode(jvm, gradient30x20Png(), 0), nullptr) << "allocation " << n;
        EXPECT_TRUE(hooks.allocationFailed()) << "allocation " << n;
        EXPECT_EQ(hooks.liveAllocations(), 0u) << "allocation " << n;
        EXPECT_FALSE(jvm.exceptionPending()) << jvm.pendingException();
    }
}

}  // namespace

}  // namespace tavimero::testing
