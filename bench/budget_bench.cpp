// What the pixel budget lets a file cost, per byte of the file: decompression bombs at the
// budget's edge in files of 256 KiB to 4 MiB, against real camera files in the same run.
// Each decode runs in a child process of its own (its CPU time, peak resident memory and
// page faults are the child's), the cases interleaved round by round; medians are printed.
//   budget_bench ROUNDS [REAL-FILE...]
// prints one Markdown row per case and limit.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "budget_edge.h"
#include "fake_jvm.h"

extern "C" jintArray Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv*, jclass, jbyteArray, jint);

namespace {

struct Case {
    std::string name;
    std::vector<std::uint8_t> file;
};

struct Sample {
    double cpuSeconds;
    long peakKib, faults;
};

// decode of the file at that limit in a child process; the child reports nothing else.
Sample measure(const std::vector<std::uint8_t>& bytes, int limit) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        tavimero::testing::FakeJvm jvm;
        const jbyteArray file = jvm.byteArray(bytes);
        Java_orvanel_tavimero_photo_platform_RawDecoder_decode(jvm.env(), nullptr, file, limit);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
            usage.ru_maxrss, usage.ru_minflt};
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using tavimero::fixture::BombCoding;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<Case> cases;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string name = argv[i];
        cases.push_back({name.substr(name.find_last_of('/') + 1),
                         {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    const tavimero::testing::Bomb bomb{BombCoding::EmptyHuffman};
    for (const std::size_t kib : {256, 1024, 2048, 4096}) {
        const std::size_t bytes = kib * 1024;
        const int rows = bomb.edgeRows(bytes);
        cases.push_back({"empty-huffman bomb, 4096 x " + std::to_string(rows) + ", " + std::to_string(kib) + " KiB",
                         bomb.write(tavimero::testing::bombWidth, rows, bytes)});
    }
    std::printf("| file | bytes | limit | CPU ms | peak MiB | page faults | CPU ns a byte | peak bytes a byte |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const int limit : {300, 0}) {
        std::vector<std::vector<Sample>> samples(cases.size());
        for (int round = 0; round < rounds; ++round)
            for (std::size_t c = 0; c < cases.size(); ++c) samples[c].push_back(measure(cases[c].file, limit));
        for (std::size_t c = 0; c < cases.size(); ++c) {
            std::vector<double> cpu;
            std::vector<long> peak, faults;
            for (const Sample& s : samples[c]) {
                cpu.push_back(s.cpuSeconds);
                peak.push_back(s.peakKib);
                faults.push_back(s.faults);
            }
            const double size = static_cast<double>(cases[c].file.size());
            std::printf("| %s | %zu | %d | %.0f | %.0f | %ld | %.0f | %.0f |\n", cases[c].name.c_str(),
                        cases[c].file.size(), limit, median(cpu) * 1e3, median(peak) / 1024.0, median(faults),
                        median(cpu) * 1e9 / size, median(peak) * 1024.0 / size);
        }
    }
}
