// The samples of LibRaw's raw store after unpack, whichever of its layouts the file took:
// one sample a pixel, or three or four.
#pragma once

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavimero::testing {

inline std::vector<std::uint16_t> rawStoreSamples(const LibRaw& processor) {
    const libraw_rawdata_t& raw = processor.imgdata.rawdata;
    const std::size_t pixels = std::size_t{processor.imgdata.sizes.raw_width} * processor.imgdata.sizes.raw_height;
    if (raw.raw_image != nullptr) return {raw.raw_image, raw.raw_image + pixels};
    if (raw.color4_image != nullptr) {
        const auto* first = reinterpret_cast<const std::uint16_t*>(raw.color4_image);
        return {first, first + 4 * pixels};
    }
    if (raw.color3_image != nullptr) {
        const auto* first = reinterpret_cast<const std::uint16_t*>(raw.color3_image);
        return {first, first + 3 * pixels};
    }
    return {};
}

// Where two runs of samples first differ, as text; empty when they are the same.
inline std::string firstDifference(const std::vector<std::uint16_t>& ours, const std::vector<std::uint16_t>& theirs) {
    if (ours.size() != theirs.size())
        return std::to_string(ours.size()) + " samples against " + std::to_string(theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != theirs[i])
            return "sample " + std::to_string(i) + ": " + std::to_string(ours[i]) + " against " +
                   std::to_string(theirs[i]);
    return "";
}

}  // namespace tavimero::testing
