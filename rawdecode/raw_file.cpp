#include "raw_file.h"

#include "jni_input.h"
#include "resource_budget.h"

namespace tavimero {

bool RawFile::open(JNIEnv* env, jbyteArray file) {
    auto bytes = copyByteArray(env, file);
    if (!bytes) return false;
    bytes_ = std::move(*bytes);  // a move keeps the storage where it is
    processor_ = std::make_unique<LibRaw>(0);
    processor_->imgdata.rawparams.max_raw_memory_mb = rawMemoryLimitMb;
    return processor_->open_buffer(bytes_.data(), bytes_.size()) == LIBRAW_SUCCESS;
}

bool RawFile::withinPixelBudget() const {
    // Before processing, LibRaw reports the full-resolution size that it will develop to,
    // stretched and turned as it will be.
    int width = 0, height = 0, colors = 0, bits = 0;
    processor_->get_mem_image_format(&width, &height, &colors, &bits);
    const libraw_image_sizes_t& sizes = processor_->imgdata.sizes;
    return developingPixels(sizes.raw_width, sizes.raw_height, width, height) <= pixelBudget(bytes_.size());
}

}  // namespace tavimero
