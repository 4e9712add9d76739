// A file unpacked with the decoders that the project compiles into LibRaw and with LibRaw's
// own, as the differential tests compare them: the same result of unpack, the same raw data
// and the same report of damaged data (LibRaw reports the first damage with its position in
// the file).
#pragma once

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dng_writer.h"
#include "fake_jvm.h"
#include "fixture_set.h"
#include "raw_calls.h"
#include "raw_file.h"
#include "raw_store.h"

namespace tavimero::testing {

struct Unpacked {
    bool opened = false, withinBudget = false;
    int status = 0;                  // unpack's result
    std::string decoder;             // the loader LibRaw chose
    std::vector<std::uint16_t> raw;  // the raw image, or LibRaw's three- or four-sample image
    std::vector<long long> dataErrors;  // the positions LibRaw reported as damaged
};

inline void noteDataError(void* errors, const char*, const INT64 offset) {
    static_cast<std::vector<long long>*>(errors)->push_back(offset);
}

// Opens the file as decode does (within the pixel budget) and unpacks it, with the raw
// options `options` added.
inline Unpacked unpacked(const std::vector<std::uint8_t>& file, unsigned options) {
    Unpacked out;
    FakeJvm jvm;
    RawFile raw;
    out.opened = raw.open(jvm.env(), jvm.byteArray(file));
    if (!out.opened) return out;
    out.withinBudget = raw.withinPixelBudget();
    if (!out.withinBudget) return out;
    LibRaw& processor = raw.processor();
    processor.set_dataerror_handler(noteDataError, &out.dataErrors);
    processor.imgdata.rawparams.options |= options;
    libraw_decoder_info_t info{};
    if (processor.get_decoder_info(&info) == LIBRAW_SUCCESS && info.decoder_name != nullptr)
        out.decoder = info.decoder_name;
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

// Unpacks the file with the project's decoders and with LibRaw's own (`libRaws`, the option
// that keeps them) and expects the same; returns the result of the project's.
inline Unpacked expectSameUnpack(const std::vector<std::uint8_t>& file, unsigned libRaws) {
    const Unpacked theirs = unpacked(file, libRaws);
    Unpacked ours = unpacked(file, 0);
    EXPECT_EQ(ours.opened, theirs.opened);
    EXPECT_EQ(ours.withinBudget, theirs.withinBudget);
    EXPECT_EQ(ours.status, theirs.status);
    EXPECT_EQ(ours.dataErrors, theirs.dataErrors);
    EXPECT_EQ(firstDifference(ours.raw, theirs.raw), "");
    return ours;
}

// Damage spread over a file's raw data from `start`, at `places` places: the file cut short,
// a byte overwritten (by 0xFF, which a marker-reading decoder would stop at, by 0 and by
// others), bytes taken out or put in, and runs of zeros and of ones that decode to samples out
// of range.
inline std::vector<std::vector<std::uint8_t>> damagedCopies(const std::vector<std::uint8_t>& file, std::size_t start,
                                                             int places = 20) {
    std::vector<std::vector<std::uint8_t>> out;
    const std::size_t length = file.size() - start;
    for (int k = 0; k < places; ++k) {
        const std::size_t at = start + length * k / places + k % 7;
        if (at + 40 >= file.size()) continue;
        out.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
        for (const int value : {0xFF, 0x00, 0xA5, file[at] ^ 0x10}) {
            auto copy = file;
            copy[at] = static_cast<std::uint8_t>(value);
            out.push_back(copy);
        }
        for (const int fill : {0x00, 0xFF}) {
            auto copy = file;
            std::fill(copy.begin() + static_cast<std::ptrdiff_t>(at), copy.begin() + static_cast<std::ptrdiff_t>(at + 32),
                      static_cast<std::uint8_t>(fill));
            out.push_back(copy);
        }
        auto shorter = file;
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                      shorter.begin() + static_cast<std::ptrdiff_t>(at + 1 + k % 3));
        out.push_back(shorter);
        auto longer = file;
        const std::uint8_t marker[] = {0xFF, 0xD0};
        longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(at), marker, marker + 2);
        out.push_back(longer);
    }
    return out;
}

// `check` on every fixture, camera sample, hostile file and regression file, each under a
// trace of its name.
template <typename Check>
void forEveryStoredFile(Check check) {
    for (const auto& fixture : fixture::fixtureSet()) {
        SCOPED_TRACE(fixture.name);
        check(fixture.bytes());
    }
    for (const char* folder : {TAVIMERO_SAMPLES_DIR, TAVIMERO_HOSTILE_DIR, TAVIMERO_REGRESSION_CORPUS}) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".md") continue;
            SCOPED_TRACE(entry.path().string());
            check(readFile(entry.path()));
        }
    }
}

}  // namespace tavimero::testing
