// The release's identity as Windows reads it from the shipped binaries: the version
// resource of both, through the version API that Explorer and installers use, and the
// opener's manifest, through the activation context that the loader builds from it when
// it starts the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

std::wstring besideThisProgram(const wchar_t* name) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

std::wstring widened(const char* text) { return std::wstring(text, text + strlen(text)); }

struct Binary {
    const wchar_t* name;
    DWORD fileType;  // VFT_DLL or VFT_APP
    const char* description;
};

const Binary shipped[] = {
    {L"tavimeroraw.dll", VFT_DLL, TAVIMERO_DLL_DESCRIPTION},
    {L"opener.exe", VFT_APP, TAVIMERO_OPENER_DESCRIPTION},
    {L"tavimero-check.exe", VFT_APP, TAVIMERO_CHECK_DESCRIPTION},
};

class VersionResource : public ::testing::TestWithParam<Binary> {
protected:
    void SetUp() override {
        const std::wstring path = besideThisProgram(GetParam().name);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource, error " << GetLastError();
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
    }

    // A string of the U.S. English, UTF-16 table, or nullptr when it is missing.
    const wchar_t* text(const wchar_t* key) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block_.data(), query.c_str(), &value, &length) || length == 0) return nullptr;
        return static_cast<const wchar_t*>(value);
    }

    std::vector<unsigned char> block_;
};

TEST_P(VersionResource, CarriesTheReleaseVersionInBothForms) {
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD high = MAKELONG(TAVIMERO_VERSION_MINOR, TAVIMERO_VERSION_MAJOR);
    const DWORD low = MAKELONG(TAVIMERO_BUILD_NUMBER, TAVIMERO_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, GetParam().fileType);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));

    ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0409);
    EXPECT_EQ(static_cast<const WORD*>(value)[1], 1200);
}

TEST_P(VersionResource, NamesTheFileItsMakerAndTheRelease) {
    const struct {
        const wchar_t* key;
        std::wstring expected;
    } strings[] = {
        {L"FileVersion", widened(TAVIMERO_FILE_VERSION)},
        {L"ProductVersion", widened(TAVIMERO_VERSION_STRING)},
        {L"FileDescription", widened(GetParam().description)},
        {L"OriginalFilename", GetParam().name},
        {L"CompanyName", widened(TAVIMERO_COMPANY)},
        {L"LegalCopyright", widened(TAVIMERO_COPYRIGHT)},
        {L"ProductName", L"Tavimero Photo"},
    };
    for (const auto& entry : strings) {
        const wchar_t* value = text(entry.key);
        ASSERT_NE(value, nullptr) << "no " << std::string(entry.key, entry.key + wcslen(entry.key));
        EXPECT_EQ(std::wstring(value), entry.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, VersionResource, ::testing::ValuesIn(shipped),
                         [](const auto& info) {
                             const std::wstring name = info.param.name;
                             std::string test(name.begin(), name.begin() + name.find(L'.'));
                             std::erase(test, '-');  // a test name is letters, digits and underscores
                             return test;
                         });

BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
    reinterpret_cast<std::vector<ULONG_PTR>*>(names)->push_back(reinterpret_cast<ULONG_PTR>(name));
    return TRUE;
}

TEST(OpenerManifest, IsTheProgramsOneManifestResource) {
    const std::wstring path = besideThisProgram(L"opener.exe");
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    std::vector<ULONG_PTR> names;
    EnumResourceNamesW(image, RT_MANIFEST, collectName, reinterpret_cast<LONG_PTR>(&names));
    FreeLibrary(image);
    // Resource 1 is the one that process creation reads (CREATEPROCESS_MANIFEST_RESOURCE_ID);
    // a second one would be ignored or, for a DLL-style id, mean a different context.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], 1u);
}

class LoaderContext : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = besideThisProgram(L"opener.exe");
        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = path_.c_str();
        request.lpResourceName = MAKEINTRESOURCEW(1);
        context_ = CreateActCtxW(&request);
        ASSERT_NE(context_, INVALID_HANDLE_VALUE) << "the manifest does not parse, error " << GetLastError();
    }
    void TearDown() override {
        if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
    }

    std::wstring path_;
    HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST_F(LoaderContext, RunsAsInvoker) {
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, RunlevelInformationInActivationContext, &level, sizeof level,
                             nullptr));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level.UiAccess, 0u);
}

// As Windows 10 documents them: each element carries MaxVersionTested, which aligns the
// array on 8 bytes (MinGW-w64's older declaration has neither).
struct CompatibilityElement {
    GUID id;
    ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
    ULONGLONG maxVersionTested;
};
struct CompatibilityInformation {
    DWORD elementCount;
    CompatibilityElement elements[1];
};

TEST_F(LoaderContext, DeclaresWindows10And11) {
    // {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}: the one identifier of Windows 10 and 11.
    const GUID windows10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    std::vector<unsigned char> buffer(1024);
    ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext, buffer.data(),
                             buffer.size(), nullptr));
    const auto* info = reinterpret_cast<const CompatibilityInformation*>(buffer.data());
    ASSERT_LE(offsetof(CompatibilityInformation, elements) + info->elementCount * sizeof(CompatibilityElement),
              buffer.size());
    int operatingSystems = 0;
    bool found = false;
    for (DWORD i = 0; i < info->elementCount; ++i) {
        if (info->elements[i].type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) continue;
        ++operatingSystems;
        found = found || IsEqualGUID(info->elements[i].id, windows10);
    }
    EXPECT_EQ(operatingSystems, 1);
    EXPECT_TRUE(found);
}

TEST_F(LoaderContext, IsLongPathAware) {
    wchar_t value[16] = {};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, context_, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                     L"longPathAware", value, 16, &written))
        << "error " << GetLastError();
    EXPECT_STREQ(value, L"true");
}

}  // namespace
