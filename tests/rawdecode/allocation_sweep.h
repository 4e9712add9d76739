// Runs a call of the library once for every allocation it makes, failing that one
// allocation, to show that exhausted memory anywhere is a clean failure: the copy of the
// file, the LibRaw processor and its memory manager's table, and all that follow.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "import_hooks.h"
#include "library.h"

namespace tavimero::testing {

// `call` returns whether it produced a result; `sameAsUnhindered` checks such a result.
// Every round must end with all the call's memory given back.
inline void failEachAllocationInTurn(const std::function<bool()>& call, const std::function<void()>& sameAsUnhindered) {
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
    ASSERT_GT(total, 1u);
    for (std::size_t n = 0; n < total; ++n) {
        AllocationHooks hooks(tavimeroRaw().module());
        hooks.failAllocation(n);
        const bool produced = call();
        EXPECT_TRUE(hooks.allocationFailed()) << "allocation " << n;
        if (produced) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " failed, yet the call went on");
            sameAsUnhindered();
        }
        EXPECT_EQ(hooks.liveAllocations(), 0u) << "allocation " << n << " failed";
    }
}

}  // namespace tavimero::testing
