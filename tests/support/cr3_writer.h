// Canon's CR3 as a current body writes it, for the tests and benchmarks of the RAW path: the
// ISO base-media box structure (ftyp "crx ", a moov holding Canon's own boxes and one track
// per picture, an mdat), the camera's TIFF directories in CMT1 to CMT3 (make and model, Exif,
// the maker note with the as-shot white balance and the black and white levels), a JPEG
// preview as the first track and a small one in THMB, and the raw picture as the CRX track:
// four planes (R, G, G, B) of 14-bit samples in the lossless CRX coding (no wavelet levels),
// in one or more tiles, each plane of each tile one adaptive Golomb-Rice stream with its
// runs, as LibRaw's crx.cpp reads it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dng_writer.h"

namespace tavimero::fixture {

struct Cr3Options {
    // The sensor's whole frame, as the camera records it (even sides): the picture and, left
    // of it and above it, the optical black that LibRaw's margins for the model leave out.
    // The default is the EOS R6 Mark II's: 6188 x 4120, the picture from column 154 and row 96.
    int width = 6188, height = 4120;
    int leftBlack = 154, topBlack = 96;
    std::string model = "Canon EOS R6 Mark II";
    std::uint32_t modelId = 0x80000481;  // the maker note's model ID of that body
    // Tiles across and down the frame (even sides, each tile at least 44 x 44); 0: the
    // frame's side, one tile.
    int tileWidth = 0, tileHeight = 0;
    int bits = 14;
    int black = 512;
    // The scene at a frame position; empty: texturedScene over the frame.
    std::function<LinearRgb(int x, int y)> scene;
    // Or the frame's samples themselves, below 2^bits (for tests of the coding): the scene and
    // the optical black are then not drawn.
    std::function<std::uint16_t(int x, int y)> rawSample;
    std::array<double, 3> asShotNeutral = {0.5, 1.0, 0.625};
    // The preview track's JPEG of the scene, and THMB's.
    int previewWidth = 1620, previewHeight = 1080;
    int thumbWidth = 160, thumbHeight = 120;
    // What a damaged or hostile file claims beyond what it holds: frames of the raw track
    // (stsz lists this many samples, each the size of the one it holds), the CMP1 header's
    // frame and tile sizes when not 0, and bytes more for every plane's band than its stream
    // has (its plane and tile claim them too).
    std::uint32_t claimedSamples = 1;
    int claimedWidth = 0, claimedHeight = 0, claimedTileWidth = 0, claimedTileHeight = 0;
    std::uint32_t claimedExtraBandBytes = 0;
};

// The frame's samples, rows from the top, as the raw track holds them and LibRaw's raw store
// gives them back: the scene at the as-shot white balance over black, and the black level
// with a little noise in the optical black.
std::vector<std::uint16_t> cr3Samples(const Cr3Options& options);

// The file. Throws std::invalid_argument for sizes that the coding cannot hold.
std::vector<std::uint8_t> writeCr3(const Cr3Options& options);

// The CRX coding of one plane of one tile, `values` row by row (each the sample less half
// the range, as the coding stores it): the bytes of its stream.
std::vector<std::uint8_t> crxLosslessPlane(const std::vector<std::int32_t>& values, int width, int height);

}  // namespace tavimero::fixture
