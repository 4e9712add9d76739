// make_fixtures <outdir> [bench|seeds|count-bombs|round-trip]: writes the generated files
// that the RAW decoding tests read (with "bench" those of the benchmarks, with "seeds" the
// fuzzer's lossless-JPEG seeds, with "count-bombs" the count bombs that seed the fuzzer too,
// with "round-trip" the camera makers' formats of fixture_set.h's roundTripFixtures and
// round-trip.tsv: a line for each, its name, LibRaw's make and model, the raw width and
// height and the digest (sample_digest.h) of the samples its raw store must hold,
// tab-separated, as bench/libraw_calls.cpp's check prints them).
// Silent on success; a message on standard error and a non-zero status on failure.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fixture_set.h"
#include "sample_digest.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string set = argc == 3 ? argv[2] : "";
    if ((argc != 2 && argc != 3) || (argc == 3 && set != "bench" && set != "seeds" && set != "count-bombs" &&
                                         set != "round-trip")) {
        std::cerr << "usage: make_fixtures <outdir> [bench|seeds|count-bombs|round-trip]\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        if (set == "round-trip") {
            std::string listing;
            for (const auto& fixture : tavimero::fixture::roundTripFixtures()) {
                if (!writeFile(folder / fixture.file.name, fixture.file.bytes())) {
                    std::cerr << "make_fixtures: cannot write " << fixture.file.name << "\n";
                    return 1;
                }
                char line[512];
                std::snprintf(line, sizeof line, "%s\t%s\t%s\t%d\t%d\t%016" PRIx64 "\n", fixture.file.name.c_str(),
                              fixture.make.c_str(), fixture.model.c_str(), fixture.rawWidth, fixture.rawHeight,
                              tavimero::fixture::sampleDigest(fixture.samples()));
                listing += line;
            }
            return writeFile(folder / "round-trip.tsv", std::vector<std::uint8_t>(listing.begin(), listing.end())) ? 0 : 1;
        }
        const auto files = set == "bench"         ? tavimero::fixture::benchFixtures()
                           : set == "seeds"       ? tavimero::fixture::losslessJpegSeeds()
                           : set == "count-bombs" ? tavimero::fixture::countBombSeeds()
                                                  : tavimero::fixture::fixtureSet();
        for (const auto& fixture : files) {
            if (!writeFile(folder / fixture.name, fixture.bytes())) {
                std::cerr << "make_fixtures: cannot write " << (folder / fixture.name).string() << "\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "make_fixtures: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
