#include "application_start.h"

#include "install_location.h"
#include "shell_apartment.h"
#include "unique_handle.h"

#include <shellapi.h>

#include <optional>
#include <string_view>

namespace tavimero::opener {
namespace {

// Only the marker's last-write time matters to other openers; the byte is a placeholder.
void rewriteMarker(const std::wstring& marker) {
    const UniqueHandle file{
        CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), "1", 1, &written, nullptr);
}

// Empty when the path cannot be read whole; the buffer may still hold older text.
std::wstring_view moduleFilePath(std::vector<wchar_t>& scratch) {
    const auto capacity = static_cast<DWORD>(scratch.size());
    const DWORD length = GetModuleFileNameW(nullptr, scratch.data(), capacity);
    if (length >= capacity) return {};
    return {scratch.data(), length};
}

}  // namespace

void startApplication(const std::wstring& marker, std::vector<wchar_t>& scratch) {
    rewriteMarker(marker);
    const std::optional<ApplicationLaunch> launch = applicationLaunch(moduleFilePath(scratch));
    if (!launch) return;
    const ShellApartment apartment;
    ShellExecuteW(nullptr, L"open", launch->executable.c_str(), nullptr, launch->workingDirectory.c_str(),
                  SW_SHOWNORMAL);
}

}  // namespace tavimero::opener
