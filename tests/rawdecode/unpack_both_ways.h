// The project's table-driven decoders inside LibRaw against LibRaw's own (the options
// LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW and LIBRAW_RAWOPTIONS_NIKON_ROWS_OF_LIBRAW): a file
// unpacked from memory both ways must give the same result of unpack, the same raw data and
// the same report of damaged data (LibRaw reports the first damage with its position in the
// file). For the differential tests of each decoder.
#pragma once

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dng_writer.h"
#include "fake_jvm.h"
#include "own_decoders.h"
#include "raw_file.h"
#include "raw_store.h"

namespace tavimero::testing {

struct Unpacked {
    bool opened = false, withinBudget = false;
    int status = 0;                  // unpack's result
    std::vector<std::uint16_t> raw;  // the raw image, or LibRaw's three- or four-sample image
    std::vector<long long> dataErrors;  // the positions LibRaw reported as damaged
};

inline void noteDataError(void* errors, const char*, const INT64 offset) {
    static_cast<std::vector<long long>*>(errors)->push_back(offset);
}

// Opens the file as decode does (within the pixel budget) and unpacks it.
inline Unpacked unpacked(const std::vector<std::uint8_t>& file, bool libRawRows) {
    Unpacked out;
    FakeJvm jvm;
    RawFile raw;
    out.opened = raw.open(jvm.env(), jvm.byteArray(file));
    if (!out.opened) return out;
    out.withinBudget = raw.withinPixelBudget();
    if (!out.withinBudget) return out;
    LibRaw& processor = raw.processor();
    processor.set_dataerror_handler(noteDataError, &out.dataErrors);
    if (libRawRows) processor.imgdata.rawparams.options |= libRawsOwnDecoders;
    out.status = processor.unpack();
    out.raw = rawStoreSamples(processor);
    return out;
}

// A scene of noise over the whole range, with runs of the extremes and of half scale, so
// that the differences take every length from 0 to 16 (-32768, the length of its own,
// included) and long codes.
inline fixture::LinearRgb fullRangeNoise(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    double v;
    switch (h % 8) {
        case 0: v = 0; break;
        case 1: v = 1; break;
        case 2: v = 32768.0 / 65535; break;
        case 3: v = ((h >> 8) % 1000) / 1000.0; break;
        default: v = 0.25 + ((h >> 8) % 64) / 65535.0;  // smooth: short codes
    }
    return {v, v, v};
}

// Unpacks the file both ways and expects the same; returns the table-driven result.
inline Unpacked expectSameUnpack(const std::vector<std::uint8_t>& file) {
    const Unpacked theirs = unpacked(file, true);
    Unpacked ours = unpacked(file, false);
    EXPECT_EQ(ours.opened, theirs.opened);
    EXPECT_EQ(ours.withinBudget, theirs.withinBudget);
    EXPECT_EQ(ours.status, theirs.status);
    EXPECT_EQ(ours.dataErrors, theirs.dataErrors);
    EXPECT_EQ(firstDifference(ours.raw, theirs.raw), "");
    return ours;
}

}  // namespace tavimero::testing
