// Stands in for the application's launcher "Tavimero Photo.exe" in the opener's tests:
// each start appends one line to started.txt beside this program, with the working
// directory, APPDATA and the command line, separated by tabs.
#include "unique_handle.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring moduleDirectory() {
    std::vector<wchar_t> path(32'768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring directory(path.data(), length);
    return directory.substr(0, directory.rfind(L'\\'));
}

std::wstring currentDirectory() {
    std::vector<wchar_t> path(32'768);
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    return {path.data(), length};
}

std::wstring appData() {
    std::vector<wchar_t> value(32'768);
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", value.data(), static_cast<DWORD>(value.size()));
    return {value.data(), length < value.size() ? length : 0};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring record = currentDirectory() + L"\t" + appData() + L"\t" + GetCommandLineW() + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, record.data(), static_cast<int>(record.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::vector<char> bytes(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, record.data(), static_cast<int>(record.size()), bytes.data(), size, nullptr,
                        nullptr);

    const std::wstring log = moduleDirectory() + L"\\started.txt";
    // Appending in one write keeps concurrent starts on separate lines.
    const tavimero::opener::UniqueHandle file{CreateFileW(log.c_str(), FILE_APPEND_DATA,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                                          FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file) return 1;
    DWORD written = 0;
    return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ? 0 : 1;
}
