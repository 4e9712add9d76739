// Lists a fingerprint of every RawDecoder call's result on every file of the folders named
// (see result_listing.h), one line per file and call, the stack painted with PAINT (a
// number, as 0x5a) before each call. Ends with status 1 after a JNI misuse.
//   result_listing PAINT FOLDER...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exports_under_test.h"
#include "result_listing.h"

int main(int argc, char** argv) {
    using namespace tavimero::testing;
    if (argc < 3) {
        std::fprintf(stderr, "usage: result_listing PAINT FOLDER...\n");
        return 2;
    }
    const auto paint = static_cast<std::uint8_t>(std::strtoul(argv[1], nullptr, 0));
    std::vector<std::filesystem::path> folders(argv + 2, argv + argc);
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders)
        for (auto& file : filesIn({folder})) files.push_back(std::move(file));
    std::vector<std::string> violations;
    for (const auto& file : files)
        for (const ListedResult& entry : listResults(exportsUnderTest(), file, paint, violations))
            std::printf("%s\n", lineOf(entry).c_str());
    for (const auto& violation : violations) std::fprintf(stderr, "JNI misuse: %s\n", violation.c_str());
    return violations.empty() ? 0 : 1;
}
