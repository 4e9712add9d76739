// Owns a record that LibRaw made (a developed image or a preview) and gives it back to
// LibRaw with dcraw_clear_mem.
#pragma once

#include <libraw/libraw.h>

#include <memory>

namespace tavimero {

struct ProcessedImageRelease {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};
using ProcessedImage = std::unique_ptr<libraw_processed_image_t, ProcessedImageRelease>;

}  // namespace tavimero
