// Where the pixel budget's edge lies for the bombs that the tests write.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "bomb_writer.h"
#include "fixture_set.h"
#include "resource_budget.h"

namespace tavimero::testing {

inline constexpr int bombWidth = 4096;

// A bomb of the tests: its coding, its tiles' side (for the tiled codings) and its length.
struct Bomb {
    fixture::BombCoding coding;
    int tileSide = 512;

    bool tiled() const {
        return coding == fixture::BombCoding::DeflateFloat || coding == fixture::BombCoding::LossyJpeg ||
               coding == fixture::BombCoding::LosslessJpeg;
    }

    // A colour filter array: all but the lossy DNG, which stores RGB pixels.
    bool mosaic() const { return coding != fixture::BombCoding::LossyJpeg; }

    // The most rows that it may have, bombWidth wide, in a file of that length.
    int edgeRows(std::size_t fileBytes) const {
        const auto tile = static_cast<unsigned>(tiled() ? tileSide : 0);
        const std::uint64_t budget = pixelBudget(fileBytes);
        int rows = static_cast<int>(std::min<std::uint64_t>(budget / bombWidth, 65535));
        auto cost = [&](int r) {
            return developingPixels({bombWidth, static_cast<unsigned>(r), bombWidth, r, tile, tile, mosaic()});
        };
        while (rows > 0 && cost(rows) > budget) --rows;
        return rows;
    }

    std::vector<std::uint8_t> write(int width, int height, std::size_t fileBytes) const {
        return fixture::writeBomb(coding, width, height, fileBytes, tileSide);
    }

    std::string name() const {
        return std::string(fixture::nameOf(coding)) + (tiled() ? " in tiles of " + std::to_string(tileSide) : "");
    }
};

// Every coding, and lossless JPEG in tiles small enough that their headers cost more
// than their pixels.
inline const Bomb everyBomb[] = {
    {fixture::BombCoding::Uncompressed}, {fixture::BombCoding::DeflateFloat}, {fixture::BombCoding::LossyJpeg},
    {fixture::BombCoding::LosslessJpeg}, {fixture::BombCoding::LosslessJpeg, 16}, {fixture::BombCoding::EmptyHuffman},
};

// The count bombs of the hostile tests, each at the most that its format lets it claim (the
// fan-outs within 1.6 MB): files whose cost lies in a count that they give, not in their
// pixels. The Phase One curves run over a 4096 x 2048 picture (the pixel budget's floor for
// a mosaic), or 512 x 256 when `smallPicture`.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> countBombs(bool smallPicture) {
    using namespace fixture;
    PhaseOneOptions correction;
    correction.correctionEntries = 0xFFFFFFFF;
    PhaseOneOptions curves;
    curves.width = smallPicture ? 512 : 4096;
    curves.height = smallPicture ? 256 : 2048;
    curves.curveEntries = 2000;
    PhaseOneOptions flatFields = curves;
    flatFields.curveEntries = 0;
    flatFields.flatFieldEntries = 40;
    return {
        {"EXIF fan-out 2800 x 2800", writeExifFanOut(2800, 2800)},
        {"EXIF fan-out 5000 x 65535", writeExifFanOut(5000, 65535)},
        {"EXIF fan-out to 5000 offsets", writeExifFanOut(5000, 5000, true)},
        {"interop fan-out 40000 x 40000", writeInteropFanOut(40000, 40000)},
        {"EXIF directory of 40000 interop pointers to itself", writeSelfInteropExif(40000)},
        {"lossy DNG of 2^32 - 1 opcodes", writeOpcodeCountBomb(0xFFFFFFFF)},
        {"Phase One correction of 2^32 - 1 entries", writePhaseOne(correction)},
        {"Phase One, 2000 curves over the whole picture", writePhaseOne(curves)},
        {"Phase One, 40 flat fields of 65535 cells across", writePhaseOne(flatFields)},
        {"layered preview of 30000 x 17000", writeLayeredPreviewBomb(30000, 17000)},
        {"CR3 of 300 sample-size tables", writeCr3SampleTableBomb(300)},
        {"CR3 of 50000 sample-size tables", writeCr3SampleTableBomb(50000)},
    };
}

// The CR3 files of fixture::cr3Claims, by name and bytes.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cr3Bombs(bool smallPicture) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> all;
    for (const auto& file : fixture::cr3Claims(smallPicture)) all.emplace_back(file.name, file.bytes());
    return all;
}

// Fujifilm's compressed RAF of a flat frame at the black level, which the coding holds in a
// bit or so a sample.
inline fixture::FujiRafOptions flatFujiFrame(fixture::FujiSensor sensor, int width, int height) {
    fixture::FujiRafOptions o = fixture::smallFujiVariant(
        sensor == fixture::FujiSensor::XTrans ? fixture::fujiXT30II() : fixture::fujiXT200(), width, height);
    o.samples.assign(static_cast<std::size_t>(width) * height, 1024);
    return o;
}

// The flat frame that fills a file under 1 MiB the most: 4608 x 1710 (six blocks, 285 lines),
// 1.04 MB, 94 % of the budget's mosaic.
inline constexpr int fullFujiFrameWidth = 4608, fullFujiFrameRows = 1710;

// The most rows, in whole lines of 6, of a RAF frame of that width within the pixel budget
// of a file of that length.
inline int fujiEdgeRows(int width, std::size_t fileBytes) {
    const std::uint64_t budget = pixelBudget(fileBytes);
    const auto w = static_cast<unsigned>(width);
    int rows = static_cast<int>(std::min<std::uint64_t>(budget / w, 16386)) / 6 * 6;
    while (rows > 0 && developingPixels({w, static_cast<unsigned>(rows), width, rows, 0, 0, true}) > budget) rows -= 6;
    return rows;
}

// A bomb of a given length, and whether its open must be refused for what it reads.
struct SizedBomb {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool readsPastItsBudget;
};

// The metadata bombs, each at 16 KiB, 64 KiB and 1 MiB (the SRF blocks, which need about
// 200 KB, at 128 KiB, 256 KiB and 1 MiB): files whose tags make LibRaw read the same bytes
// again and again.
inline std::vector<SizedBomb> metadataBombs() {
    using namespace fixture;
    std::vector<SizedBomb> bombs;
    for (const std::size_t size : {std::size_t{16} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
        const std::string at = " in " + std::to_string(size >> 10) + " KiB";
        bombs.push_back({"Nikon ShotInfo" + at, writeNikonShotInfoBomb(size), true});
        bombs.push_back({"Nikon ShotInfo past the end" + at, writeNikonShotInfoBomb(size, true), false});
        bombs.push_back({"Sony tables" + at, writeSonyTableBomb(size, true), true});
        bombs.push_back({"Sony tables at the end" + at, writeSonyTableBomb(size, false), false});
        bombs.push_back({"repeated opcode lists and XMP" + at, writeRepeatedBlockBomb(size), true});
    }
    for (const std::size_t size : {std::size_t{128} << 10, std::size_t{256} << 10, std::size_t{1} << 20})
        bombs.push_back({"Sony SRF in " + std::to_string(size >> 10) + " KiB", writeSonySrfBomb(size), size > 0x310C0});
    return bombs;
}

}  // namespace tavimero::testing
