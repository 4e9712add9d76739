// LibRaw's half-size development of a colour mosaic, made from the raw picture a band of
// rows at a time instead of through LibRaw's working image: each 2 × 2 block of cells
// becomes one pixel, black-subtracted, white-balanced, its two greens mixed and turned into
// the output colours, with LibRaw's values and LibRaw's integer and single-precision steps
// in LibRaw's order, so that every sample equals the one LibRaw's own chain leaves in its
// working image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixel_fill.h"

namespace tavimero {

struct MosaicDevelopment {
    // The raw picture as unpacked: rows of `rawPitch` samples; the visible picture is
    // width × height cells from (topMargin, leftMargin), cut where the raw rows end.
    const std::uint16_t* raw = nullptr;
    std::size_t rawPitch = 0;
    int rawWidth = 0, rawHeight = 0;
    int topMargin = 0, leftMargin = 0;
    int width = 0, height = 0;
    // The working channel (0 to 3) of the visible cell (row, column): channel[row & 7][column & 1].
    std::array<std::array<std::uint8_t, 2>, 8> channel{};
    // Subtracted from each cell of the channel as it is read, cells below it giving 0.
    std::array<std::uint16_t, 4> black{};
    // The white-balance scale of each channel (LibRaw's scale_mul).
    std::array<float, 4> scale{};
    // The camera-to-output matrix (LibRaw's out_cam); none when LibRaw keeps the camera's
    // own colours (raw_color).
    bool convertColours = true;
    std::array<std::array<float, 3>, 3> cameraToOutput{};

    int developedWidth() const { return (width + 1) >> 1; }
    int developedHeight() const { return (height + 1) >> 1; }
};

// The largest cell of the visible picture less its channel's black, 0 for a cell at or
// below it: what LibRaw records as the data maximum while it copies the mosaic.
std::uint16_t mosaicMaximum(const MosaicDevelopment& mosaic);

// The developed half-size picture, red, green and blue per pixel (pixelStride 3), its rows
// made from the mosaic when the box filter asks for them.
class DevelopedRows final : public RowSource {
public:
    explicit DevelopedRows(const MosaicDevelopment& mosaic);
    const std::uint16_t* rows(int first, int count) override;

    LinearImage image(int flip) {
        return {nullptr, mosaic_.developedWidth(), mosaic_.developedHeight(), 3, flip, this};
    }

private:
    void developRow(int row, std::uint16_t* out);

    MosaicDevelopment mosaic_;
    std::vector<std::uint16_t> cells_;  // one developed row's four channels per pixel
    std::vector<std::uint16_t> band_;
};

}  // namespace tavimero
