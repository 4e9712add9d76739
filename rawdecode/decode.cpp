// RawDecoder.decode: a RAW file developed by LibRaw, reduced to about the wanted size
// and encoded as sRGB display pixels.
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "develop_parameters.h"
#include "guarded.h"
#include "jni_output.h"
#include "pixel_fill.h"
#include "preview_size.h"
#include "raw_file.h"
#include "resource_budget.h"

namespace tavimero {

namespace {

constexpr std::size_t headerEntries = 4;

bool isLinearRgb48(const libraw_processed_image_t& image) {
    return image.type == LIBRAW_IMAGE_BITMAP && image.colors == 3 && image.bits == 16 && image.width > 0 &&
           image.height > 0 && image.data_size >= static_cast<std::size_t>(image.width) * image.height * 6;
}

jintArray decode(JNIEnv* env, jbyteArray file, jint sizeLimit) {
    RawFile raw;
    if (!raw.open(env, file)) return nullptr;
    LibRaw& processor = raw.processor();

    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    const bool quarterTurned = (sizes.flip & 4) != 0;
    const int fullWidth = quarterTurned ? sizes.height : sizes.width;
    const int fullHeight = quarterTurned ? sizes.width : sizes.height;

    if (!raw.withinPixelBudget()) return nullptr;

    setDevelopParameters(processor.imgdata.params, developAtHalfSize(fullWidth, fullHeight, sizeLimit));
    if (processor.unpack() != LIBRAW_SUCCESS || processor.dcraw_process() != LIBRAW_SUCCESS) return nullptr;
    int bitmapWidth = 0, bitmapHeight = 0, colors = 0, bits = 0;
    processor.get_mem_image_format(&bitmapWidth, &bitmapHeight, &colors, &bits);
    if (!bitmapFits(bitmapWidth, bitmapHeight, colors, bits)) return nullptr;
    int error = 0;
    ProcessedImage image(processor.dcraw_make_mem_image(&error));
    if (!image || !isLinearRgb48(*image)) return nullptr;

    const int factor = reductionFactor(image->width, image->height, sizeLimit);
    const PreviewSize out = reducedSize(image->width, image->height, factor);
    const std::size_t pixelCount = static_cast<std::size_t>(out.width) * out.height;
    const std::size_t entries = headerEntries + pixelCount;
    jintArray result = newIntArray(env, entries);
    if (result == nullptr) return nullptr;

    static_assert(sizeof(jint) == sizeof(std::int32_t));
    // Every entry is written below, so the buffer is not cleared first.
    const auto buffer = std::make_unique_for_overwrite<std::int32_t[]>(entries);
    buffer[0] = out.width;
    buffer[1] = out.height;
    buffer[2] = fullWidth;
    buffer[3] = fullHeight;
    const LinearImage linear{reinterpret_cast<const std::uint16_t*>(image->data), image->width, image->height};
    fillPixels(linear, factor, out.width, out.height, std::span(buffer.get() + headerEntries, pixelCount));
    image.reset();
    env->SetIntArrayRegion(result, 0, static_cast<jsize>(entries), reinterpret_cast<const jint*>(buffer.get()));
    return result;
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jintArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv* env, jclass,
                                                                                              jbyteArray file,
                                                                                              jint sizeLimit) {
    return tavimero::guarded<jintArray>(nullptr, [&] { return tavimero::decode(env, file, sizeLimit); });
}
