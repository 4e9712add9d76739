// Writes small DNG files that LibRaw opens, for tests of the RAW decoding path: a Bayer or
// monochrome picture of a known scene, with the tags that steer LibRaw's orientation,
// white balance, colour matrix and embedded preview.
//
// LibRaw refuses pictures with a side under 22 pixels: keep width and height at 22 or more.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lossless_jpeg.h"

namespace tavimero::fixture {

enum class Cfa { RGGB, BGGR, GRBG, GBRG };

// White-balanced linear scene colour, 0..1 per channel.
struct LinearRgb {
    double r, g, b;
};

// The preview sits in IFD 0 (NewSubfileType 1) with the raw picture in a SubIFD, as
// cameras write it; LibRaw takes it as the thumbnail. It is in sensor orientation, and
// LibRaw overlooks one of fewer than 65 pixels.
enum class PreviewKind {
    None,    // no preview at all: unpack_thumb finds no thumbnail
    Jpeg,    // a uniform grey baseline JPEG, which LibRaw hands out as LIBRAW_IMAGE_JPEG
    Bitmap,  // the scene as uncompressed 8-bit sRGB, which LibRaw hands out as LIBRAW_IMAGE_BITMAP
    SceneJpeg,  // the scene as a colour baseline JPEG, which LibRaw hands out as LIBRAW_IMAGE_JPEG
};

// The XYZ (D65) to linear sRGB matrix, row by row: as the colour matrix it makes the
// camera's space linear sRGB, so that a grey scene develops grey.
inline constexpr std::array<double, 9> xyzToLinearSrgb = {
    3.2406,  -1.5372, -0.4986,  //
    -0.9689, 1.8758,  0.0415,   //
    0.0557,  -0.2040, 1.0570,
};

// A camera that LibRaw's own colour table knows. LibRaw 0.20 fills imgdata.color.cam_xyz
// only from that table, never from the file's ColorMatrix1, so any other make and model
// leaves cam_xyz all zero.
inline constexpr const char* knownCameraMake = "Motorola";
inline constexpr const char* knownCameraModel = "PIXL";

// How the raw picture is stored.
enum class RawCoding {
    Uncompressed,  // 16-bit CFA samples in one strip
    // 32-bit floating-point CFA samples, white level 1, in tiles through the floating-point
    // predictor and deflate (compression 8): LibRaw's only deflated DNG
    DeflateFloat,
    // the scene as 8-bit sRGB-coded RGB pixels (LinearRaw, no CFA) in baseline JPEG tiles
    // (lossy DNG, compression 34892), which LibRaw turns back to linear through the sRGB curve
    LossyJpeg,
    // CFA samples of losslessBits bits, black at losslessBlack, in lossless JPEG tiles
    // (compression 7), as cameras and the DNG converter write Bayer data
    LosslessJpeg,
};

// A position as a camera's GPS IFD (GPSInfo) records it: the reference texts as written,
// degrees, minutes and seconds, and the date.
struct GpsPosition {
    std::string latitudeRef = "N", longitudeRef = "E";
    std::array<double, 3> latitude = {48, 8, 13.5}, longitude = {11, 34, 31.25};
    std::string dateStamp = "2026:12:24";
};

struct DngOptions {
    // The raw picture in sensor orientation.
    int width = 64, height = 48;
    Cfa cfa = Cfa::RGGB;
    // The colour that the site at (x, y) records in losslessSamples (0 red, 1 green, 2 blue),
    // for a sensor whose pattern is not 2 x 2 (Fujifilm's X-Trans); empty: cfa's.
    std::function<int(int x, int y)> siteColour;
    // TIFF Orientation (1, 3, 6, 8 ...); LibRaw reports 6 as flip 6, 8 as flip 5, 3 as 3.
    int orientation = 1;
    // One sample per pixel (the scene's luminance), no CFA: LibRaw opens it as a 1-colour
    // image. The file then carries no AsShotNeutral and no colour matrix.
    bool monochrome = false;
    // The camera's response to white; each CFA sample is scene × neutral, so LibRaw's
    // multipliers (cam_mul = 1 / neutral) give the scene back.
    std::array<double, 3> asShotNeutral = {0.5, 1.0, 0.625};
    // False leaves the AsShotNeutral tag out (the samples still follow asShotNeutral):
    // LibRaw then has no as-shot white balance and reports cam_mul[0] as 0.
    bool writeAsShotNeutral = true;
    // ColorMatrix1 (XYZ to camera) with CalibrationIlluminant1 D65; nullopt: no matrix tags.
    std::optional<std::array<double, 9>> colorMatrix1 = xyzToLinearSrgb;
    // The scene at a sensor position; empty: defaultScene.
    std::function<LinearRgb(int x, int y)> scene;
    // The camera's response to white-balanced linear sRGB, row by row, applied to every
    // scene colour before the white balance (the preview keeps the scene's own colours).
    // Empty: the camera sees linear sRGB, which is what xyzToLinearSrgb as colour matrix
    // describes. With another colour matrix M this is M × (sRGB to XYZ) with each row
    // scaled to sum 1, as LibRaw normalises it, so that developing gives the scene back.
    std::optional<std::array<double, 9>> cameraFromLinearSrgb;
    PreviewKind preview = PreviewKind::None;
    int previewWidth = 160, previewHeight = 120;
    std::string make = knownCameraMake, model = knownCameraModel;
    // UniqueCameraModel; nullopt: the make and the model, a blank between them.
    std::optional<std::string> uniqueCameraModel;
    RawCoding coding = RawCoding::Uncompressed;
    // The Compression tag of uncompressed samples; nullopt: 1 (none). 9 names GoPro's VC-5,
    // which LibRaw opens since 0.22 but decodes only with the GoPro SDK.
    std::optional<std::uint16_t> compression;
    // The WhiteLevel of uncompressed samples; nullopt: 65535, the samples' full range.
    std::optional<std::uint32_t> whiteLevel;
    // The tile size of the tiled codings, multiples of 16 as TIFF asks; tiles at the right
    // and bottom edges reach past the picture.
    int tileWidth = 64, tileHeight = 48;
    // The JPEG quality of lossy tiles.
    int jpegQuality = 92;
    // The sample range of lossless tiles: a 14-bit camera's, its black level above 0 so
    // that the noise of the darkest parts is kept.
    int losslessBits = 14;
    int losslessBlack = 512;
    // How the lossless tiles are coded: components, predictor, restart markers, tables.
    LosslessJpegLayout losslessLayout;
    // A GPS IFD in IFD 0; nullopt: none.
    std::optional<GpsPosition> gps;
    // The old Kodak colour tag 37400 in IFD 0, as doubles: three rows, each a value that
    // LibRaw skips and three camera-to-RGB coefficients; LibRaw takes them as rgb_cam when
    // the file gives no colour matrix that it prefers (no ColorMatrix1). nullopt: no tag.
    std::optional<std::array<double, 9>> kodakMatrix;
    // Further entries of IFD 0, as bytes (TIFF type 1): for tags that LibRaw reads byte by
    // byte whatever their type, such as Leaf's colour matrix text (34307).
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> byteTags;
};

// The bytes of a little-endian DNG, black level 0; uncompressed it holds 16-bit samples
// with white level 65535. Throws std::invalid_argument for sizes that no TIFF can hold.
std::vector<std::uint8_t> writeDng(const DngOptions& options);

// The CFA samples, rows from the top, that the lossless coding stores for the options.
std::vector<std::uint16_t> losslessSamples(const DngOptions& options);

// The bytes of the preview of the options' kind: a JPEG, 8-bit sRGB pixels, or none.
std::vector<std::uint8_t> previewData(const DngOptions& options);

// A baseline greyscale JPEG of one uniform grey, which the JDK's ImageIO and LibRaw read.
std::vector<std::uint8_t> writeJpeg(int width, int height, std::uint8_t grey);

// Four quadrants in sensor orientation: red top left, green top right, blue bottom left,
// 18 % grey bottom right.
LinearRgb defaultScene(int x, int y, int width, int height);

// What a photograph has, so that compression, demosaicing and the box filter all have
// real work: smooth gradients of colour and brightness, hard edges, fine texture and
// sensor noise (the same pseudo-random value for every channel of a site, one channel of
// which the site records).
LinearRgb texturedScene(int x, int y, int width, int height);

// The preview as the DNG stores it (PreviewKind::SceneJpeg: a baseline JPEG of the scene at
// previewWidth x previewHeight); empty for PreviewKind::None.
std::vector<std::uint8_t> previewBytes(const DngOptions& options);

}  // namespace tavimero::fixture
