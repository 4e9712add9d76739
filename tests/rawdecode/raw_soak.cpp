// The RawDecoder soak: threads making the three calls at random on the generated fixtures,
// the camera files of ../shared/raw-samples and the hostile files, through the DLL under
// Wine. It holds when every result is null or well formed, no call passes its bound, and the
// process's private memory and handle count end near their values after a warm-up.
//   raw_soak.exe [--seconds N] [--threads N] [--seed N]
// TAVIMERO_SAMPLES, TAVIMERO_HOSTILE_DIR and TAVIMERO_REGRESSION_CORPUS name the folders.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fixture_set.h"
#include "raw_calls.h"
#include "raw_exports.h"
#include "soak.h"

namespace tavimero::testing {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t privateBytesSlack = std::size_t{32} << 20;
constexpr unsigned long handleSlack = 16;
constexpr auto callBound = 60s;

struct RawFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<RawFile> soakFiles() {
    std::vector<RawFile> files;
    for (const auto& entry : fixture::fixtureSet()) files.push_back({entry.name, entry.bytes()});
    std::vector<std::filesystem::path> folders;
    for (const char* variable : {"TAVIMERO_SAMPLES", "TAVIMERO_HOSTILE_DIR", "TAVIMERO_REGRESSION_CORPUS"})
        if (const char* folder = std::getenv(variable)) folders.emplace_back(folder);
    for (const auto& folder : folders)
        for (const auto& path : filesIn({folder})) files.push_back({path.filename().string(), readFile(path)});
    return files;
}

int soak(int argc, char** argv) {
    const SoakOptions options = soakOptions(argc, argv, 30s, 8);
    const std::vector<RawFile> files = soakFiles();
    std::printf("RawDecoder soak: %u threads, %lld s, seed %llu, %zu files\n", options.threads,
                static_cast<long long>(options.length.count()), static_cast<unsigned long long>(options.seed),
                files.size());
    std::fflush(stdout);
    const RawExports exports{decodeExport(), embeddedJpegExport(), whiteBalanceExport()};
    Watchdog dog(options.seed, options.threads);
    Tally calls;
    std::atomic<bool> stop{false};

    auto run = [&](std::chrono::seconds length) {
        stop = false;
        std::vector<std::thread> threads;
        for (unsigned index = 0; index < options.threads; ++index)
            threads.emplace_back([&, index] {
                std::mt19937_64 random = soakRandom(options.seed, index);
                while (!stop) {
                    FakeJvm jvm;  // it keeps what it made while it lives: a fresh one per call
                    const RawFile& file = files[random() % files.size()];
                    const RawCall& call = rawCalls()[random() % rawCalls().size()];
                    const jbyteArray bytes = jvm.byteArray(file.bytes);
                    std::string wrong;
                    {
                        const Watchdog::Call watch(dog, index, call.name, callBound);
                        wrong = call.run(exports, jvm, bytes).problem;
                    }
                    if (!wrong.empty()) soakFailed(options.seed, file.name + ", " + call.name + ": " + wrong);
                    if (!jvm.violations().empty())
                        soakFailed(options.seed, file.name + ", " + call.name + ": " + jvm.violations().front());
                    calls.add(call.name);
                }
            });
        Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(length).count()));
        stop = true;
        for (auto& thread : threads) thread.join();
    };

    const ProcessFootprint start = processFootprint();
    const auto warmUp = std::max<std::chrono::seconds>(3s, options.length / 6);
    run(warmUp);
    const ProcessFootprint warm = processFootprint();
    run(options.length - std::min(options.length, warmUp));
    const ProcessFootprint end = processFootprint();

    std::printf("calls: %llu (%s)\n", static_cast<unsigned long long>(calls.total()), calls.text().c_str());
    checkFootprint(options.seed, {start, warm, dog.peakPrivateBytes(), end}, privateBytesSlack, handleSlack);
    std::printf("soak held (seed %llu)\n", static_cast<unsigned long long>(options.seed));
    return 0;
}

}  // namespace

}  // namespace tavimero::testing

int main(int argc, char** argv) { return tavimero::testing::soak(argc, argv); }
