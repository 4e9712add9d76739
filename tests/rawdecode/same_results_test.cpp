// The DLL gives every RawDecoder call the same result bytes as the Linux library, for
// every file that the host's determinism test listed (the generated fixtures, the real
// camera files, the hostile files and the regression corpus): the same pixels, the same
// embedded JPEG with the same inserted Exif header, the same camera colour data. The
// stack is painted with yet another byte than in the host's two runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raw_exports.h"
#include "result_listing.h"

namespace tavimero::testing {
namespace {

std::vector<ListedResult> hostListing(const std::filesystem::path& file) {
    std::vector<ListedResult> entries;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find('\t'), second = line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        entries.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return entries;
}

TEST(SameResults, AsTheLinuxLibraryForEveryListedFile) {
    const char* hostBuild = std::getenv("TAVIMERO_HOST_BUILD");
    if (hostBuild == nullptr) GTEST_SKIP() << "TAVIMERO_HOST_BUILD names no host build";
    const std::filesystem::path listing = std::filesystem::path(hostBuild) / "cross-bed" / "results.txt";
    if (!std::filesystem::exists(listing)) GTEST_SKIP() << "the host's determinism test has left no listing at " << listing;
    const std::vector<ListedResult> expected = hostListing(listing);
    ASSERT_FALSE(expected.empty());

    const RawExports exports{decodeExport(), embeddedJpegExport(), whiteBalanceExport()};
    std::vector<std::string> violations;
    std::size_t next = 0;
    while (next < expected.size()) {
        const std::string& file = expected[next].file;
        // The host's path, through Wine's drive of the root.
        const auto results = listResults(exports, "Z:" + file, 0xc3, violations);
        for (const ListedResult& result : results) {
            ASSERT_LT(next, expected.size());
            EXPECT_EQ(expected[next].file, file);
            EXPECT_EQ(expected[next].call, result.call) << file;
            EXPECT_EQ(expected[next].result, result.result) << file << ": " << result.call << ", Linux/Windows";
            ++next;
        }
    }
    EXPECT_EQ(violations, std::vector<std::string>{});
}

}  // namespace
}  // namespace tavimero::testing
