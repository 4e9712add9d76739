// LibRaw's own pipeline with decode's parameters, for the benchmarks' references: open_buffer
// on the file in memory, the processing parameters and half-size rule of RawDecoder.decode,
// unpack, dcraw_process, dcraw_make_mem_image, dcraw_clear_mem. Compiled against whichever
// LibRaw the program links (the project's build, or plain upstream LibRaw).
#pragma once

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "develop_parameters.h"
#include "preview_size.h"

namespace tavimero::bench {

// rawOptions: added to LibRaw's raw options after opening (0: none).
inline bool decodePipeline(const std::uint8_t* bytes, std::size_t size, int limit, unsigned rawOptions = 0) {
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
    if (image == nullptr) return false;
    LibRaw::dcraw_clear_mem(image);
    return true;
}

}  // namespace tavimero::bench
