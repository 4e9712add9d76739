// Where the pixel budget's edge lies for the bombs that the tests write.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "bomb_writer.h"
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

}  // namespace tavimero::testing
