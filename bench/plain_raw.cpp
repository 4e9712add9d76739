// LibRaw's own work on a file, built against plain upstream LibRaw by
// bench/maker_raw_bench.sh (not by CMake: the project's trees link the project's LibRaw):
// the reference that RawDecoder.decode and the project's unpack are measured against, and
// the second reader of the writers' files.
//   plain_raw samples FILE          prints: <make> / <model> / <raw width> <raw height> <digest of
//                                   the raw store's samples>, the line that make_fixtures round-trip
//                                   lists for the file
//   plain_raw time FILE LIMIT       one round: prints <pipeline ms> <unpack ms> (open_buffer, decode's
//                                   parameters, unpack, dcraw_process, dcraw_make_mem_image, then the
//                                   same file opened and unpacked alone)
//   plain_raw count pipeline|unpack FILE LIMIT
//                                   the call alone, through measuredCall, for callgrind
//                                   --toggle-collect='*measuredCall*'
#include <libraw/libraw.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "libraw_pipeline.h"
#include "raw_store.h"
#include "sample_digest.h"

namespace {

std::vector<std::uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool pipeline(const std::vector<std::uint8_t>& file, int limit) {
    return tavimero::bench::libRawPipeline(file.data(), file.size(), limit);
}

[[gnu::noinline]] bool unpack(const std::vector<std::uint8_t>& file) {
    auto processor = std::make_unique<LibRaw>(0);
    return processor->open_buffer(file.data(), file.size()) == LIBRAW_SUCCESS && processor->unpack() == LIBRAW_SUCCESS;
}

[[gnu::noinline]] bool measuredCall(bool whole, const std::vector<std::uint8_t>& file, int limit) {
    return whole ? pipeline(file, limit) : unpack(file);
}

template <typename Call>
double milliseconds(Call call) {
    const auto start = std::chrono::steady_clock::now();
    if (!call()) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "samples" && argc == 3) {
        const std::vector<std::uint8_t> file = readFile(argv[2]);
        auto processor = std::make_unique<LibRaw>(0);
        if (processor->open_buffer(file.data(), file.size()) != LIBRAW_SUCCESS || processor->unpack() != LIBRAW_SUCCESS)
            return 1;
        const std::uint64_t hash = tavimero::fixture::sampleDigest(tavimero::testing::rawStoreSamples(*processor));
        std::printf("%s / %s / %u %u %016llx\n", processor->imgdata.idata.make, processor->imgdata.idata.model,
                    processor->imgdata.sizes.raw_width, processor->imgdata.sizes.raw_height,
                    static_cast<unsigned long long>(hash));
        return 0;
    }
    if (mode == "time" && argc == 4) {
        const std::vector<std::uint8_t> file = readFile(argv[2]);
        const int limit = std::stoi(argv[3]);
        const double whole = milliseconds([&] { return pipeline(file, limit); });
        const double alone = milliseconds([&] { return unpack(file); });
        std::printf("%.1f %.1f\n", whole, alone);
        return whole < 0 || alone < 0;
    }
    if (mode == "count" && argc == 5) {
        const std::vector<std::uint8_t> file = readFile(argv[3]);
        return measuredCall(std::string(argv[2]) == "pipeline", file, std::stoi(argv[4])) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s samples FILE | time FILE LIMIT | count pipeline|unpack FILE LIMIT\n", argv[0]);
    return 2;
}
