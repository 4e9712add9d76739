// WindowsNative.darkTitleBar on a real window of the test's own, with Wine's dwmapi.dll and
// with stand-ins that the hooks on the DLL's LoadLibraryExW, GetProcAddress and FreeLibrary
// imports put in its place.
#include <jni.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "fake_jvm.h"
#include "import_hooks.h"
#include "library.h"
#include "test_window.h"

namespace tavimero::testing {

namespace {

using DarkTitleBar = void JNICALL(JNIEnv*, jclass, jlong);
using SetWindowAttribute = HRESULT WINAPI(HWND, DWORD, LPCVOID, DWORD);

constexpr DWORD darkMode = 20;
constexpr DWORD olderDarkMode = 19;

enum class Dwm { wine, missingLibrary, missingFunction, scripted };

struct Load {
    std::wstring name;
    HANDLE file;
    DWORD flags;
    HMODULE module;
    std::wstring path;  // where the module came from
};

struct AttributeCall {
    HWND window;
    DWORD attribute;
    std::uint32_t value;
    DWORD size;
    bool operator==(const AttributeCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AttributeCall& c) {
    return out << "{attribute " << c.attribute << ", value " << c.value << ", size " << c.size << "}";
}

// What the DLL does with dwmapi.dll, and how the stand-ins answer.
struct DwmWorld {
    std::mutex lock;
    Dwm dwm = Dwm::wine;
    std::vector<HRESULT> answers;  // of the scripted DwmSetWindowAttribute, call by call
    std::vector<Load> loads;
    std::vector<std::pair<HMODULE, std::string>> lookups;
    std::vector<HMODULE> frees;
    std::vector<AttributeCall> calls;
    std::vector<HRESULT> results;
    decltype(&LoadLibraryExW) realLoad = nullptr;
    decltype(&GetProcAddress) realLookup = nullptr;
    decltype(&FreeLibrary) realFree = nullptr;
    SetWindowAttribute* wineSetAttribute = nullptr;
};
DwmWorld world;

bool isDwmApi(const wchar_t* name) {
    std::wstring lower(name);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    return lower == L"dwmapi.dll";
}

HMODULE WINAPI hookedLoad(LPCWSTR name, HANDLE file, DWORD flags) {
    if (!isDwmApi(name)) return world.realLoad(name, file, flags);
    HMODULE module = nullptr;
    if (world.dwm == Dwm::missingLibrary)
        SetLastError(ERROR_MOD_NOT_FOUND);
    else
        module = world.realLoad(name, file, flags);
    std::wstring path(MAX_PATH, L'\0');
    path.resize(module != nullptr ? GetModuleFileNameW(module, path.data(), MAX_PATH) : 0);
    const std::scoped_lock hold(world.lock);
    world.loads.push_back({name, file, flags, module, path});
    return module;
}

HRESULT WINAPI recordingSetAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    std::uint32_t word = 0;
    if (value != nullptr && size >= sizeof word) std::memcpy(&word, value, sizeof word);
    HRESULT result = E_UNEXPECTED;
    {
        const std::scoped_lock hold(world.lock);
        if (world.dwm == Dwm::scripted && world.calls.size() < world.answers.size())
            result = world.answers[world.calls.size()];
        world.calls.push_back({window, attribute, word, size});
    }
    if (world.dwm == Dwm::wine) result = world.wineSetAttribute(window, attribute, value, size);
    const std::scoped_lock hold(world.lock);
    world.results.push_back(result);
    return result;
}

FARPROC WINAPI hookedLookup(HMODULE module, LPCSTR name) {
    const FARPROC real = world.realLookup(module, name);
    // Lookups by ordinal and of other functions are none of this test's business.
    if (reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF || std::string(name) != "DwmSetWindowAttribute") return real;
    const std::scoped_lock hold(world.lock);
    world.lookups.emplace_back(module, name);
    if (world.dwm == Dwm::missingFunction) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    world.wineSetAttribute = reinterpret_cast<SetWindowAttribute*>(reinterpret_cast<void*>(real));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&recordingSetAttribute));
}

BOOL WINAPI hookedFree(HMODULE module) {
    {
        const std::scoped_lock hold(world.lock);
        for (const Load& load : world.loads)
            if (load.module == module && module != nullptr) world.frees.push_back(module);
    }
    return world.realFree(module);
}

struct DwmCase {
    const char* name;
    Dwm dwm;
    std::vector<HRESULT> answers;
    std::vector<DWORD> attributes;  // set, in order; empty for Wine's, which depends on its answers
};

