// Hostile RAW files through the three RawDecoder calls on the host: every file of
// ../shared/raw-hostile (when present) and of the regression corpus gives null or a
// well-formed result, within a stated bound of CPU time per call and of peak memory per
// file, and with nothing leaked. Each file runs in a child process of its own, so that the
// kernel's accounting of that child (CPU time, peak resident set) belongs to it alone,
// and a sanitizer's report, which ends the child, fails the file. The calls run on a
// thread with a small stack, and a call that overruns it ends the child too. Each call
// runs under a deadline of its own in CPU time (and the child under one in wall time), so
// that a call whose bound was lost fails in seconds, named with its file, instead of
// running for minutes.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "budget_edge.h"
#include "camera_raws.h"
#include "dng_writer.h"
#include "exports_under_test.h"
#include "fake_jvm.h"
#include "raw_calls.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TAVIMERO_LEAK_CHECK 1
#endif
#endif

namespace tavimero::testing {
namespace {

// The bounds: every file develops or is refused within 0.01 s of CPU and 9 MiB in the
// product build, and within 0.3 s and 38 MiB under the sanitizers (LibRaw unoptimised,
// shadow memory besides the heap); a bomb at the pixel budget's edge develops at full size
// within 0.5 to 1.6 s and 375 MiB. A file that escaped the pixel budget would break them by
// far: before their mends the two bombs took 16 to 18 s and 5 to 6 GB each in the product
// build.
#ifdef TAVIMERO_LEAK_CHECK
constexpr double maxCpuSecondsPerCall = 10.0;
#else
constexpr double maxCpuSecondsPerCall = 2.0;
#endif
constexpr long maxPeakKibPerFile = 512 * 1024;
// Refusing a file over the pixel budget takes no more than opening it.
#ifdef TAVIMERO_LEAK_CHECK
constexpr double maxSecondsToRefuse = 0.5;
#else
constexpr double maxSecondsToRefuse = 0.05;
#endif

// A call's deadline, in CPU time: five times its bound, so that a call that exceeds the
// bound is still measured and reported, and one whose bound was lost (minutes of work)
// ends within seconds. The child's whole run ends after a minute more than its calls'
// deadlines in wall time, should it wait on something instead.
constexpr int callDeadlineCpuSeconds = static_cast<int>(5 * maxCpuSecondsPerCall);
constexpr int childDeadlineWallSeconds = 4 * callDeadlineCpuSeconds + 60;

// The write end of the report pipe and the call that runs, for the deadline's handler.
int reportOut = -1;
const char* volatile runningCall = "";

extern "C" void callPastItsDeadline(int) {
    const char* call = runningCall;
    char line[160] = "deadline\t";
    std::size_t at = std::strlen(line);
    for (; *call != 0 && at + 2 < sizeof line; ++call) line[at++] = *call;
    line[at++] = '\n';
    if (write(reportOut, line, at) < 0) _exit(6);
    _exit(5);
}

// Arms (seconds > 0) or disarms the deadline of the calling process's CPU time.
void cpuDeadline(int seconds) {
    itimerval timer{};
    timer.it_value.tv_sec = seconds;
    setitimer(ITIMER_PROF, &timer, nullptr);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The calls run on a thread with half the stack of a JVM thread on Windows (1 MiB by
// default, less under -Xss); under AddressSanitizer, whose frames carry redzones, with four
// times that.
#ifdef TAVIMERO_LEAK_CHECK
constexpr std::size_t callStack = 4 * 512 * 1024;
#else
constexpr std::size_t callStack = 512 * 1024;
#endif

// Runs `body` on a new thread with that stack and waits for it.
template <typename Body>
bool onCallStack(Body& body) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, callStack) != 0) return false;
    pthread_t thread;
    const auto run = [](void* context) -> void* {
        (*static_cast<Body*>(context))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attributes, run, &body) == 0;
    pthread_attr_destroy(&attributes);
    return started && pthread_join(thread, nullptr) == 0;
}

// In the child: the calls on the file, one report line each on `out`; the exit status says
// whether all went well.
[[noreturn]] void runCalls(const std::vector<std::uint8_t>& bytes, int out) {
    int status = 0;
    reportOut = out;
    signal(SIGPROF, callPastItsDeadline);
    auto calls = [&] {
        FakeJvm jvm;
        const jbyteArray file = jvm.byteArray(bytes);
        for (const RawCall& call : rawCalls()) {
            runningCall = call.name;
            const double before = cpuSeconds();
            cpuDeadline(callDeadlineCpuSeconds);
            const std::string problem = call.run(exportsUnderTest(), jvm, file).problem;
            cpuDeadline(0);
            const double spent = cpuSeconds() - before;
            const std::string line = std::string(call.name) + "\t" + std::to_string(spent) + "\t" + problem + "\n";
            if (write(out, line.data(), line.size()) < 0) status = 3;
            if (!problem.empty()) status = 1;
        }
        if (!jvm.violations().empty()) status = 1;
    };
    if (!onCallStack(calls)) status = 4;
#ifdef TAVIMERO_LEAK_CHECK
    if (__lsan_do_recoverable_leak_check() != 0) status = 2;
#endif
    _exit(status);
}

// The three calls on a file in a child process, which must end normally with everything
// right and within the bounds; the time of each call and the peak are printed under `name`.
void expectWithinBounds(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    SCOPED_TRACE(name);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        runCalls(bytes, report[1]);
    }
    close(report[1]);
    std::string lines;
    char buffer[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(childDeadlineWallSeconds);
    bool waited = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{report[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            kill(child, SIGKILL);
            waited = true;
            break;
        }
        const ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n <= 0) break;
        lines.append(buffer, static_cast<std::size_t>(n));
    }
    close(report[0]);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);

    ASSERT_FALSE(waited) << "still running after " << childDeadlineWallSeconds << " s of wall time, after:\n" << lines;
    const auto past = lines.find("deadline\t");
    ASSERT_TRUE(past == std::string::npos) << lines.substr(past + 9, lines.find('\n', past) - past - 9)
                                       << ": still running after " << callDeadlineCpuSeconds << " s of CPU";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << " after:\n" << lines;
    EXPECT_NE(WEXITSTATUS(status), 2) << "memory leaked";
    EXPECT_EQ(WEXITSTATUS(status), 0) << lines;
    EXPECT_LE(usage.ru_maxrss, maxPeakKibPerFile) << "peak resident KiB";
    std::size_t calls = 0;
    for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1, ++calls) {
        const std::string line = lines.substr(at, end - at);
        const auto tab = line.find('\t');
        const double spent = std::stod(line.substr(tab + 1));
        EXPECT_LE(spent, maxCpuSecondsPerCall) << line.substr(0, tab) << ": CPU seconds";
        std::printf("%-45s %-22s %6.3f s CPU\n", name.c_str(), line.substr(0, tab).c_str(), spent);
    }
    std::printf("%-45s peak resident %ld KiB\n", name.c_str(), usage.ru_maxrss);
    EXPECT_EQ(calls, rawCalls().size()) << "the child stopped early:\n" << lines;
}

