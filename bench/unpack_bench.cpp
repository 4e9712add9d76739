// LibRaw's unpack of a file held in memory with the project's table-driven lossless-JPEG
// rows against LibRaw's own (LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW), rounds alternating,
// with the LibRaw build that the library links (on the host, and as the DLL has it under
// Wine):
//   unpack_bench FILE [ROUNDS]      prints: <table-driven ms> <LibRaw's rows ms> <ratio>
// (medians of wall-clock milliseconds). Not a CTest test.
#include <libraw/libraw.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

double unpackMs(const std::vector<unsigned char>& file, bool libRawRows) {
    auto processor = std::make_unique<LibRaw>(0);
    if (processor->open_buffer(file.data(), file.size()) != LIBRAW_SUCCESS) return -1;
    if (libRawRows) processor->imgdata.rawparams.options |= LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW;
    const auto start = std::chrono::steady_clock::now();
    const int status = processor->unpack();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return status == LIBRAW_SUCCESS ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 5;
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(unpackMs(file, false));
        theirs.push_back(unpackMs(file, true));
        if (ours.back() < 0 || theirs.back() < 0) {
            std::fprintf(stderr, "%s: unpack failed\n", argv[1]);
            return 1;
        }
    }
    std::printf("%.1f %.1f %.3f\n", median(ours), median(theirs), median(ours) / median(theirs));
    return 0;
}
