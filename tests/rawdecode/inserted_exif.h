// Reads the GPS texts of the Exif header at the start of a JPEG: the header that LibRaw
// inserts into a preview that carries none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavimero::testing {

// The ASCII entries of the GPS IFD by tag (1 GPSLatitudeRef, 3 GPSLongitudeRef,
// 29 GPSDateStamp ...), each up to its first NUL; nullopt when the JPEG does not start with
// an Exif header whose IFD 0 points at a GPS IFD that lies inside it.
inline std::optional<std::map<int, std::string>> exifGpsTexts(const std::vector<std::uint8_t>& jpeg) {
    constexpr std::size_t tiffStart = 2 + 4 + 6;  // SOI, APP1 marker and length, "Exif\0\0"
    if (jpeg.size() < tiffStart + 8 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[2] != 0xFF || jpeg[3] != 0xE1 ||
        std::string(jpeg.begin() + 6, jpeg.begin() + 12) != std::string("Exif\0\0", 6))
        return std::nullopt;
    const std::size_t end = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);  // the APP1 segment's end
    if (end > jpeg.size()) return std::nullopt;
    const bool little = jpeg[tiffStart] == 'I';
    bool inside = true;
    // A byte at an offset from the TIFF header; reading past the segment gives 0 and
    // clears `inside`.
    auto u8 = [&](std::size_t at) -> std::uint32_t {
        if (tiffStart + at >= end) return inside = false, 0;
        return jpeg[tiffStart + at];
    };
    auto u16 = [&](std::size_t at) { return little ? u8(at) | u8(at + 1) << 8 : u8(at) << 8 | u8(at + 1); };
    auto u32 = [&](std::size_t at) { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    // The entry of that tag in the IFD at that offset, or 0.
    auto entryOf = [&](std::size_t ifd, std::uint32_t tag) -> std::size_t {
        const std::uint32_t count = u16(ifd);
        for (std::size_t e = ifd + 2; inside && e < ifd + 2 + 12 * count; e += 12)
            if (u16(e) == tag) return e;
        return 0;
    };
    const std::size_t gpsPointer = entryOf(u32(4), 34853);
    if (!inside || gpsPointer == 0) return std::nullopt;
    const std::size_t gps = u32(gpsPointer + 8);
    std::map<int, std::string> texts;
    const std::uint32_t entries = u16(gps);
    for (std::size_t e = gps + 2; inside && e < gps + 2 + 12 * entries; e += 12) {
        if (u16(e + 2) != 2) continue;  // ASCII
        const std::uint32_t count = u32(e + 4);
        const std::size_t value = count <= 4 ? e + 8 : u32(e + 8);
        std::string text;
        for (std::uint32_t i = 0; inside && i < count; ++i) {
            const auto byte = static_cast<char>(u8(value + i));
            if (byte == 0) break;
            text.push_back(byte);
        }
        texts[static_cast<int>(u16(e))] = text;
    }
    if (!inside) return std::nullopt;
    return texts;
}

}  // namespace tavimero::testing
