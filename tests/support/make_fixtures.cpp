// make_fixtures [--count-bombs] <outdir>: writes the generated files that the RAW decoding
// tests read, or the count bombs that seed the fuzzer.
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
    const bool countBombs = argc == 3 && std::string(argv[1]) == "--count-bombs";
    if (argc != 2 && !countBombs) {
        std::cerr << "usage: make_fixtures [--count-bombs] <outdir>\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[argc - 1];
        std::filesystem::create_directories(folder);
        for (const auto& fixture :
             countBombs ? tavimero::fixture::countBombSeeds() : tavimero::fixture::fixtureSet()) {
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
