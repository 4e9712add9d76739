#include "raw_file.h"

#include "jni_input.h"
#include "resource_budget.h"

namespace tavimero {

bool RawFile::open(JNIEnv* env, jbyteArray file) {
    auto bytes = takeByteArray(env, file);
    if (!bytes) return false;
    bytes_ = std::move(*bytes);  // a move keeps the storage where it is
    processor_ = std::make_unique<HalfSizeChainLibRaw>();
    processor_->imgdata.rawparams.max_raw_memory_mb = rawMemoryLimitMb;
    return processor_->open_buffer(bytes_.data.get(), bytes_.size) == LIBRAW_SUCCESS;
}

bool RawFile::withinPixelBudget() const {
    // Before processing, LibRaw reports the full-resolution size that it will develop to,
    // stretched and turned as it will be.
    RawLayout layout{};
    int colors = 0, bits = 0;
    processor_->get_mem_image_format(&layout.developedWidth, &layout.developedHeight, &colors, &bits);
    layout.rawWidth = processor_->imgdata.sizes.raw_width;
    layout.rawHeight = processor_->imgdata.sizes.raw_height;
    const unpacker_data_t& unpacker = processor_->get_internal_data_pointer()->unpacker_data;
    layout.tileWidth = unpacker.tile_width;
    layout.tileLength = unpacker.tile_length;
    const unsigned filters = processor_->imgdata.idata.filters;
    constexpr unsigned xtransFilters = 9;  // LibRaw's mark of a 6 x 6 X-Trans pattern
    layout.mosaic = filters == 0 ? Mosaic::none : filters == xtransFilters ? Mosaic::xtrans : Mosaic::bayer;
    return developingPixels(layout) <= pixelBudget(bytes_.size);
}

bool RawFile::previewWithinPixelBudget() const {
    const auto format = processor_->get_internal_data_pointer()->unpacker_data.thumb_format;
    if (format == LIBRAW_INTERNAL_THUMBNAIL_JPEG || format == LIBRAW_INTERNAL_THUMBNAIL_JPEGXL) return true;
    const libraw_thumbnail_t& preview = processor_->imgdata.thumbnail;
    return builtPreviewFits(preview.twidth, preview.theight, bytes_.size);
}

}  // namespace tavimero
