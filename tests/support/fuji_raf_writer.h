// Fujifilm's RAF as today's bodies write it, with Fujifilm's compressed coding, for the tests
// and benchmarks of the RAW path. The file, big-endian:
//   - the RAF header: "FUJIFILMCCD-RAW ", the format version and camera ID, the model, and
//     the offsets and lengths of the JPEG preview, of the RAF directory and of the CFA
//     section;
//   - the JPEG preview of the scene, with an Exif segment (make, model, the FUJIFILM maker
//     note), from which LibRaw takes the make;
//   - the RAF directory: the raw frame's size (0x100), the crop (0x110, 0x111), its aspect
//     (0x115), the picture's size (0x121), the X-Trans layout (0x131), the as-shot white
//     balance (0x2ff0, levels of green, red, green, blue) and the RAFData block (0xc000):
//     the table of the picture's size that X-Trans bodies write since the X-T2, or the
//     4096 bytes of the Bayer bodies (X-A7, X-T200), whose picture size is 0x121;
//   - the CFA section: a little TIFF whose directory 0xf000 gives the frame's width, height,
//     bit depth, the raw data's offset and length and the black level of each site of the
//     colour pattern (0xf00a), then the raw data: the compressed header (signature "IS",
//     lossless or not, X-Trans or Bayer, the depth, the sizes, blocks of 768 columns), the
//     blocks' lengths, for lossy data each line's q_base, and the blocks. Each block is the
//     frame's columns in it, coded line by line (six rows a line) on its own: the samples of
//     a line sorted into 3 red, 6 green and 3 blue line buffers, each buffer's even samples
//     then its odd ones predicted from the buffers above by gradients, their differences in
//     adaptive Golomb-like codes.
// LibRaw decodes it with fuji_compressed_load_raw. The coding is lossless (Fujifilm's
// "lossless compressed"), every sample of the picture coded exactly, or lossy (its
// "compressed"), each line's differences quantised by a q_base of its own. X-Trans buffers
// hold places that the decoder fills by interpolation instead of reading them; no sample of
// Fujifilm's pattern falls there, and the writer gives back what LibRaw's raw store holds
// anyway.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dng_writer.h"

namespace tavimero::fixture {

enum class FujiSensor { Bayer, XTrans };

struct FujiRafOptions {
    FujiSensor sensor = FujiSensor::XTrans;
    // The stored frame (LibRaw's raw_width × raw_height): a width that is a multiple of 24,
    // at least 768 (one block; the last block holds what is left of 768), a height that is a
    // multiple of 6. The default is the X-T30 II's.
    int width = 6384, height = 4182;
    // The picture inside the frame, as the camera records it (LibRaw's width and height and
    // its margins); the X-T30 II's is 6246 × 4170 from row 6, which LibRaw takes from its own
    // table for that frame.
    int visibleWidth = 6246, visibleHeight = 4170;
    int bits = 14;  // 12, 14 or 16
    // Non-empty: Fujifilm's lossy compressed coding, line L of every block quantised by
    // lossyQBases[L % size] (0: exactly). The samples that LibRaw holds are then those that
    // FujiRaf::samples gives, each within its line's q_base of the frame's.
    std::vector<std::uint8_t> lossyQBases;
    int black = 1024;
    std::string model = "X-T30 II";
    // The 12 characters after "FUJIFILMCCD-RAW ": format version and camera ID.
    std::string cameraId = "0201FF129502";
    // The scene's colour balance, as the samples carry it (scene × neutral); the as-shot
    // white balance of the RAF directory is its inverse.
    std::array<double, 3> asShotNeutral = {0.5, 1.0, 0.625};
    // The preview, a JPEG of the scene. A RAF always holds one: its Exif gives the make.
    int previewWidth = 1620, previewHeight = 1080;
    // The scene over the frame; empty: texturedScene.
    std::function<LinearRgb(int x, int y)> scene;
    // Or the frame's samples, rows from the top, each below 2^bits.
    std::vector<std::uint16_t> samples;
    // A hostile file's claims: the frame's width and height that the RAF directory, the CFA
    // directory and the compressed header give (0: the written ones; the header's lines
    // follow the height, its blocks the width, those past the written ones each as long as
    // the last written), in which the picture may lie; bytes more that every block's length
    // claims than it holds; and the file padded with zeros to fileBytes (0: none).
    int claimedWidth = 0, claimedHeight = 0;
    // The frame's width and height that the RAF and CFA directories alone give, where they
    // part from the compressed header's (0: the header's).
    int directoryWidth = 0, directoryHeight = 0;
    std::uint32_t claimedExtraBlockBytes = 0;
    std::size_t fileBytes = 0;
};

struct FujiRaf {
    std::vector<std::uint8_t> file;
    // What LibRaw's raw store must hold after unpack: width × height samples.
    std::vector<std::uint16_t> samples;
    // Where the raw data (the compressed header) begins, and the blocks' lengths.
    std::size_t rawDataAt = 0;
    std::vector<std::uint32_t> blockBytes;
};

// Throws std::invalid_argument for sizes and depths that the coding does not have.
FujiRaf writeFujiRaf(const FujiRafOptions& options);

// The colour (0 red, 1 green, 2 blue) of the frame's site, for the options' sensor: Fujifilm's
// X-Trans pattern of 6 × 6, or red, green / green, blue.
int fujiSiteColour(FujiSensor sensor, int x, int y);

// The 26-megapixel X-Trans body, the X-T30 II (6384 × 4182, 6246 × 4170 shown), and the
// 24-megapixel Bayer body, the X-T200 (6048 × 4032, 6000 × 4000 shown).
FujiRafOptions fujiXT30II();
FujiRafOptions fujiXT200();

// The same body's coding at a small size (the fuzzer's seeds, the corpus and the listings):
// the frame's width and height, the picture 12 columns and rows less, centred on even
// margins (on a multiple of 6 for X-Trans), a preview of 160 × 120.
FujiRafOptions smallFujiVariant(FujiRafOptions options, int width, int height);

}  // namespace tavimero::fixture
