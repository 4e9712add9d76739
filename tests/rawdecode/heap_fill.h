// For the tests that unpack a file two ways and compare: LibRaw leaves the raw pixels that a
// loader or a frame does not reach as its allocation found them, so the heap's blocks are
// handed out filled with one byte (glibc's perturbation; under AddressSanitizer, its fill of
// new blocks of any size) and both ways leave the same there. Included by one file of each
// test program, as it defines the sanitizer's options.
#pragma once

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=2147483647"; }
#endif
#endif

namespace tavimero::testing {

[[maybe_unused]] const int heapPerturbed = mallopt(M_PERTURB, 0xa5);

}  // namespace tavimero::testing
