// The last step of a delivery: the finished ".tmp" renamed to its ".txt" name, also when a
// scanner holds the fresh file open for a moment.
#include "drop_file_writer.h"
#include "unique_handle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "temp_folder.h"

namespace tavimero::opener {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class Rename : public ::testing::Test {
protected:
    Rename() { std::ofstream(partial, std::ios::binary) << "a\n"; }

    // As a scanner opens a file: reading, sharing read and write but not delete, which
    // keeps the file from being renamed while it is open.
    UniqueHandle holdLikeAScanner() const {
        return UniqueHandle{CreateFileW(partial.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    }

    // The rename and how long it took.
    std::pair<bool, milliseconds> timedMove() const {
        const auto began = Clock::now();
        const bool moved = moveIntoPlace(partial.wstring(), complete.wstring());
        return {moved, std::chrono::duration_cast<milliseconds>(Clock::now() - began)};
    }

    tavimero::testing::TempFolder folder;
    fs::path partial = folder / L"1234-56.tmp";
    fs::path complete = folder / L"1234-56.txt";
};

TEST_F(Rename, WaitsForAScannerThatLetsGoSoon) {
    UniqueHandle held = holdLikeAScanner();
    ASSERT_TRUE(held);
    ASSERT_FALSE(MoveFileW(partial.c_str(), complete.c_str())) << "a held file cannot be renamed here";
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    std::thread scanner([&] {
        Sleep(300);
        held.close();
    });
    const auto [moved, took] = timedMove();
    scanner.join();
    EXPECT_TRUE(moved);
    EXPECT_GE(took, milliseconds(250));
    EXPECT_TRUE(fs::exists(complete));
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(Rename, GivesUpOnAFileHeldLongerThanTheRetryTime) {
    const UniqueHandle held = holdLikeAScanner();
    ASSERT_TRUE(held);
    const auto [moved, took] = timedMove();
    EXPECT_FALSE(moved);
    EXPECT_GE(took, renameRetryTime - milliseconds(20));  // the tick count's grain
    EXPECT_LT(took, renameRetryTime + milliseconds(1'500));
    EXPECT_TRUE(fs::exists(partial)) << "the .tmp stays behind";
    EXPECT_FALSE(fs::exists(complete));
}

// Only a sharing violation is worth waiting for: a taken name stays taken.
TEST_F(Rename, FailsAtOnceForAnyOtherReason) {
    std::ofstream(complete, std::ios::binary) << "older\n";
    const auto [moved, took] = timedMove();
    EXPECT_FALSE(moved);
    EXPECT_LT(took, milliseconds(200));
    std::string kept;
    std::getline(std::ifstream(complete), kept);
    EXPECT_EQ(kept, "older") << "never replaced";
    EXPECT_TRUE(fs::exists(partial));
}

TEST(DropFileBytes, HasNoneForALoneSurrogate) {
    EXPECT_EQ(dropFileBytes(L"a\nb\n"), (std::vector<char>{'a', '\n', 'b', '\n'}));
    EXPECT_EQ(dropFileBytes(L"\xD83D\xDE00\n"), (std::vector<char>{'\xF0', '\x9F', '\x98', '\x80', '\n'}));
    for (const std::wstring& content : {std::wstring(L"a\xD800\n"), std::wstring(L"\xDC00\n"), std::wstring(L"x\n\xD83D")})
        EXPECT_EQ(dropFileBytes(content), std::nullopt);
}

}  // namespace
}  // namespace tavimero::opener
