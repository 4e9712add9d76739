#include <gtest/gtest.h>

#include "allocation_sweep.h"
#include "wic_export_test.h"

namespace tavimero::testing {

namespace {

using WicDecodeMemory = WicExportTest;

// The library's own allocations are the path copy and the pixel buffer, which can reach
// 1.6 GB: whichever of them fails, the call answers null and keeps nothing.
TEST_F(WicDecodeMemory, EachFailedAllocationGivesNullAndLeaksNothing) {
    failEachAllocationForNull(jvm, [&] { return callWicDecode(jvm, gradient30x20Png(), 0) != nullptr; }, 2);
}

}  // namespace

}  // namespace tavimero::testing
