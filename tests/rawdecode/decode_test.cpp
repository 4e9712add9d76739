// RawDecoder.decode through the Windows DLL, called as the JVM calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "fake_jvm.h"
#include "allocation_sweep.h"
#include "import_hooks.h"
#include "raw_calls.h"
#include "raw_exports.h"

namespace tavimero::testing {
namespace {

// Calls the decode export directly through a fake JVM environment and checks the int array it
// returns, which holds four header values and then one value per pixel. The tests wrap file bytes
// in a Java array, pass a size limit and compare the result with fixed sizes, an earlier result or
// stored pixels. This helper turns a null result into nullopt and checks on the way that the JVM
// recorded no violations and that a result was filled in a single region write. The table behind
// the decode is built once per process, so the order of the first calls matters.
std::optional<std::vector<jint>> decode(FakeJvm& jvm, const std::vector<std::uint8_t>& file, jint limit) {
    const jintArray result = decodeExport()(jvm.env(), nullptr, jvm.byteArray(file), limit);
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    if (result == nullptr) return std::nullopt;
    EXPECT_EQ(jvm.regionWrites(result), 1) << "the result is written in one region write";
    return jvm.ints(result);
}

// Has to stay the first test defined here, since any earlier decode would build the table and
// leave the two threads nothing to race for.
TEST(Decode, FirstCallsOnTwoThreadsGiveIdenticalPixels) {
    // The first test of this process: no decode has built the sRGB table yet.
    FakeJvm jvm;
    const auto file = fixture("small-grbg.dng");
    std::optional<std::vector<jint>> first, second;
    std::thread a([&] { first = decode(jvm, file, 0); });
    std::thread b([&] { second = decode(jvm, file, 0); });
    a.join();
    b.join();
    // Two nullopts would compare equal, so a failure on both threads is ruled out first.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first, second);
}

TEST(Decode, SizesFollowTheLimit) {
    struct Case {
        jint limit;
        jint width, height;
    };
    // The sizes halve as long as the longer side stays at or above the limit: for 40, 200 goes to
    // 100 and then 50, as 25 would be too small, and 150 / 4 is cut to 37. For 64 it stops at 100.
    // Zero and negative limits give full size, and 201 doesn't enlarge.
    const Case cases[] = {{0, 200, 150}, {-7, 200, 150}, {100, 100, 75}, {64, 100, 75},
                          {40, 50, 37},  {201, 200, 150}, {std::numeric_limits<jint>::max(), 200, 150}};
    FakeJvm jvm;
    const auto file = fixture("small-grbg.dng");
    for (const Case& c : cases) {
        const auto pixels = decode(jvm, file, c.limit);
        ASSERT_TRUE(pixels.has_value()) << "limit " << c.limit;
        EXPECT_EQ((*pixels)[0], c.width) << "limit " << c.limit;
        EXPECT_EQ((*pixels)[1], c.height) << "limit " << c.limit;
        // Entries 2 and 3 keep the full size whatever the limit.
        EXPECT_EQ((*pixels)[2], 200);
        EXPECT_EQ((*pixels)[3], 150);
        EXPECT_EQ(pixels->size(), static_cast<std::size_t>(c.width * c.height + 4));
    }
}

TEST(Decode, UndevelopableInputGivesNull) {
    FakeJvm jvm;
    for (const char* name : {"mono.dng", "ordinary.jpg", "text.txt"})
        EXPECT_EQ(decode(jvm, fixture(name), 100), std::nullopt) << name;
    EXPECT_EQ(decode(jvm, {}, 100), std::nullopt);
    // The helper always builds an array, so a null reference needs a direct call and its own check
    // for violations.
    EXPECT_EQ(decodeExport()(jvm.env(), nullptr, nullptr, 100), nullptr);
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

TEST(Decode, ResultArrayRefusedByTheJvmGivesNullAndFreesTheImage) {
    FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(fixture("small-grbg.dng"));
    ASSERT_NE(decodeExport()(jvm.env(), nullptr, file, 0), nullptr);  // the sRGB table exists from here on
    AllocationHooks hooks(tavimeroRaw().module());
    // The input array already exists, so the creation that fails is one made inside the export.
    jvm.failNextCreation();
    EXPECT_EQ(decodeExport()(jvm.env(), nullptr, file, 0), nullptr);
    EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");
    jvm.clearException();
    // Without this, a call that allocated nothing would pass the leak check below.
    EXPECT_GT(hooks.allocations(), 0u);
    EXPECT_EQ(hooks.liveAllocations(), 0u) << hooks.liveBytes() << " bytes still held";
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

TEST(Decode, ExhaustedMemoryAnywhereGivesNullOrTheSamePixels) {
    FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(fixture("grey18.dng"));
    const auto expected = jvm.ints(decodeExport()(jvm.env(), nullptr, file, 40));
    ASSERT_TRUE(expected.has_value());
    // Written by the first lambda and read by the second, so each check sees the array of the
    // attempt just made.
    jintArray result = nullptr;
    failEachAllocationInTurn(
        [&] { return (result = decodeExport()(jvm.env(), nullptr, file, 40)) != nullptr; },
        [&](bool produced) {
            if (produced) { EXPECT_EQ(jvm.ints(result), expected) << "the call went on"; }
        },
        2);
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

// The JVM tests on the host leave their pixels for these files, the generated fixtures and
// the real camera files (in samples/); the DLL must give the same, and null where the Linux
// library gave null (an empty file).
TEST(Decode, SamePixelsAsTheLinuxLibrary) {
    const char* hostBuild = std::getenv("TAVIMERO_HOST_BUILD");
    if (hostBuild == nullptr) GTEST_SKIP() << "TAVIMERO_HOST_BUILD names no host build";
    const std::filesystem::path folder = std::filesystem::path(hostBuild) / "cross-bed";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "the JVM tests have left no pixels in " << folder;
    const char* samples = std::getenv("TAVIMERO_SAMPLES");
    FakeJvm jvm;
    int compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pixels") continue;
        const std::string name = entry.path().stem().string();  // as "small-grbg.dng@64"
        // The last @ separates name and limit, so a file name may contain one itself:
        // "small-grbg.dng@64" gives "small-grbg.dng" and 64.
        const auto at = name.rfind('@');
        ASSERT_NE(at, std::string::npos) << name;
        const bool sample = entry.path().parent_path().filename() == "samples";
        if (sample && samples == nullptr) continue;
        const std::vector<std::uint8_t> bytes = readFile(entry.path());
        std::vector<jint> reference(bytes.size() / 4);
        std::memcpy(reference.data(), bytes.data(), reference.size() * 4);
        // The very file that the host decoded.
        const std::filesystem::path source = sample ? std::filesystem::path(samples) : folder.parent_path() / "fixtures";
        const auto file = readFile(source / name.substr(0, at));
        const auto pixels = decode(jvm, file, std::stoi(name.substr(at + 1)));
        // An empty pixel file stands for a null result.
        if (reference.empty()) {
            EXPECT_EQ(pixels, std::nullopt) << name << ": null from the Linux library";
        } else {
            ASSERT_TRUE(pixels.has_value()) << name;
            EXPECT_EQ(pixels->size(), reference.size()) << name;
            if (*pixels != reference) {
                std::size_t differing = 0;
                std::string where;
                for (std::size_t i = 0; i < std::min(pixels->size(), reference.size()); ++i) {
                    if ((*pixels)[i] == reference[i]) continue;
                    // Every difference is counted but only the first eight are listed. The four
                    // header entries have no coordinates, and the width must be positive because
                    // it divides: at width 100, entry 254 is pixel (50,2).
                    if (++differing <= 8 && i >= 4 && reference[0] > 0) {
                        char text[96];
                        std::snprintf(text, sizeof text, " (%d,%d) %06X/%06X", static_cast<int>((i - 4) % reference[0]),
                                      static_cast<int>((i - 4) / reference[0]), static_cast<unsigned>(reference[i] & 0xFFFFFF),
                                      static_cast<unsigned>((*pixels)[i] & 0xFFFFFF));
                        where += text;
                    }
                }
                ADD_FAILURE() << name << ": " << differing << " entries differ, at (x,y) Linux/Windows:" << where;
            }
        }
        ++compared;
    }
    // Fails when the folder exists but nothing was compared, for instance when it holds only
    // samples and TAVIMERO_SAMPLES is unset.
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace tavimero::testing