std::ostream& operator<<(std::ostream& out, const DwmCase& c) { return out << c.name; }

class DarkTitleBarCase : public ::testing::TestWithParam<DwmCase> {
protected:
    void SetUp() override {
        world.realLoad = loadHook.original<std::remove_pointer_t<decltype(&LoadLibraryExW)>>();
        world.realLookup = lookupHook.original<std::remove_pointer_t<decltype(&GetProcAddress)>>();
        world.realFree = freeHook.original<std::remove_pointer_t<decltype(&FreeLibrary)>>();
        world.dwm = GetParam().dwm;
        world.answers = GetParam().answers;
        world.loads.clear();
        world.lookups.clear();
        world.frees.clear();
        world.calls.clear();
        world.results.clear();
    }

    void TearDown() override { EXPECT_EQ(jvm.violations(), std::vector<std::string>{}); }

    void darkTitleBar(HWND window) {
        static DarkTitleBar* const call =
            tavimeroRaw().exportOf<DarkTitleBar>("Java_orvanel_tavimero_photo_platform_WindowsNative_darkTitleBar");
        call(jvm.env(), nullptr, static_cast<jlong>(reinterpret_cast<std::intptr_t>(window)));
    }

    FakeJvm jvm;
    const HMODULE library = tavimeroRaw().module();
    const ImportHook loadHook{library, "kernel32.dll", "LoadLibraryExW", reinterpret_cast<void*>(&hookedLoad)};
    const ImportHook lookupHook{library, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&hookedLookup)};
    const ImportHook freeHook{library, "kernel32.dll", "FreeLibrary", reinterpret_cast<void*>(&hookedFree)};
};

TEST_P(DarkTitleBarCase, AsksForTheDarkModeAndLeavesNothingLoaded) {
    const DwmCase& c = GetParam();
    const TestWindow window;
    ASSERT_NE(window.get(), nullptr) << "no window: no display?";
    const bool loadedBefore = GetModuleHandleW(L"dwmapi.dll") != nullptr;

    darkTitleBar(window.get());

    // From the system directory only, whatever lies beside the application.
    ASSERT_EQ(world.loads.size(), 1u);
    const Load& load = world.loads[0];
    EXPECT_TRUE(isDwmApi(load.name.c_str())) << "loaded " << std::string(load.name.begin(), load.name.end());
    EXPECT_EQ(load.file, nullptr);
    EXPECT_EQ(load.flags, DWORD{LOAD_LIBRARY_SEARCH_SYSTEM32});

    if (c.dwm == Dwm::missingLibrary) {
        EXPECT_TRUE(world.lookups.empty());
        EXPECT_TRUE(world.frees.empty());
        return;
    }
    std::wstring path = load.path;
    for (wchar_t& ch : path) ch = static_cast<wchar_t>(std::towlower(ch));
    EXPECT_TRUE(path.ends_with(L"\\system32\\dwmapi.dll")) << std::string(path.begin(), path.end());
    ASSERT_EQ(world.lookups.size(), 1u);
    EXPECT_EQ(world.lookups[0].first, load.module);

    // Unloaded again on every path: one FreeLibrary for the one load.
    EXPECT_EQ(world.frees, std::vector<HMODULE>{load.module});
    EXPECT_EQ(GetModuleHandleW(L"dwmapi.dll") != nullptr, loadedBefore);

    std::vector<DWORD> attributes = c.attributes;
    if (c.dwm == Dwm::wine) {
        // Whatever Wine answers to 20 decides whether 19 follows.
        ASSERT_FALSE(world.results.empty());
        attributes = {darkMode};
        if (FAILED(world.results[0])) attributes.push_back(olderDarkMode);
    }
    std::vector<AttributeCall> expected;
    for (const DWORD attribute : attributes) expected.push_back({window.get(), attribute, 1, 4});
    EXPECT_EQ(world.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dwm, DarkTitleBarCase,
    ::testing::Values(DwmCase{"wine", Dwm::wine, {}, {}},
                      DwmCase{"accepted", Dwm::scripted, {S_OK}, {darkMode}},
                      DwmCase{"older_windows_10", Dwm::scripted, {E_INVALIDARG, S_OK}, {darkMode, olderDarkMode}},
                      DwmCase{"refused_by_both", Dwm::scripted, {E_INVALIDARG, E_INVALIDARG}, {darkMode, olderDarkMode}},
                      DwmCase{"no_such_function", Dwm::missingFunction, {}, {}},
                      DwmCase{"no_dwmapi", Dwm::missingLibrary, {}, {}}),
    [](const ::testing::TestParamInfo<DwmCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace tavimero::testing
