#include "drop_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tavimero::opener {
namespace {

TEST(DropFileContent, OneTerminatedLinePerPathWithTheTrailingQuoteRule) {
    struct Case {
        std::vector<std::wstring_view> paths;
        std::wstring content;
    };
    const Case cases[] = {
        {{L"a", L"b"}, L"a\nb\n"},
        {{L"D:\\Photos\""}, L"D:\\Photos\\\n"},                // a quoted D:\Photos\ as split
        {{L"\""}, L"\\\n"},                                      // a lone double quote
        {{L"a\"b", L"\"c"}, L"a\"b\n\"c\n"},                     // quotes elsewhere stay
        {{L"x\"\""}, L"x\"\\\n"},                                // only the last one is replaced
        {{L""}, L"\n"},                                          // an empty argument, an empty line
        {{L"", L"a", L""}, L"\na\n\n"},
        {{L"relative\\..\\name.jpg"}, L"relative\\..\\name.jpg\n"},  // taken as given
        {{L"C:\\Fotos\\Gr\u00fc\u00dfe.jpg"}, L"C:\\Fotos\\Gr\u00fc\u00dfe.jpg\n"},
        {{L"a\\"}, L"a\\\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dropFileContent(c.paths), c.content);
}

TEST(DropFileContent, KeepsEmbeddedLineBreaksAndNoCarriageReturnIsAdded) {
    const std::vector<std::wstring_view> paths{L"a\rb"};
    EXPECT_EQ(dropFileContent(paths), L"a\rb\n");
}

TEST(DropFileStem, CounterThenProcessIdInPlainDecimal) {
    struct Case {
        std::int64_t counter;
        std::uint32_t processId;
        std::wstring stem;
    };
    const Case cases[] = {
        {1234, 56, L"1234-56"},
        {0, 0, L"0-0"},
        {-7, 12, L"-7-12"},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint32_t>::max(),
         L"9223372036854775807-4294967295"},
        {std::numeric_limits<std::int64_t>::min(), 1, L"-9223372036854775808-1"},
        {1000000, 1000, L"1000000-1000"},
    };
    for (const Case& c : cases) EXPECT_EQ(dropFileStem(c.counter, c.processId), c.stem) << c.counter;
}

}  // namespace
}  // namespace tavimero::opener
