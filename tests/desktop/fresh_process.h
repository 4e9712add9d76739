// Runs a test's body in a new process of this test program, for state that a process makes
// once and keeps (the keep-awake power request): the program starts itself again with only
// the running test selected, and the child runs the body.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace tavimero::testing {

inline constexpr const wchar_t* freshProcessVariable = L"TAVIMERO_FRESH_PROCESS_TEST";
// Far above what any body takes, also on a loaded machine.
inline constexpr DWORD freshProcessMilliseconds = 120000;

inline std::string currentTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

// In the child: runs the body. In the parent: runs the child and fails when it fails.
inline void inFreshProcess(const std::function<void()>& body) {
    const std::string name = currentTestName();
    const std::wstring wideName(name.begin(), name.end());
    wchar_t selected[256] = {};
    if (GetEnvironmentVariableW(freshProcessVariable, selected, 256) > 0) {
        if (wideName == selected) body();
        return;
    }

    wchar_t program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_filter=" + wideName;
    ASSERT_TRUE(SetEnvironmentVariableW(freshProcessVariable, wideName.c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started =
        CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(freshProcessVariable, nullptr);
    ASSERT_TRUE(started) << "error " << GetLastError();
    // A child that hangs fails its test in bounded time instead of holding the whole run.
    const bool ended = WaitForSingleObject(child.hProcess, freshProcessMilliseconds) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(child.hProcess, 1);
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_TRUE(ended) << name << " did not end within " << freshProcessMilliseconds / 1000 << " s in its own process";
    EXPECT_EQ(exitCode, 0u) << name << " failed in its own process (its output is above)";
}

}  // namespace tavimero::testing
