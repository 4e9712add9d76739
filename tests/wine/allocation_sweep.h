// Runs a call of the library once for every allocation it makes, failing that one
// allocation, to show that exhausted memory anywhere is a clean failure.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "fake_jvm.h"
#include "import_hooks.h"
#include "library.h"

namespace tavimero::testing {

// `call` returns whether it produced a result. Unhindered it must produce one, make at least
// `minimumAllocations` allocations and keep none of them. Then each of those allocations
// fails in turn: the failure must happen and the call must give back all it took;
// `afterFailure(produced)` adds the caller's own checks of that round (a null result, the
// error text, the same result as unhindered when the call went on).
inline void failEachAllocationInTurn(const std::function<bool()>& call,
                                     const std::function<void(bool produced)>& afterFailure,
                                     std::size_t minimumAllocations = 1) {
    {
        // The first exception thrown inside the DLL sets up the runtime's exception state
        // for good; a round of its own keeps that out of the accounting below.
        AllocationHooks hooks(tavimeroRaw().module());
        hooks.failAllocation(0);
        call();
    }
    std::size_t total = 0;
    {
        AllocationHooks hooks(tavimeroRaw().module());
        ASSERT_TRUE(call()) << "the call must succeed unhindered";
        total = hooks.allocations();
        ASSERT_EQ(hooks.liveAllocations(), 0u);
    }
    ASSERT_GE(total, minimumAllocations);
    for (std::size_t n = 0; n < total; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
        AllocationHooks hooks(tavimeroRaw().module());
        hooks.failAllocation(n);
        const bool produced = call();
        EXPECT_TRUE(hooks.allocationFailed());
        afterFailure(produced);
        EXPECT_EQ(hooks.liveAllocations(), 0u);
    }
}

// The same for a call that must answer null, with no exception left pending, whenever one of
// its allocations fails.
inline void failEachAllocationForNull(FakeJvm& jvm, const std::function<bool()>& call,
                                      std::size_t minimumAllocations = 1) {
    failEachAllocationInTurn(call,
                             [&](bool produced) {
                                 EXPECT_FALSE(produced);
                                 EXPECT_FALSE(jvm.exceptionPending()) << jvm.pendingException();
                             },
                             minimumAllocations);
}

}  // namespace tavimero::testing
