#include "colour_chart.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace tavimero::fixture {

namespace {

// The chart: 6 × 4 patches on a pitch of 960 × 640 pixels, each 860 × 540, from (120, 120).
constexpr int chartLeft = 120, chartTop = 120, pitchX = 960, pitchY = 640, patchW = 860, patchH = 540;
constexpr int columns = 6, rows = 4;
// Below it a grey ramp, even in sRGB code values from black to white, then the detail.
constexpr int rampTop = 2800, rampBottom = 3250;
constexpr int detailTop = 3350, detailBottom = 3880;
constexpr int sideLeft = chartLeft, sideRight = chartLeft + columns * pitchX - (pitchX - patchW);
constexpr double surround = 0.18;  // 18 % grey between and around everything

// A real camera's XYZ (D65) to camera matrix, as LibRaw's own table holds it for the camera
// that the fixtures name (knownCameraMake, knownCameraModel), so that the file's ColorMatrix1
// and LibRaw's reported matrix agree.
constexpr std::array<double, 9> cameraMatrix = {
    0.8898,  -0.0989, -0.1033,  //
    -0.3292, 1.1619,  0.1674,   //
    -0.0661, 0.3178,  0.5216,
};

// Linear sRGB (D65) to XYZ, with the digits that LibRaw uses.
constexpr std::array<double, 9> xyzFromLinearSrgb = {
    0.412453, 0.357580, 0.180423,  //
    0.212671, 0.715160, 0.072169,  //
    0.019334, 0.119193, 0.950227,
};

std::array<double, 9> multiply(const std::array<double, 9>& a, const std::array<double, 9>& b) {
    std::array<double, 9> product{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) product[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return product;
}

double srgbDecode(std::uint8_t code) {
    const double c = code / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

LinearRgb linear(const ChartPatch& p) { return {srgbDecode(p.r), srgbDecode(p.g), srgbDecode(p.b)}; }

LinearRgb grey(double v) { return {v, v, v}; }

// Black and white bars whose period grows from 2 to 16 pixels across the width, vertical in
// the upper half and horizontal in the lower, then a circular zone plate at the right.
LinearRgb detail(int x, int y) {
    constexpr int plateSize = detailBottom - detailTop;
    const int plateLeft = sideRight - plateSize;
    if (x >= plateLeft) {
        const double dx = x - (plateLeft + plateSize / 2.0), dy = y - (detailTop + plateSize / 2.0);
        const double r2 = dx * dx + dy * dy;
        if (r2 > plateSize * plateSize / 4.0) return grey(surround);
        // The local frequency reaches half the sampling rate at the plate's edge.
        const double phase = std::numbers::pi * r2 / plateSize;
        return grey(0.5 + 0.4 * std::cos(phase));
    }
    const int groupWidth = (plateLeft - 40 - sideLeft) / 8;
    const int group = std::min(7, (x - sideLeft) / groupWidth);
    if ((x - sideLeft) % groupWidth > groupWidth - 40) return grey(surround);
    const int period = 2 + 2 * group;
    const bool vertical = y < (detailTop + detailBottom) / 2;
    const int along = vertical ? x : y;
    return grey((along % period) < period / 2 ? 0.9 : 0.02);
}

}  // namespace

const std::array<ChartPatch, 24>& colourCheckerPatches() {
    static const std::array<ChartPatch, 24> patches = {{
        {"dark skin", 115, 82, 68},     {"light skin", 194, 150, 130},  {"blue sky", 98, 122, 157},
        {"foliage", 87, 108, 67},       {"blue flower", 133, 128, 177}, {"bluish green", 103, 189, 170},
        {"orange", 214, 126, 44},       {"purplish blue", 80, 91, 166}, {"moderate red", 193, 90, 99},
        {"purple", 94, 60, 108},        {"yellow green", 157, 188, 64}, {"orange yellow", 224, 163, 46},
        {"blue", 56, 61, 150},          {"green", 70, 148, 73},         {"red", 175, 54, 60},
        {"yellow", 231, 199, 31},       {"magenta", 187, 86, 149},      {"cyan", 8, 133, 161},
        {"white 9.5", 243, 243, 242},   {"neutral 8", 200, 200, 200},   {"neutral 6.5", 160, 160, 160},
        {"neutral 5", 122, 122, 121},   {"neutral 3.5", 85, 85, 85},    {"black 2", 52, 52, 52},
    }};
    return patches;
}

PixelRect patchSamplingArea(int index) {
    const int left = chartLeft + (index % columns) * pitchX, top = chartTop + (index / columns) * pitchY;
    return {left + patchW / 4, top + patchH / 4, patchW / 2, patchH / 2};
}

LinearRgb colourChartScene(int x, int y) {
    if (x < sideLeft || x >= sideRight) return grey(surround);
    if (y >= chartTop && y < chartTop + rows * pitchY) {
        const int column = (x - chartLeft) / pitchX, row = (y - chartTop) / pitchY;
        const bool inPatch = (x - chartLeft) % pitchX < patchW && (y - chartTop) % pitchY < patchH;
        return inPatch ? linear(colourCheckerPatches()[row * columns + column]) : grey(surround);
    }
    if (y >= rampTop && y < rampBottom) {
        const double code = 255.0 * (x - sideLeft) / (sideRight - sideLeft - 1);
        return grey(srgbDecode(static_cast<std::uint8_t>(std::lround(code))));
    }
    if (y >= detailTop && y < detailBottom) return detail(x, y);
    return grey(surround);
}

DngOptions colourChartOptions() {
    DngOptions options;
    options.width = colourChartWidth;
    options.height = colourChartHeight;
    options.scene = colourChartScene;
    options.colorMatrix1 = cameraMatrix;
    // The camera's view of linear sRGB, each row scaled to sum 1 as LibRaw scales it. The
    // chart is lit warmer than D65, so the as-shot neutral, the camera's response to white,
    // is M × XYZ(D65) tinted by the light: only the as-shot white balance, not the
    // matrix's own daylight balance, gives the chart back.
    std::array<double, 9> camera = multiply(cameraMatrix, xyzFromLinearSrgb);
    std::array<double, 3> white{};
    for (int row = 0; row < 3; ++row) {
        white[row] = camera[row * 3] + camera[row * 3 + 1] + camera[row * 3 + 2];
        for (int column = 0; column < 3; ++column) camera[row * 3 + column] /= white[row];
    }
    options.cameraFromLinearSrgb = camera;
    constexpr std::array<double, 3> warmLight = {1.0, 0.82, 0.55};
    for (int c = 0; c < 3; ++c) white[c] *= warmLight[c];
    const double brightest = *std::max_element(white.begin(), white.end());
    for (int c = 0; c < 3; ++c) options.asShotNeutral[c] = white[c] / brightest;
    options.preview = PreviewKind::SceneJpeg;
    options.previewWidth = 1620;
    options.previewHeight = 1080;
    return options;
}

std::string colourChartPatchList() {
    std::ostringstream list;
    const auto& patches = colourCheckerPatches();
    for (int i = 0; i < static_cast<int>(patches.size()); ++i) {
        const PixelRect area = patchSamplingArea(i);
        list << patches[i].name << '\t' << int{patches[i].r} << '\t' << int{patches[i].g} << '\t' << int{patches[i].b}
             << '\t' << area.x << '\t' << area.y << '\t' << area.width << '\t' << area.height << '\n';
    }
    return list.str();
}

}  // namespace tavimero::fixture