TEST(HostileFiles, EachGivesNullOrAValidResultWithinItsBounds) {
    const auto files = filesIn({TAVIMERO_HOSTILE_DIR, TAVIMERO_REGRESSION_CORPUS});
    if (files.empty()) GTEST_SKIP() << "no hostile files in " << TAVIMERO_HOSTILE_DIR << " or the regression corpus";
    for (const auto& path : files) expectWithinBounds(path.filename().string(), readFile(path));
}

// Files that the DNG writer makes to reach a fault of LibRaw's that a patch mends, where
// the regression corpus's file no longer reaches it.
TEST(HostileFiles, WrittenReproducersGiveNullOrAValidResultWithinItsBounds) {
    // A white level of 1 above samples of up to 65535: scale_colors scales them by 65535
    // and more, past int's range (scale-colors-product-in-range.patch; since 0.22 LibRaw
    // refuses the corpus file's multipliers, whose spread is over 100).
    fixture::DngOptions whiteLevelOne;
    whiteLevelOne.whiteLevel = 1;
    expectWithinBounds("white level 1", fixture::writeDng(whiteLevelOne));
}

// Bombs of every coding at the pixel budget's edge, where a file under 1 MiB may hold as
// many pixels as one of 1 MiB: developed (but for the uncompressed strip that the file
// cuts short, which LibRaw refuses), and within the bounds at every limit. Under the
// sanitizers LibRaw runs unoptimised and far past them, so there the edge is left to the
// product builds.
TEST(PixelBudget, BombsAtItsEdgeDevelopWithinTheBounds) {
#ifdef TAVIMERO_LEAK_CHECK
    GTEST_SKIP() << "the bounds hold for the product builds";
#endif
    constexpr std::size_t bytes = 512 * 1024;
    for (const Bomb& bomb : everyBomb) {
        const auto file = bomb.write(bombWidth, bomb.edgeRows(bytes), bytes);
        expectWithinBounds("bomb at the edge, " + bomb.name(), file);
        FakeJvm jvm;
        const jintArray pixels = exportsUnderTest().decode(jvm.env(), nullptr, jvm.byteArray(file), 300);
        EXPECT_EQ(pixels != nullptr, bomb.coding != fixture::BombCoding::Uncompressed) << bomb.name();
        EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    }
}

