// The RAW files of today's Nikon and Sony bodies, written the way the cameras lay them out:
// a little-endian TIFF whose first directory holds the make, the model and the JPEG preview
// (JpegIFOffset), with the raw picture in a SubIFD and the maker note in the Exif
// directory.
//   - NEF with Nikon's lossless compressed coding (Compression 34713): per row, Huffman
//     codes of Nikon's fixed lossless tree for 12 or 14 bits and the difference bits, no
//     byte stuffing; the first two samples of a row predict from the row two above, the
//     others from the last sample of their colour. The maker note's linearization table
//     (tag 0x96) says the coding (version 0x46 0x30) and gives the four starting
//     predictions; LibRaw takes no curve for it. LibRaw decodes it with nikon_load_raw.
//   - ARW with Sony's compressed coding (ARW2, Compression 32767): a byte a sample, each
//     row in blocks of 16 bytes that code 16 samples of one colour as a maximum, a minimum,
//     their places and 7-bit steps above the minimum, through the tone curve of tag 0x7010.
//     It is lossy: the writer gives the samples the blocks decode to. LibRaw decodes it
//     with sony_arw2_load_raw.
//   - ARW with Sony's lossless coding (Compression 7): tiles of 512 × 512 samples, each a
//     lossless JPEG of 256 × 256 pixels of four components (a 2 × 2 block of the mosaic),
//     as the ILCE-1, 7 and 9 series write it. LibRaw decodes it with sony_ljpeg_load_raw.
// The Sony maker note carries the body's model ID (tag 0xb001), by which LibRaw crops; the
// as-shot white balance (WB_RGGBLevels, 0x7313), which the bodies keep in their encrypted
// SR2 directory, is in the raw directory in the clear, where LibRaw reads it as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dng_writer.h"

namespace tavimero::fixture {

enum class CameraCoding { NikonLossless, SonyCompressed, SonyLossless };

struct CameraRawOptions {
    CameraCoding coding = CameraCoding::NikonLossless;
    // The stored picture (LibRaw's raw_width × raw_height). Sony's compressed rows are whole
    // blocks (a multiple of 32 samples), its lossless ones whole tiles (multiples of 512
    // unless tileSide says otherwise).
    int width = 6048, height = 4032;
    int bits = 14;  // Nikon: 12 or 14; Sony: 14
    int black = 512;
    std::string make = "NIKON CORPORATION", model = "NIKON Z6_3";
    std::uint16_t sonyModelId = 0;  // 0: no maker-note model ID
    int tileSide = 512;             // Sony lossless
    // The preview: a JPEG of the scene; a side of 0: none.
    int previewWidth = 1620, previewHeight = 1080;
    // The scene; empty: texturedScene over the stored picture.
    std::function<LinearRgb(int x, int y)> scene;
    // A bomb's claim: the raw directory's width and height (0: the written ones), its strip
    // (Sony's compressed rows) as long as they would need, its tiles (Sony's lossless ones)
    // the written ones over and over; and the file padded with zeros to fileBytes (0: none).
    int claimedWidth = 0, claimedHeight = 0;
    std::size_t fileBytes = 0;
    // The picture's samples, rows from the top, each below 2^bits; empty: the scene's.
    // (Sony's compressed coding then codes them as it can.)
    std::vector<std::uint16_t> samples;
};

struct CameraRaw {
    std::vector<std::uint8_t> file;
    // What LibRaw's raw store must hold after unpack: width × height samples.
    std::vector<std::uint16_t> samples;
    // Where the raw data begins: it runs to the end of the file.
    std::size_t rawDataAt = 0;
};

// Throws std::invalid_argument for sizes and depths the coding does not have.
CameraRaw writeCameraRaw(const CameraRawOptions& options);

// The 24-megapixel bodies: Nikon Z6III (6048 × 4032, 14 bits), Sony α7 III with compressed
// RAW (6048 × 4024) and Sony α9 III with lossless RAW (6144 × 4096 in tiles, of which
// LibRaw shows 6012 × 4020).
CameraRawOptions nikonZ6III();
CameraRawOptions sonyA7III();
CameraRawOptions sonyA9III();

// The mosaic samples of a camera's frame of width × height: the scene (empty: texturedScene)
// at the white balance `neutral`, `bits` deep above `black`, each site recording the colour
// that siteColour gives (empty: red, green / green, blue).
std::vector<std::uint16_t> sceneFrame(int width, int height, int bits, int black, const std::array<double, 3>& neutral,
                                      const std::function<LinearRgb(int x, int y)>& scene,
                                      const std::function<int(int x, int y)>& siteColour = {});

// A baseline JPEG of the scene over a frame of width × height (empty: texturedScene), as the
// makers' writers embed it; empty when a side is 0.
std::vector<std::uint8_t> scenePreviewJpeg(int width, int height, const std::function<LinearRgb(int x, int y)>& scene,
                                           int previewWidth, int previewHeight);

// The same bodies' coding at a small size (the fuzzer's seeds, the corpus and the listings).
CameraRawOptions smallVariant(CameraRawOptions options, int width, int height);

}  // namespace tavimero::fixture
