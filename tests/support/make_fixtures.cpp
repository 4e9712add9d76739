// make_fixtures <outdir> [bench|cameras|seeds|count-bombs]: writes the generated files that the RAW
// decoding tests read (with "bench" those of the benchmarks, with "cameras" the 24-megapixel
// Nikon and Sony files and their listing, with "seeds" the fuzzer's
// lossless-JPEG seeds, with "count-bombs" the count bombs that seed the fuzzer too).
// Silent on success; a message on standard error and a non-zero status on failure.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fixture_set.h"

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
    if ((argc != 2 && argc != 3) || (argc == 3 && set != "bench" && set != "cameras" && set != "seeds" && set != "count-bombs")) {
        std::cerr << "usage: make_fixtures <outdir> [bench|cameras|seeds|count-bombs]\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        const auto files = set == "bench"         ? tavimero::fixture::benchFixtures()
                           : set == "cameras"     ? tavimero::fixture::cameraRawBenchFixtures()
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
