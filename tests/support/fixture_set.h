// The generated files that the RAW decoding tests read, by file name: written to disk by
// make_fixtures and checked against LibRaw by the writer's own tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "camera_raws.h"
#include "cr3_writer.h"
#include "dng_writer.h"

namespace tavimero::fixture {

struct NamedFixture {
    std::string name;
    std::function<std::vector<std::uint8_t>()> bytes;
};

std::vector<NamedFixture> fixtureSet();

// Files of the benchmarks beyond the fixtures: the 24-megapixel lossless-JPEG DNG's samples
// laid out as Canon's CR2 holds them (one scan through vertical slices), and a 24-megapixel
// Canon body's CR3.
std::vector<NamedFixture> benchFixtures();

// A small CR3 of the EOS R6 Mark II's coding: the frame's size and tiles (0: one), 16 columns
// and 8 rows of optical black, a preview of 160 x 106.
Cr3Options smallCr3(int width, int height, int tileWidth, int tileHeight);

// The small CR3 files among the fixtures, for the writer's own tests and the fuzzer.
std::vector<NamedFixture> cr3Fixtures();

// The camera makers' own formats that the writers make (Canon's CR3, Nikon's lossless NEF,
// Sony's compressed and lossless ARW; a new format joins with a line of its own), each with
// what LibRaw must read back: the camera as LibRaw names it, the raw frame's size and its
// samples. make_fixtures DIR round-trip writes them with their listing.
struct RoundTripFixture {
    NamedFixture file;
    std::string make, model;
    int rawWidth, rawHeight;
    std::function<std::vector<std::uint16_t>()> samples;
};
std::vector<RoundTripFixture> roundTripFixtures();

// CR3 files that claim more than they hold (frames, a frame far past the pixel budget or at
// its edge with the data of a small one, tiles, bands), and one that holds a frame near the
// budget's edge in the smallest tiles; `smallPicture`: frames of 1024 x 512 instead of
// 4096 x 2048, for the sanitizers and the fuzzer.
std::vector<NamedFixture> cr3Claims(bool smallPicture);

// The small Nikon and Sony files of the fixture set, by name.
std::vector<std::pair<std::string, CameraRawOptions>> smallCameraRaws();

// Small lossless-JPEG files for the fuzzer to start from: DNG tiles and sliced scans of
// several predictors, precisions, component counts and restart intervals.
std::vector<NamedFixture> losslessJpegSeeds();

// The count bombs of bomb_writer.h as the fuzzer's seeds: each loop's bomb, small enough
// for the fuzzer's inputs (256 KiB at most).
std::vector<NamedFixture> countBombSeeds();

}  // namespace tavimero::fixture
