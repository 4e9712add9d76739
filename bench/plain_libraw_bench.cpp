// Plain upstream LibRaw (bench/build-plain-libraw.sh) running decode's pipeline with
// decode's parameters: open_buffer on the file in memory, the processing parameters and the
// half-size rule of RawDecoder.decode, unpack, dcraw_process, dcraw_make_mem_image,
// dcraw_clear_mem. Linked against that library alone: it shares no process with the
// project's LibRaw, whose symbols are the same. decode_bench drives it for its reference
// `plain`. The file is held twice, as decode_bench holds it (the file and the caller's Java
// array), so that peaks start from the same memory.
//
//   plain_libraw_bench peak FILE LIMIT
//       one pipeline; prints the process's peak resident KiB (VmHWM) and 0 (no result array)
//   plain_libraw_bench count FILE LIMIT [WARM-UPS]
//       WARM-UPS pipelines (default 2, as decode_bench warms a call and its reference), then
//       the one to count, through measuredCall: callgrind --toggle-collect='*measuredCall*'
//   plain_libraw_bench serve FILE LIMIT
//       a pipeline for each line read from standard input, its figures printed as one line
//       (bench_clock.h's printRound); ends at the end of the input
//
// Built by bench/raw_bench.sh:
//   g++ -O2 -std=c++20 -I<plain>/include -Irawdecode bench/plain_libraw_bench.cpp
//       rawdecode/preview_size.cpp <plain>/lib/{libraw_r,libjpeg,libz}.a -lpthread -lm
#include <libraw/libraw.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "libraw_pipeline.h"

namespace {

using namespace tavimero::bench;

[[gnu::noinline]] bool plainPipeline(const std::uint8_t* bytes, std::size_t size, int limit) {
    return libRawPipeline(bytes, size, limit);
}

[[gnu::noinline]] bool measuredCall(const std::vector<std::uint8_t>& file, int limit) {
    return plainPipeline(file.data(), file.size(), limit);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc < 4 || (command != "peak" && command != "count" && command != "serve")) {
        std::fprintf(stderr,
                     "usage: %s peak FILE LIMIT\n"
                     "       %s count FILE LIMIT [WARM-UPS]\n"
                     "       %s serve FILE LIMIT\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> file = readFile(argv[2]);
    const std::vector<std::uint8_t> callersArray = file;  // the Java array decode is handed
    const int limit = std::stoi(argv[3]);
    if (command == "peak") {
        if (!plainPipeline(file.data(), file.size(), limit)) {
            std::fprintf(stderr, "%s: plain LibRaw failed\n", argv[2]);
            return 1;
        }
        std::printf("%ld 0\n", peakResidentKib());
        return callersArray.empty();
    }
    if (command == "count") {
        const int warmUps = argc > 4 ? std::stoi(argv[4]) : 2;
        bool ok = true;
        for (int i = 0; i < warmUps; ++i) ok = plainPipeline(file.data(), file.size(), limit) && ok;
        if (!ok || !measuredCall(file, limit)) {
            std::fprintf(stderr, "%s: plain LibRaw failed\n", argv[2]);
            return 1;
        }
        return 0;
    }
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr)
        printRound(stdout, timeOnce([&] { return plainPipeline(file.data(), file.size(), limit); }));
    return 0;
}
