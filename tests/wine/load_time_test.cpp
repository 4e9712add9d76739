// What the DLL does while Windows loads it. Its process attach runs under the loader lock,
// where "Dynamic-Link Library Best Practices" forbids, directly or indirectly, reading the
// registry and loading other DLLs (acquiring a crypto provider does both): so the attach
// must call no function of advapi32 and no registry function at all. And the canaries that
// every image carries still come from a seeded guard and still end a smashed process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_hooks.h"
#include "pe_image.h"

extern "C" std::uintptr_t __stack_chk_guard;

namespace tavimero::testing {

namespace {

std::wstring thisProgram() {
    std::wstring path(32'768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

std::wstring besideThisProgram(const wchar_t* name) {
    const std::wstring program = thisProgram();
    return program.substr(0, program.find_last_of(L"\\/") + 1) + name;
}

// The DLLs that the image imports, from its import table, read from a mapping that neither
// binds its imports nor runs its entry point.
std::vector<std::string> importedDlls(const std::wstring& image) {
    const HMODULE mapped = LoadLibraryExW(image.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (mapped == nullptr) return {};
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& entry = dataDirectory(mapped, IMAGE_DIRECTORY_ENTRY_IMPORT);
    for (auto* dll = atRva<const IMAGE_IMPORT_DESCRIPTOR>(mapped, entry.VirtualAddress); entry.Size != 0 && dll->Name != 0;
         ++dll)
        names.emplace_back(atRva<const char>(mapped, dll->Name));
    FreeLibrary(mapped);
    return names;
}

bool isRegistryFunction(std::string_view name) {
    return name.size() > 3 && name.starts_with("Reg") && name[3] >= 'A' && name[3] <= 'Z';
}

std::map<std::string, unsigned> difference(const std::map<std::string, unsigned>& after,
                                           const std::map<std::string, unsigned>& before) {
    std::map<std::string, unsigned> made;
    for (const auto& [name, count] : after) {
        const auto earlier = before.find(name);
        const unsigned since = count - (earlier == before.end() ? 0 : earlier->second);
        if (since > 0) made[name] = since;
    }
    return made;
}

std::string listed(const std::map<std::string, unsigned>& calls) {
    std::string text;
    for (const auto& [name, count] : calls) text += " " + name + " x" + std::to_string(count);
    return text;
}

TEST(LoadTime, ProcessAttachCallsNoAdvapiAndNoRegistryFunction) {
    const std::wstring library = besideThisProgram(L"tavimeroraw.dll");
    ASSERT_EQ(GetModuleHandleW(library.c_str()), nullptr) << "the library must load here for the first time";

    // The DLLs it depends on attach first, each with work of its own: only the library's
    // own attach is watched.
    const std::vector<std::string> dependencies = importedDlls(library);
    ASSERT_FALSE(dependencies.empty());
    for (const std::string& dll : dependencies) ASSERT_NE(LoadLibraryA(dll.c_str()), nullptr) << dll;
    ASSERT_NE(LoadLibraryW(L"advapi32.dll"), nullptr);

    std::vector<std::unique_ptr<ExportHooks>> hooks;
    hooks.push_back(std::make_unique<ExportHooks>(L"advapi32.dll", [](std::string_view) { return true; }));
    hooks.push_back(std::make_unique<ExportHooks>(L"kernel32.dll", isRegistryFunction));
    if (GetModuleHandleW(L"kernelbase.dll") != nullptr)
        hooks.push_back(std::make_unique<ExportHooks>(L"kernelbase.dll", isRegistryFunction));
    const auto allCalls = [&] {
        std::map<std::string, unsigned> made;
        for (const auto& hook : hooks)
            for (const auto& [name, count] : hook->calls()) made[name] += count;
        return made;
    };
    ASSERT_GT(hooks[0]->hookedCount(), 100u);
    ASSERT_GT(hooks[1]->hookedCount(), 5u);

    // The hooks see what a module bound after them calls: the registry's own handle check.
    using CloseKey = LONG(WINAPI*)(HKEY);
    const auto closeKey = reinterpret_cast<CloseKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegCloseKey")));
    ASSERT_NE(closeKey, nullptr);
    EXPECT_NE(closeKey(nullptr), ERROR_SUCCESS);
    EXPECT_EQ(allCalls()["RegCloseKey"], 1u) << "the hooks count nothing";

    const std::map<std::string, unsigned> before = allCalls();
    const HMODULE loaded = LoadLibraryW(library.c_str());
    ASSERT_NE(loaded, nullptr) << GetLastError();
    EXPECT_EQ(listed(difference(allCalls(), before)), "") << "called while the DLL attached";
    // It stays loaded, as a JVM keeps it; its imports may be bound to the stubs.
}

// --- The guard that the canaries are compared with ---

constexpr std::uintptr_t unseededGuard = 0x5c2f9b7e13a48d00u;

TEST(StackGuard, IsSeededBeforeTheTestsRun) {
    EXPECT_NE(__stack_chk_guard, unseededGuard);
    EXPECT_EQ(__stack_chk_guard & 0xFF, 0u) << "a zero low byte stops string copies";
    EXPECT_NE(__stack_chk_guard >> 8, 0u);
}

// Writes past a local array by a length that the compiler cannot know.
volatile std::size_t overrunLength = 0;
__attribute__((noinline)) void overrun() {
    char buffer[16];
    std::memset(buffer, 'x', overrunLength);
    __asm__ volatile("" : : "r"(buffer) : "memory");
}

// Windows ends the process of a __fastfail without running any handler; Wine raises an
// exception of the same code, which this child turns into its exit status.
LONG WINAPI exitWithTheCode(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(StackGuard, SmashedCanaryInChild) {
    if (std::getenv("TAVIMERO_SMASH_THE_STACK") == nullptr) GTEST_SKIP() << "only in the child of SmashedCanary...";
    SetUnhandledExceptionFilter(exitWithTheCode);
    overrunLength = 32;  // the padding after the array, then the canary
    overrun();
    std::printf("the overrun went unnoticed\n");
}

DWORD runChild(const wchar_t* filter, bool smash) {
    std::wstring commandLine = L"\"" + thisProgram() + L"\" --gtest_filter=" + filter;
    if (smash) SetEnvironmentVariableW(L"TAVIMERO_SMASH_THE_STACK", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(L"TAVIMERO_SMASH_THE_STACK", nullptr);
    if (!started) return 0xFFFFFFFF;
    WaitForSingleObject(child.hProcess, 60'000);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return status;
}

TEST(StackGuard, SmashedCanaryEndsTheProcessAtOnce) {
    EXPECT_EQ(runChild(L"StackGuard.SmashedCanaryInChild", false), 0u) << "the child runs";
    EXPECT_EQ(runChild(L"StackGuard.SmashedCanaryInChild", true), static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN));
}

}  // namespace

}  // namespace tavimero::testing
