// LibRaw's own work for a decode, the reference of the RAW benchmarks: open the file held in
// memory, set decode's processing parameters, unpack, develop, make the 16-bit bitmap and free
// it. Header-only, so that the benchmarks built against the project's LibRaw and the one built
// against plain upstream LibRaw (libraw_calls.cpp) run the same steps.
#pragma once

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "develop_parameters.h"
#include "preview_size.h"

namespace tavimero::bench {

// Kept out of line so that an instruction counter can find it; `rawOptions` are added to
// LibRaw's raw options before unpacking.
[[gnu::noinline]] inline bool libRawPipeline(const std::uint8_t* bytes, std::size_t size, int limit,
                                             unsigned rawOptions = 0) {
    auto processor = std::make_unique<LibRaw>(0);
    if (processor->open_buffer(bytes, size) != LIBRAW_SUCCESS) return false;
    processor->imgdata.rawparams.options |= rawOptions;
    const libraw_image_sizes_t& sizes = processor->imgdata.sizes;
    const bool turned = (sizes.flip & 4) != 0;
    setDevelopParameters(processor->imgdata.params,
                         developAtHalfSize(turned ? sizes.height : sizes.width, turned ? sizes.width : sizes.height, limit));
    if (processor->unpack() != LIBRAW_SUCCESS || processor->dcraw_process() != LIBRAW_SUCCESS) return false;
    int error = 0;
    libraw_processed_image_t* image = processor->dcraw_make_mem_image(&error);
    LibRaw::dcraw_clear_mem(image);
    return image != nullptr;
}

}  // namespace tavimero::bench
