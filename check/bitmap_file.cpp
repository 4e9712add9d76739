#include "bitmap_file.h"

namespace tavimero::check {

namespace {

void putLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::size_t fileHeaderSize = 14;
constexpr std::size_t infoHeaderSize = 40;  // BITMAPINFOHEADER

}  // namespace

std::optional<std::vector<std::uint8_t>> bitmapFile(std::span<const jint> pixelArray) {
    if (pixelArray.size() < 4 || pixelArray[0] <= 0 || pixelArray[1] <= 0) return std::nullopt;
    const auto width = static_cast<std::uint64_t>(pixelArray[0]);
    const auto height = static_cast<std::uint64_t>(pixelArray[1]);
    if (pixelArray.size() - 4 != width * height) return std::nullopt;
    const std::uint64_t rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint64_t fileSize = fileHeaderSize + infoHeaderSize + rowBytes * height;
    if (fileSize > UINT32_MAX) return std::nullopt;

    std::vector<std::uint8_t> bytes(fileSize);
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLittleEndian(bytes, 2, static_cast<std::uint32_t>(fileSize), 4);
    putLittleEndian(bytes, 10, fileHeaderSize + infoHeaderSize, 4);  // where the pixels start
    putLittleEndian(bytes, 14, infoHeaderSize, 4);
    putLittleEndian(bytes, 18, static_cast<std::uint32_t>(width), 4);
    putLittleEndian(bytes, 22, static_cast<std::uint32_t>(height), 4);  // positive: bottom row first
    putLittleEndian(bytes, 26, 1, 2);                                   // planes
    putLittleEndian(bytes, 28, 24, 2);                                  // bits a pixel; BI_RGB, no palette
    putLittleEndian(bytes, 34, static_cast<std::uint32_t>(rowBytes * height), 4);

    const jint* pixels = pixelArray.data() + 4;
    for (std::uint64_t y = 0; y < height; ++y) {
        std::uint8_t* row = bytes.data() + fileHeaderSize + infoHeaderSize + (height - 1 - y) * rowBytes;
        for (std::uint64_t x = 0; x < width; ++x) {
            const auto pixel = static_cast<std::uint32_t>(pixels[y * width + x]);
            row[3 * x] = static_cast<std::uint8_t>(pixel);            // blue
            row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);   // green
            row[3 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);  // red
        }
    }
    return bytes;
}

}  // namespace tavimero::check
