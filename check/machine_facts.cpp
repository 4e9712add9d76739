#include "machine_facts.h"

#include "step_report.h"

#include <bcrypt.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace tavimero::check {

namespace {

// The registry, hashing and version functions are looked up at run time: no image of the
// project imports a registry or crypto-provider function (cmake/check_windows_image.cmake),
// whatever runs at its start-up, and version.dll is none of the DLLs it may import. The DLLs
// stay loaded to the end of the process.
template <typename Function>
Function systemFunction(const wchar_t* dll, const char* name) {
    const HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
// The declaration's type alone is taken (unevaluated): nothing is imported.
#define TAVIMERO_SYSTEM_FUNCTION(dll, name) systemFunction<decltype(&name)>(dll, #name)

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

FileHandle openForReading(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return FileHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

std::optional<std::wstring> registryText(HKEY key, const wchar_t* name) {
    static const auto getValue = TAVIMERO_SYSTEM_FUNCTION(L"advapi32.dll", RegGetValueW);
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    if (getValue == nullptr || getValue(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text);
}

std::string ascii(const std::wstring& text) {
    std::string plain;
    for (const wchar_t unit : text) plain.push_back(unit < 0x80 && unit >= 0x20 ? static_cast<char>(unit) : '?');
    return plain;
}

}  // namespace

std::string windowsVersion() {
    // RtlGetVersion is ntdll's own; GetVersionEx answers what the program's manifest claims.
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<RtlGetVersion>(
                                            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (get == nullptr || get(&version) != 0) return "Windows of unknown version";
    std::string text = "Windows " + std::to_string(version.dwMajorVersion) + "." +
                       std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber);
    static const auto openKey = TAVIMERO_SYSTEM_FUNCTION(L"advapi32.dll", RegOpenKeyExW);
    static const auto getValue = TAVIMERO_SYSTEM_FUNCTION(L"advapi32.dll", RegGetValueW);
    static const auto closeKey = TAVIMERO_SYSTEM_FUNCTION(L"advapi32.dll", RegCloseKey);
    HKEY key = nullptr;
    if (openKey != nullptr && getValue != nullptr && closeKey != nullptr &&
        openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_QUERY_VALUE, &key) ==
            ERROR_SUCCESS) {
        DWORD revision = 0;
        DWORD size = sizeof revision;
        if (getValue(key, nullptr, L"UBR", RRF_RT_REG_DWORD, nullptr, &revision, &size) == ERROR_SUCCESS)
            text.append(".").append(std::to_string(revision));
        if (const auto display = registryText(key, L"DisplayVersion")) text += " (" + ascii(*display) + ")";
        if (const auto edition = registryText(key, L"EditionID")) text += ", edition " + ascii(*edition);
        closeKey(key);
    }
    return text;
}

namespace {

// The file's version resource as a block that VerQueryValueW reads; empty when it has none.
std::vector<std::uint8_t> versionBlock(const std::wstring& path) {
    static const auto infoSize = TAVIMERO_SYSTEM_FUNCTION(L"version.dll", GetFileVersionInfoSizeW);
    static const auto info = TAVIMERO_SYSTEM_FUNCTION(L"version.dll", GetFileVersionInfoW);
    if (infoSize == nullptr || info == nullptr) return {};
    DWORD ignored = 0;
    const DWORD size = infoSize(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<std::uint8_t> block(size);
    if (!info(path.c_str(), 0, size, block.data())) return {};
    return block;
}

void* versionValue(std::vector<std::uint8_t>& block, const wchar_t* name, UINT& length) {
    static const auto query = TAVIMERO_SYSTEM_FUNCTION(L"version.dll", VerQueryValueW);
    void* value = nullptr;
    length = 0;
    if (block.empty() || query == nullptr || !query(block.data(), name, &value, &length)) return nullptr;
    return value;
}

}  // namespace

std::optional<std::string> fileVersion(const std::wstring& path) {
    std::vector<std::uint8_t> block = versionBlock(path);
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(versionValue(block, L"\\", length));
    if (fixed == nullptr || length < sizeof *fixed) return std::nullopt;
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::optional<std::string> productVersion(const std::wstring& path) {
    std::vector<std::uint8_t> block = versionBlock(path);
    UINT length = 0;
    const auto* text =
        static_cast<const wchar_t*>(versionValue(block, L"\\StringFileInfo\\040904B0\\ProductVersion", length));
    if (text == nullptr || length == 0) return std::nullopt;
    return ascii(std::wstring(text, length - 1));
}

std::optional<std::string> fileSha256(const std::wstring& path, std::string& error) {
    const FileHandle file = openForReading(path);
    if (!file) {
        error = "cannot read it (error " + std::to_string(GetLastError()) + ")";
        return std::nullopt;
    }
    static const auto openAlgorithm = TAVIMERO_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptOpenAlgorithmProvider);
    static const auto createHash = TAVIMERO_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptCreateHash);
    static const auto hashData = TAVIMERO_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptHashData);
    static const auto finishHash = TAVIMERO_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptFinishHash);
    static const auto destroyHash = TAVIMERO_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptDestroyHash);
    static const auto closeAlgorithm = TAVIMERO_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptCloseAlgorithmProvider);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (openAlgorithm == nullptr || createHash == nullptr || hashData == nullptr || finishHash == nullptr ||
        destroyHash == nullptr || closeAlgorithm == nullptr ||
        openAlgorithm(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
        error = "no SHA-256 provider";
        return std::nullopt;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::optional<std::string> digest;
    if (createHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0) {
        std::vector<UCHAR> chunk(1 << 16);
        DWORD got = 0;
        bool read = true;
        while ((read = ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) && got > 0)
            hashData(hash, chunk.data(), got, 0);
        UCHAR value[32];
        if (read && finishHash(hash, value, sizeof value, 0) >= 0) {
            digest.emplace();
            for (const UCHAR byte : value) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(byte));
                *digest += hex;
            }
        } else {
            error = "cannot read it to the end";
        }
        destroyHash(hash);
    } else {
        error = "no SHA-256 hash object";
    }
    closeAlgorithm(algorithm, 0);
    return digest;
}

std::optional<std::string> markOfTheWeb(const std::wstring& path) {
    const FileHandle stream = openForReading(path + L":Zone.Identifier");
    if (!stream) return std::nullopt;
    char text[1024] = {};
    DWORD got = 0;
    ReadFile(stream.get(), text, sizeof text - 1, &got, nullptr);
    return zoneOfMark(std::string_view(text, got));
}

}  // namespace tavimero::check
