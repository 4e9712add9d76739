// RawDecoder.decode: a RAW file developed by LibRaw, reduced to about the wanted size
// and encoded as sRGB display pixels.
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "decode.h"
#include "develop_parameters.h"
#include "guarded.h"
#include "jni_output.h"
#include "mosaic_development.h"
#include "pixel_fill.h"
#include "preview_size.h"
#include "raw_file.h"
#include "resource_budget.h"

namespace tavimero {

namespace {

constexpr std::size_t headerEntries = 4;

// LibRaw's working image once development is done, as the picture that its bitmap would
// hold: dcraw_make_mem_image copies channels 0 to 2 of each pixel through the output
// curve, in the order of the flip. For these parameters (linear curve, no automatic
// brightening, brightness 1) that curve maps every value to itself, so the pixels are read
// where they are and the bitmap, 6 bytes a pixel of fresh memory and a pass over the whole
// image, is never made. None when the image is not the 16-bit RGB of the reported bitmap
// format.
std::optional<LinearImage> developedPicture(const LibRaw& processor, int bitmapWidth, int bitmapHeight, int colors,
                                            int bits) {
    const libraw_data_t& data = processor.imgdata;
    if (data.image == nullptr || colors != 3 || bits != 16) return std::nullopt;
    const LinearImage picture{data.image[0], data.sizes.width, data.sizes.height, 4, data.sizes.flip & 7};
    if (picture.width <= 0 || picture.height <= 0 || picture.pictureWidth() != bitmapWidth ||
        picture.pictureHeight() != bitmapHeight)
        return std::nullopt;
    return picture;
}

}  // namespace

jintArray decode(JNIEnv* env, jbyteArray file, jint sizeLimit, Development development, bool* onePass) {
    RawFile raw;
    if (!raw.open(env, file)) return nullptr;
    HalfSizeChainLibRaw& processor = raw.processor();

    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    const bool quarterTurned = (sizes.flip & 4) != 0;
    const int fullWidth = quarterTurned ? sizes.height : sizes.width;
    const int fullHeight = quarterTurned ? sizes.width : sizes.height;

    if (!raw.withinPixelBudget()) return nullptr;

    setDevelopParameters(processor.imgdata.params, developAtHalfSize(fullWidth, fullHeight, sizeLimit));
    if (processor.unpack() != LIBRAW_SUCCESS) return nullptr;
    // Where LibRaw would develop at half size by copying, scaling and converting each block
    // of the mosaic alone, the preview is made from the mosaic in one pass, with LibRaw's
    // values: no working image of the whole picture, no pass over it per step.
    std::optional<MosaicDevelopment> mosaic;
    if (development == Development::onePassWhereItFits) mosaic = processor.halfSizeDevelopment();
    if (onePass != nullptr) *onePass = mosaic.has_value();
    if (!mosaic && processor.dcraw_process() != LIBRAW_SUCCESS) return nullptr;
    int bitmapWidth = 0, bitmapHeight = 0, colors = 0, bits = 0;
    processor.get_mem_image_format(&bitmapWidth, &bitmapHeight, &colors, &bits);
    if (!bitmapFits(bitmapWidth, bitmapHeight, colors, bits)) return nullptr;
    std::optional<DevelopedRows> developedRows;
    std::optional<LinearImage> picture;
    if (mosaic) {
        picture = developedRows.emplace(*mosaic).image(sizes.flip & 7);
        if (picture->pictureWidth() != bitmapWidth || picture->pictureHeight() != bitmapHeight || colors != 3 ||
            bits != 16)
            return nullptr;
    } else {
        picture = developedPicture(processor, bitmapWidth, bitmapHeight, colors, bits);
        if (!picture) return nullptr;
    }

    const int factor = reductionFactor(bitmapWidth, bitmapHeight, sizeLimit);
    const PreviewSize out = reducedSize(bitmapWidth, bitmapHeight, factor);
    const std::size_t pixelCount = static_cast<std::size_t>(out.width) * out.height;
    const std::size_t entries = headerEntries + pixelCount;

    // The result, header first, is laid out over the working image itself when the picture
    // is upright (4 bytes a pixel over 8), so that no buffer of its size is added: the pixels
    // are made from the image's start, each stored over samples already read, then moved up
    // past the header's place. A turned or mirrored picture is read out of order, and one
    // made from the mosaic has no working image: they get a buffer of their own, and
    // LibRaw's data go before the result array is made.
    const std::size_t imageWords = static_cast<std::size_t>(picture->width) * picture->height * 2;
    std::unique_ptr<std::int32_t[]> buffer;
    std::int32_t* words = reinterpret_cast<std::int32_t*>(processor.imgdata.image);
    if (!mosaic && picture->flip == 0 && entries <= imageWords) {
        fillPixels(*picture, factor, out.width, out.height, std::span(words, pixelCount));
        std::memmove(words + headerEntries, words, pixelCount * sizeof(std::int32_t));
    } else {
        buffer = std::make_unique_for_overwrite<std::int32_t[]>(entries);
        words = buffer.get();
        fillPixels(*picture, factor, out.width, out.height, std::span(words + headerEntries, pixelCount));
        developedRows.reset();
        raw.releaseLibRawData();
    }
    words[0] = out.width;
    words[1] = out.height;
    words[2] = fullWidth;
    words[3] = fullHeight;

    jintArray result = newIntArray(env, entries);
    if (result == nullptr) return nullptr;
    static_assert(sizeof(jint) == sizeof(std::int32_t));
    env->SetIntArrayRegion(result, 0, static_cast<jsize>(entries), reinterpret_cast<const jint*>(words));
    return result;
}

}  // namespace tavimero

extern "C" JNIEXPORT jintArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv* env, jclass,
                                                                                              jbyteArray file,
                                                                                              jint sizeLimit) {
    return tavimero::guarded<jintArray>(
        nullptr, [&] { return tavimero::decode(env, file, sizeLimit, tavimero::Development::onePassWhereItFits); });
}
