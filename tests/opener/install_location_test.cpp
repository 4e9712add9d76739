#include "install_location.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavimero::opener {
namespace {

TEST(InstallDirectory, ThreeCutsAtTheLastBackslash) {
    struct Case {
        std::wstring_view modulePath, directory;
    };
    const Case cases[] = {
        {L"D:\\a\\b\\c\\opener-file", L"D:\\a"},
        {L"C:\\Program Files\\Tavimero Photo\\app\\bin\\opener.exe", L"C:\\Program Files\\Tavimero Photo"},
        {L"D:\\opener-file", L"D:"},  // the cut stops when no backslash is left
        {L"D:\\b\\opener-file", L"D:"},
        {L"D:\\a\\b\\opener-file", L"D:"},
        {L"opener-file", L"opener-file"},
        {L"\\\\server\\share\\app\\l1\\l2\\opener.exe", L"\\\\server\\share\\app"},
        {L"\\\\?\\C:\\app\\l1\\l2\\opener.exe", L"\\\\?\\C:\\app"},
        {L"C:\\a\\b\\c\\", L"C:\\a"},  // an empty last element is still one level
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(installDirectory(c.modulePath)), std::wstring(c.directory));
}

TEST(ApplicationLaunch, LauncherInTheInstallDirectoryWhichIsAlsoTheWorkingDirectory) {
    struct Case {
        std::wstring_view modulePath, executable, workingDirectory;
    };
    const Case cases[] = {
        {L"D:\\a\\b\\c\\opener-file", L"D:\\a\\Tavimero Photo.exe", L"D:\\a"},
        {L"D:\\opener-file", L"D:\\Tavimero Photo.exe", L"D:"},
        {L"C:\\users\\me\\Temp\\t1\\install\\level1\\level2\\opener.exe",
         L"C:\\users\\me\\Temp\\t1\\install\\Tavimero Photo.exe", L"C:\\users\\me\\Temp\\t1\\install"},
    };
    for (const Case& c : cases) {
        const std::optional<ApplicationLaunch> launch = applicationLaunch(c.modulePath);
        ASSERT_TRUE(launch.has_value());
        EXPECT_EQ(launch->executable, std::wstring(c.executable));
        EXPECT_EQ(launch->workingDirectory, std::wstring(c.workingDirectory));
    }
}

TEST(ApplicationLaunch, NothingForAnUnknownModulePath) {
    EXPECT_FALSE(applicationLaunch(L"").has_value());
}

}  // namespace
}  // namespace tavimero::opener
