// The generated files that the RAW decoding tests read, by file name: written to disk by
// make_fixtures and checked against LibRaw by the writer's own tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "camera_raws.h"
#include "dng_writer.h"

namespace tavimero::fixture {

// What a photograph has, at a sensor position of a picture of the size: gradients of colour
// and brightness, hard edges, fine texture and sensor noise.
LinearRgb texturedScene(int x, int y, int width, int height);

struct NamedFixture {
    std::string name;
    std::function<std::vector<std::uint8_t>()> bytes;
};

std::vector<NamedFixture> fixtureSet();

// Files of the benchmarks beyond the fixtures: the 24-megapixel lossless-JPEG DNG's samples
// laid out as Canon's CR2 holds them (one scan through vertical slices).
std::vector<NamedFixture> benchFixtures();

// The small Nikon and Sony files of the fixture set, by name.
std::vector<std::pair<std::string, CameraRawOptions>> smallCameraRaws();

// The 24-megapixel Nikon and Sony files of camera_raws.h, with "camera-raws.tsv": one line
// per file, its name, LibRaw's model and the digest (sample_digest.h) of the samples its raw
// store must hold, tab-separated.
std::vector<NamedFixture> cameraRawBenchFixtures();

// Small lossless-JPEG files for the fuzzer to start from: DNG tiles and sliced scans of
// several predictors, precisions, component counts and restart intervals.
std::vector<NamedFixture> losslessJpegSeeds();

// The count bombs of bomb_writer.h as the fuzzer's seeds: each loop's bomb, small enough
// for the fuzzer's inputs (256 KiB at most).
std::vector<NamedFixture> countBombSeeds();

}  // namespace tavimero::fixture
