// What the pixel budget lets a file cost, per byte of the file: decompression bombs at the
// budget's edge in files of 256 KiB to 4 MiB, against real camera files in the same run.
// Then what the bounds on the file's other counts let it cost: each count bomb at its
// bound and one step past it (or at the most its format can claim), and each metadata bomb
// (tags that make LibRaw read the same bytes again and again) at 16 KiB to 1 MiB, through
// every call.
// Each call runs in a child process of its own (its CPU time, peak resident memory and
// page faults are the child's), the cases interleaved round by round; medians are printed.
//   budget_bench ROUNDS [REAL-FILE...]
// prints one Markdown row per case and limit, then per count bomb and call.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "budget_edge.h"
#include "fake_jvm.h"

extern "C" jintArray Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv*, jclass, jbyteArray, jint);
extern "C" jbyteArray Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(JNIEnv*, jclass, jbyteArray);
extern "C" jfloatArray Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(JNIEnv*, jclass, jbyteArray);

namespace {

struct Case {
    std::string name;
    std::vector<std::uint8_t> file;
};

struct Sample {
    double cpuSeconds;
    long peakKib, faults;
};

// The calls measured: decode at a limit (0 for full size), or another call.
constexpr int embeddedJpegCall = -1, whiteBalanceCall = -2;

const char* callName(int call) {
    switch (call) {
        case embeddedJpegCall: return "embeddedJpeg";
        case whiteBalanceCall: return "whiteBalance";
        case 0: return "decode 0";
        default: return "decode 1000";
    }
}

// The call on the file in a child process; the child reports nothing else.
Sample measure(const std::vector<std::uint8_t>& bytes, int call) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        tavimero::testing::FakeJvm jvm;
        const jbyteArray file = jvm.byteArray(bytes);
        if (call == embeddedJpegCall)
            Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(jvm.env(), nullptr, file);
        else if (call == whiteBalanceCall)
            Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(jvm.env(), nullptr, file);
        else
            Java_orvanel_tavimero_photo_platform_RawDecoder_decode(jvm.env(), nullptr, file, call);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
            usage.ru_maxrss, usage.ru_minflt};
}

// The count bombs, each at its bound and one step past it, or at the most that its format
// lets it claim where the bound is a budget that any claim meets.
std::vector<Case> countBombCases() {
    using namespace tavimero::fixture;
    // The metadata budget of the fan-out's 591,942 bytes is 4 x 591,942 / 12 = 197,312
    // entries (at the earlier floor of 1 MiB, 349,524): pointers to 5 distinct offsets of
    // the fan-out (39,321 entries each) stay within it, 6 pass it.
    std::vector<Case> cases = {
        {"EXIF fan-out to 5 offsets", writeExifFanOut(5, 5000, true)},
        {"EXIF fan-out to 6 offsets", writeExifFanOut(6, 5000, true)},
        {"EXIF fan-out to 5000 offsets", writeExifFanOut(5000, 5000, true)},
        {"EXIF fan-out 5000 x 65535", writeExifFanOut(5000, 65535)},
        {"EXIF directory, 65535 interop pointers to itself", writeSelfInteropExif(65535)},
        {"interop fan-out 65535 x 65535", writeInteropFanOut(65535, 65535)},
        {"layered preview 4096 x 3072 (the pixel budget)", writeLayeredPreviewBomb(4096, 3072)},
        {"layered preview 4096 x 3073", writeLayeredPreviewBomb(4096, 3073)},
        {"layered preview 30000 x 17000", writeLayeredPreviewBomb(30000, 17000)},
        {"CR3, 300 sample-size tables", writeCr3SampleTableBomb(300)},
        {"CR3, 50000 sample-size tables", writeCr3SampleTableBomb(50000)},
    };
    // The budget grows with the file beyond the floor: the fan-out padded to 1, 2 and 4 MiB.
    for (const std::size_t mib : {1, 2, 4}) {
        std::vector<std::uint8_t> file = writeExifFanOut(5000, 5000, true);
        file.resize(mib << 20);
        cases.push_back({"EXIF fan-out to 5000 offsets, " + std::to_string(mib) + " MiB", std::move(file)});
    }
    // The opcode list and the correction pass hold no entries: the rest of the file is their
    // bound, which any larger claim meets.
    for (const std::uint32_t count : {16u, 0xFFFFFFFFu})
        cases.push_back({"lossy DNG, " + std::to_string(count) + " opcodes", writeOpcodeCountBomb(count)});
    for (const std::uint32_t count : {16u, 0xFFFFFFFFu}) {
        PhaseOneOptions options;
        options.correctionEntries = count;
        cases.push_back({"Phase One, " + std::to_string(count) + " correction entries", writePhaseOne(options)});
    }
    // Entries that work on the whole picture, 4096 x 2048 (the pixel budget's floor for a
    // mosaic): of the curves 16 are applied, the 17th and any after it are not, and 80,000
    // fill 1 MiB; the flat fields' grids claim 65535 cells across.
    const auto wholePicture = [&](std::uint32_t PhaseOneOptions::*entries, const char* what,
                                  std::initializer_list<std::uint32_t> counts) {
        for (const std::uint32_t count : counts) {
            PhaseOneOptions options;
            options.width = 4096;
            options.height = 2048;
            options.*entries = count;
            cases.push_back({"Phase One 4096 x 2048, " + std::to_string(count) + " " + what, writePhaseOne(options)});
        }
    };
    wholePicture(&PhaseOneOptions::curveEntries, "curves", {16u, 17u, 80000u});
    wholePicture(&PhaseOneOptions::flatFieldEntries, "flat fields", {1u, 16u, 40u});
    for (tavimero::testing::SizedBomb& bomb : tavimero::testing::metadataBombs())
        cases.push_back({std::move(bomb.name), std::move(bomb.bytes)});
    return cases;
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

    const std::vector<Case> countBombs = countBombCases();
    std::printf("\n| count bomb | bytes | call | CPU ms | peak MiB | CPU ns a byte |\n");
    std::printf("|---|---:|---|---:|---:|---:|\n");
    for (const int call : {0, 1000, embeddedJpegCall, whiteBalanceCall}) {
        std::vector<std::vector<Sample>> samples(countBombs.size());
        for (int round = 0; round < rounds; ++round)
            for (std::size_t c = 0; c < countBombs.size(); ++c) samples[c].push_back(measure(countBombs[c].file, call));
        for (std::size_t c = 0; c < countBombs.size(); ++c) {
            std::vector<double> cpu;
            std::vector<long> peak;
            for (const Sample& s : samples[c]) {
                cpu.push_back(s.cpuSeconds);
                peak.push_back(s.peakKib);
            }
            std::printf("| %s | %zu | %s | %.0f | %.0f | %.1f |\n", countBombs[c].name.c_str(), countBombs[c].file.size(),
                        callName(call), median(cpu) * 1e3, median(peak) / 1024.0,
                        median(cpu) * 1e9 / static_cast<double>(countBombs[c].file.size()));
        }
    }
}