// One row past the edge, below and above the floor, and the fuzzers' bomb: refused before
// LibRaw unpacks anything.
TEST(PixelBudget, BombsJustPastItsEdgeAreRefusedAtOnce) {
    struct Case {
        int width, height;
        std::size_t bytes;
    };
    FakeJvm jvm;
    for (const Bomb& bomb : everyBomb) {
        std::vector<Case> cases = {{bombWidth, bomb.edgeRows(256 * 1024) + 1, 256 * 1024},
                                   {bombWidth, bomb.edgeRows(std::size_t{2} << 20) + 1, std::size_t{2} << 20}};
        // (a million tiles of 16 pixels would not fit in its bytes)
        if (bomb.tileSide >= 512) cases.push_back({16000, 16000, 250'000});
        for (const Case& c : cases) {
            SCOPED_TRACE(bomb.name() + ", " + std::to_string(c.width) + " x " + std::to_string(c.height) + " in " +
                         std::to_string(c.bytes) + " bytes");
            const jbyteArray file = jvm.byteArray(bomb.write(c.width, c.height, c.bytes));
            for (const jint limit : {0, 300}) {
                const double before = cpuSeconds();
                EXPECT_EQ(exportsUnderTest().decode(jvm.env(), nullptr, file, limit), nullptr);
                EXPECT_LE(cpuSeconds() - before, maxSecondsToRefuse) << "CPU seconds at limit " << limit;
            }
        }
    }
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

// decode refuses the file at full size and at a limit, in no more time than opening it takes.
void expectRefusedAtOnce(FakeJvm& jvm, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const jbyteArray file = jvm.byteArray(bytes);
    for (const jint limit : {0, 300}) {
        const double before = cpuSeconds();
        EXPECT_EQ(exportsUnderTest().decode(jvm.env(), nullptr, file, limit), nullptr) << name;
        EXPECT_LE(cpuSeconds() - before, maxSecondsToRefuse) << name << ": CPU seconds at limit " << limit;
    }
}

// Today's Nikon and Sony codings as bombs: files under 1 MB (a flat picture of 4096 x 32
// samples, or one lossless tile of 512 x 512) whose raw directory claims 4096 columns (4608 in
// tiles) and as
// many rows as the pixel budget lets them, Sony's compressed strip as long as those rows
// would need, Sony's lossless tiles the one written over and over. At the budget's edge
// every call stays within the bounds; one row past it, decode refuses at once.
std::vector<fixture::CameraRawOptions> cameraBombs() {
    std::vector<fixture::CameraRawOptions> bombs;
    for (fixture::CameraRawOptions o : {fixture::nikonZ6III(), fixture::sonyA7III(), fixture::sonyA9III()}) {
        o.width = bombWidth;
        o.height = 32;
        if (o.coding == fixture::CameraCoding::SonyLossless) o.width = o.height = o.tileSide;
        o.samples.assign(static_cast<std::size_t>(o.width) * o.height, 1024);
        o.previewWidth = o.previewHeight = 0;
        // (4096 columns of the α9 III's are its medium size, which LibRaw crops to 3944 x 2644
        // whatever the rows: a width of no size of its takes the rows claimed.)
        o.claimedWidth = o.coding == fixture::CameraCoding::SonyLossless ? bombWidth + o.tileSide : bombWidth;
        o.fileBytes = 1'000'000;
        bombs.push_back(o);
    }
    return bombs;
}

int cameraBombEdgeRows(const fixture::CameraRawOptions& o) {
    const unsigned tile = o.coding == fixture::CameraCoding::SonyLossless ? static_cast<unsigned>(o.tileSide) : 0;
    const std::uint64_t budget = pixelBudget(o.fileBytes);
    const auto width = static_cast<unsigned>(o.claimedWidth);
    int rows = static_cast<int>(std::min<std::uint64_t>(budget / width, 65535));
    while (rows > 0 && developingPixels({width, static_cast<unsigned>(rows), static_cast<int>(width), rows, tile, tile,
                                         true}) > budget)
        --rows;
    return rows;
}

TEST(PixelBudget, NikonAndSonyFilesClaimingMoreRowsThanTheyHoldStayWithinTheBounds) {
    FakeJvm jvm;
    for (fixture::CameraRawOptions bomb : cameraBombs()) {
        const std::string name = "camera bomb, " + bomb.model;
        bomb.claimedHeight = cameraBombEdgeRows(bomb);
#ifndef TAVIMERO_LEAK_CHECK
        expectWithinBounds(name + " at the edge", fixture::writeCameraRaw(bomb).file);
#endif
        bomb.claimedHeight += 1;
        expectRefusedAtOnce(jvm, name, fixture::writeCameraRaw(bomb).file);
    }
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

// Fujifilm's compressed RAF as bombs, for each sensor. A flat frame costs the coding a bit or
// so a sample, so a file under 1 MiB holds nearly the budget's mosaic: 4608 x 1710 (six
// blocks of 768 columns, 285 lines) in 1.04 MB, 94 % of it, which develops in full (in the
// product builds: under the sanitizers LibRaw's X-Trans demosaicing takes 50 us a pixel, and
// no smaller frame reaches it). Files that claim more than they hold, 4608 x 36 written and
// padded to 1,000,000 bytes: lines up to the budget's edge, 16 blocks instead of 6, every
// block's length a byte or 1 MiB more than it holds. Each call stays within the bounds. Six
// rows (a line) past the edge, the most the header takes (12288 x 16386), and directories that
// give the body's frame and picture (26 or 24 megapixels, which LibRaw would develop from the
// 768 x 36 that the compressed header gives and the file holds): decode refuses at once.
TEST(PixelBudget, FujifilmFilesClaimingMoreThanTheyHoldStayWithinTheBounds) {
    FakeJvm jvm;
    for (const fixture::FujiSensor sensor : {fixture::FujiSensor::XTrans, fixture::FujiSensor::Bayer}) {
        const std::string body = sensor == fixture::FujiSensor::XTrans ? "X-Trans" : "Bayer";
#ifndef TAVIMERO_LEAK_CHECK
        const auto full = fixture::writeFujiRaf(flatFujiFrame(sensor, fullFujiFrameWidth, fullFujiFrameRows)).file;
        EXPECT_LT(full.size(), std::size_t{1} << 20) << body;
        expectWithinBounds(body + " flat " + std::to_string(fullFujiFrameWidth) + " x " + std::to_string(fullFujiFrameRows),
                           full);
        EXPECT_NE(exportsUnderTest().decode(jvm.env(), nullptr, jvm.byteArray(full), 300), nullptr) << body;
#endif

        fixture::FujiRafOptions claim = flatFujiFrame(sensor, 4608, 36);
        claim.fileBytes = 1'000'000;
        fixture::FujiRafOptions edge = claim, blocks = claim, byteMore = claim, mibMore = claim;
        edge.claimedHeight = fujiEdgeRows(4608, claim.fileBytes);
        blocks.claimedWidth = 12288;
        blocks.claimedHeight = fujiEdgeRows(12288, claim.fileBytes);
        byteMore.claimedExtraBlockBytes = 1;
        mibMore.claimedExtraBlockBytes = 1u << 20;
        for (const auto& [what, options] :
             {std::pair{"lines to the budget's edge", edge}, std::pair{"16 blocks to the budget's edge", blocks},
              std::pair{"blocks a byte longer", byteMore}, std::pair{"blocks 1 MiB longer", mibMore}}) {
            const auto file = fixture::writeFujiRaf(options).file;
            EXPECT_LT(file.size(), std::size_t{1} << 20);
            expectWithinBounds(body + " " + what, file);
        }

        fixture::FujiRafOptions past = edge, most = claim, directories = flatFujiFrame(sensor, 768, 36);
        past.claimedHeight += 6;
        most.claimedWidth = 12288;
        most.claimedHeight = 16386;
        const fixture::FujiRafOptions camera =
            sensor == fixture::FujiSensor::XTrans ? fixture::fujiXT30II() : fixture::fujiXT200();
        directories.directoryWidth = camera.width;
        directories.directoryHeight = camera.height;
        directories.visibleWidth = camera.visibleWidth;
        directories.visibleHeight = camera.visibleHeight;
        for (const auto& [what, options] :
             {std::pair{"a line past the budget's edge", past}, std::pair{"12288 x 16386", most},
              std::pair{"the body's frame in its directories over 768 x 36", directories}}) {
            expectRefusedAtOnce(jvm, body + " claiming " + what, fixture::writeFujiRaf(options).file);
        }
    }
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

// A lossless-JPEG frame that claims far more pixels than its picture holds (64 x 48 in
// 16 KiB) is refused before it is decoded: only what falls inside the picture is kept.
TEST(LosslessJpeg, FrameClaimingMoreThanItsPictureIsRefusedAtOnce) {
    FakeJvm jvm;
    for (const int side : {16000, 65535}) {
        const jbyteArray file = jvm.byteArray(fixture::writeFrameBomb(64, 48, side, side, 16 * 1024));
        const double before = cpuSeconds();
        EXPECT_EQ(exportsUnderTest().decode(jvm.env(), nullptr, file, 300), nullptr) << side;
        EXPECT_LE(cpuSeconds() - before, maxSecondsToRefuse) << "CPU seconds for a frame of " << side;
    }
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

// A lossless-JPEG DNG whose Huffman table has no codes, claiming 24000 x 24000 pixels
// (1152 MB of raw data) in 48 MiB, within the pixel budget: LibRaw's raw-memory limit must
// refuse it before taking the memory, where its default limit (2048 MB) takes the memory
// and seconds of work.
TEST(RawMemoryLimit, RefusesARawPictureAboveItWithoutDevelopingIt) {
    FakeJvm jvm;
    const jbyteArray file =
        jvm.byteArray(fixture::writeBomb(fixture::BombCoding::EmptyHuffman, 24000, 24000, std::size_t{48} << 20));
    const double before = cpuSeconds();
    EXPECT_EQ(exportsUnderTest().decode(jvm.env(), nullptr, file, 1000), nullptr);
    EXPECT_LE(cpuSeconds() - before, 0.1) << "CPU seconds";
}

}  // namespace
}  // namespace tavimero::testing

namespace tavimero::testing {
namespace {

// Count bombs: files whose cost lies in a count that they give, not in their pixels, each
// at the most that its format lets it claim. Before their bounds they took 3 to 60 s of CPU
// or 1.5 GB (the layered preview), most of it in open_buffer, which every call makes.
TEST(CountBudget, CountBombsStayWithinTheBounds) {
    // Under the sanitizers LibRaw runs unoptimised, far past the bounds for a picture at the
    // pixel budget's floor: there the Phase One curves run over a 64th of it.
#ifdef TAVIMERO_LEAK_CHECK
    const auto bombs = countBombs(true);
#else
    const auto bombs = countBombs(false);
#endif
    for (const auto& [name, file] : bombs) expectWithinBounds(name, file);
}

// CR3 files that claim more than they hold, or hold a frame at the budget's edge in the
// smallest tiles: each call within the bounds, and the frame far past the budget refused
// before LibRaw reads its picture.
TEST(CountBudget, Cr3ClaimsStayWithinTheBounds) {
#ifdef TAVIMERO_LEAK_CHECK
    const auto bombs = cr3Bombs(true);
#else
    const auto bombs = cr3Bombs(false);
#endif
    for (const auto& [name, file] : bombs) {
        EXPECT_LT(file.size(), std::size_t{1} << 20) << name;
        expectWithinBounds(name, file);
    }
    FakeJvm jvm;
    const auto huge = std::find_if(bombs.begin(), bombs.end(), [](const auto& b) { return b.first.find("65534") != std::string::npos; });
    ASSERT_NE(huge, bombs.end());
    const double before = cpuSeconds();
    EXPECT_EQ(exportsUnderTest().decode(jvm.env(), nullptr, jvm.byteArray(huge->second), 1000), nullptr);
    EXPECT_LE(cpuSeconds() - before, maxSecondsToRefuse);
}

// Metadata bombs, whose tags make LibRaw read, copy, decrypt or keep the same bytes again
// and again (before the budget of bytes read: the Nikon ShotInfo bomb 3.2 s a call in
// 64 KiB and more than 10 s in 1 MiB, the SRF blocks 3.4 s in 1 MiB, the repeated opcode
// lists 790 MiB in 1 MiB).
TEST(ReadBudget, MetadataBombsStayWithinTheBounds) {
    for (const SizedBomb& bomb : metadataBombs()) expectWithinBounds(bomb.name, bomb.bytes);
}

// A layered preview within the pixel budget is built (and, not being a JPEG, gives null);
// one row past it, or four times the budget, is refused before LibRaw builds anything.
TEST(CountBudget, LayeredPreviewsAreBuiltOnlyWithinThePixelBudget) {
    FakeJvm jvm;
    for (const std::uint32_t rows : {3072u, 3073u, 4u * 3072}) {
        const jbyteArray file = jvm.byteArray(fixture::writeLayeredPreviewBomb(4096, rows));
        const double before = cpuSeconds();
        EXPECT_EQ(exportsUnderTest().embeddedJpeg(jvm.env(), nullptr, file), nullptr);
        const double spent = cpuSeconds() - before;
        if (rows > 3072) { EXPECT_LE(spent, maxSecondsToRefuse) << "CPU seconds to refuse 4096 x " << rows; }
        std::printf("layered preview 4096 x %u: %.3f s CPU\n", rows, spent);
    }
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

// A file that ends one byte into its last sample is refused as one that ends without that
// sample is: the sample's other byte is never read from memory that nothing wrote.
TEST(ShortRead, ASampleCutByTheEndOfTheFileCountsAsTheEndOfTheFile) {
    FakeJvm jvm;
    fixture::PhaseOneOptions options;
    options.compressed = false;
    const jbyteArray whole = jvm.byteArray(fixture::writePhaseOne(options));
    EXPECT_NE(exportsUnderTest().decode(jvm.env(), nullptr, whole, 0), nullptr) << "the whole file";
    for (const std::size_t cut : {1, 2}) {
        options.cutBytes = cut;
        const jbyteArray file = jvm.byteArray(fixture::writePhaseOne(options));
        EXPECT_EQ(exportsUnderTest().decode(jvm.env(), nullptr, file, 0), nullptr) << cut << " bytes cut";
    }
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavimero::testing
