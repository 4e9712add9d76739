// RawDecoder.decode: a RAW file developed by LibRaw, reduced to about the wanted size
// and encoded as sRGB display pixels.
#include <jni.h>

#include <cstddef>
#include <cstdint>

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
    // From here on only the bitmap is needed: LibRaw's raw data and its working image go
    // before the result arrays are made, so that the call never holds more at once than
    // LibRaw's own development did.
    raw.releaseLibRawData();
    if (!image || !isLinearRgb48(*image)) return nullptr;

    const int factor = reductionFactor(image->width, image->height, sizeLimit);
    const PreviewSize out = reducedSize(image->width, image->height, factor);
    const std::size_t pixelCount = static_cast<std::size_t>(out.width) * out.height;
    const std::size_t entries = headerEntries + pixelCount;
    jintArray result = newIntArray(env, entries);
    if (result == nullptr) return nullptr;

    // The result is laid out in the bitmap's own record, so that no buffer of its size is
    // added: the four header entries over the record's fields, which are read by then (and
    // not by dcraw_clear_mem, which only frees the record), the pixels (4 bytes each, at
    // most as many as the bitmap's, of 6 bytes) over the samples, each written where
    // samples already read lay.
    static_assert(sizeof(jint) == sizeof(std::int32_t));
    static_assert(offsetof(libraw_processed_image_t, data) == headerEntries * sizeof(std::int32_t));
    const LinearImage linear{reinterpret_cast<const std::uint16_t*>(image->data), image->width, image->height};
    auto* words = reinterpret_cast<std::int32_t*>(image.get());
    fillPixels(linear, factor, out.width, out.height, std::span(words + headerEntries, pixelCount));
    words[0] = out.width;
    words[1] = out.height;
    words[2] = fullWidth;
    words[3] = fullHeight;
    env->SetIntArrayRegion(result, 0, static_cast<jsize>(entries), reinterpret_cast<const jint*>(words));
    return result;
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jintArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv* env, jclass,
                                                                                              jbyteArray file,
                                                                                              jint sizeLimit) {
    return tavimero::guarded<jintArray>(nullptr, [&] { return tavimero::decode(env, file, sizeLimit); });
}
