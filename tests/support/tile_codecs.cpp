/*
 * Encodes one tile of pixels in memory, either losslessly through zlib or as a JPEG through
 * libjpeg. Both encoders first compare the sample count with the dimensions and throw
 * invalid_argument on a mismatch; a failure inside either library becomes a runtime_error. The
 * libjpeg path leaves by a C++ exception, so the compressor and its malloc buffer belong to owners
 * whose destructors also run on that way out.
 */
#include "tile_codecs.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <zlib.h>

namespace tavimero::fixture {

std::vector<std::uint8_t> deflateFloatTile(const std::vector<float>& samples, int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (samples.size() != static_cast<std::size_t>(width) * height) throw std::invalid_argument("tile size");
    std::vector<std::uint8_t> predicted(rowBytes * height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = predicted.data() + y * rowBytes;
        for (int x = 0; x < width; ++x) {
            const auto bits = std::bit_cast<std::uint32_t>(samples[static_cast<std::size_t>(y) * width + x]);
            // A row of 1.0f and 2.0f (3F800000 and 40000000) becomes the bytes 3F 40 80 00 00 00
            // 00 00, whatever the byte order of the host.
            for (int plane = 0; plane < 4; ++plane)
                row[plane * static_cast<std::size_t>(width) + x] = static_cast<std::uint8_t>(bits >> (8 * (3 - plane)));
        }
        // Runs backwards so that each byte is reduced by a neighbour that still has its original
        // value. The differences cross the plane borders, and only the first byte stays as it was:
        // 3F 40 80 becomes 3F 01 40.
        for (std::size_t i = rowBytes - 1; i > 0; --i) row[i] = static_cast<std::uint8_t>(row[i] - row[i - 1]);
    }
    uLongf size = compressBound(static_cast<uLong>(predicted.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, predicted.data(), static_cast<uLong>(predicted.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress a tile");
    // compress2 has replaced the upper bound in size with the length it really wrote.
    out.resize(size);
    return out;
}

namespace {

[[noreturn]] void throwJpegError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    throw std::runtime_error(std::string("libjpeg: ") + message);
}

// Where jpeg_mem_dest leaves the compressed bytes; libjpeg allocates them with malloc.
struct MemoryDestination {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ~MemoryDestination() { std::free(buffer); }
};

struct CompressRelease {
    void operator()(jpeg_compress_struct* info) const { jpeg_destroy_compress(info); }
};

}  // namespace

std::vector<std::uint8_t> lossyJpegTile(const std::vector<std::uint8_t>& rgb, int width, int height, int quality) {
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3) throw std::invalid_argument("tile size");
    // Declared before the owner of the compressor, so the compressor is destroyed first and the
    // buffer it writes to is freed after it.
    MemoryDestination destination;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = throwJpegError;
    jpeg_create_compress(&info);
    const std::unique_ptr<jpeg_compress_struct, CompressRelease> owner(&info);
    jpeg_mem_dest(&info, &destination.buffer, &destination.size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return {destination.buffer, destination.buffer + destination.size};
}

}  // namespace tavimero::fixture
