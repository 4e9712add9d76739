// Which LibRaw each build ships: the release that the build asked for, so that a silent
// fallback to an older source package shows here. The library image under test carries
// the version string of the LibRaw linked into it, and no other.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

TEST(LibRawRelease, IsTheOneThisProjectShips) {
    const std::string version = LibRaw::version();
    std::cout << "LibRaw " << version << "\n";
    EXPECT_EQ(version, TAVIMERO_LIBRAW_RELEASE "-Release")
        << "the build fell back to another LibRaw release (see the build's console)";
}

TEST(LibRawRelease, LibraryImageCarriesTheSameVersion) {
    std::ifstream in(TAVIMERO_LIBRARY_IMAGE, std::ios::binary);
    ASSERT_TRUE(in) << TAVIMERO_LIBRARY_IMAGE;
    const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // LibRaw's version strings read as "0.21.4-Release" (or -Beta, -Snapshot).
    std::set<std::string> found;
    for (const char* kind : {"-Release", "-Beta", "-Snapshot"}) {
        for (std::size_t at = image.find(kind); at != std::string::npos; at = image.find(kind, at + 1)) {
            std::size_t start = at;
            while (start > 0 && (std::isdigit(static_cast<unsigned char>(image[start - 1])) || image[start - 1] == '.'))
                --start;
            const std::string number = image.substr(start, at - start);
            if (std::count(number.begin(), number.end(), '.') == 2 && number.front() != '.')
                found.insert(number + kind);
        }
    }
    EXPECT_EQ(found, std::set<std::string>{LibRaw::version()}) << TAVIMERO_LIBRARY_IMAGE;
}

}  // namespace
