// A camera-sized RAW of a colour chart, for the demo and for the test that the pipeline
// develops colour right: the 24 patches of the classic colour checker at their published
// sRGB values, a grey ramp and a fine-detail region, recorded through a real camera's
// colour matrix and white balance, so that developing it should give the chart back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dng_writer.h"

namespace tavimero::fixture {

struct ChartPatch {
    const char* name;
    std::uint8_t r, g, b;  // the published sRGB value (D65)
};

// Row by row from the top left, as the chart is laid out: dark skin ... black.
const std::array<ChartPatch, 24>& colourCheckerPatches();

struct PixelRect {
    int x, y, width, height;
};

inline constexpr int colourChartWidth = 6000, colourChartHeight = 4000;

// The middle of patch `index`, well away from its edges, where a developed picture is
// measured (in pixels of the full picture).
PixelRect patchSamplingArea(int index);

// The chart's scene at a pixel, linear sRGB.
LinearRgb colourChartScene(int x, int y);

// The DNG's options: the scene through the camera's colour matrix, its as-shot white
// balance, and a colour JPEG of the chart as the embedded preview.
DngOptions colourChartOptions();

// The patches' description for the measuring side: one line per patch,
// "name<TAB>R<TAB>G<TAB>B<TAB>x<TAB>y<TAB>width<TAB>height" (the sampling area).
std::string colourChartPatchList();

}  // namespace tavimero::fixture
