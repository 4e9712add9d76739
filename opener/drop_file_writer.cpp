#include "drop_file_writer.h"

#include "unique_handle.h"

#include <climits>

namespace tavimero::opener {
namespace {

bool writeAll(HANDLE file, const std::vector<char>& bytes) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(bytes.size());
    return WriteFile(file, bytes.data(), size, &written, nullptr) && written == size;
}

}  // namespace

std::optional<std::vector<char>> dropFileBytes(std::wstring_view content) {
    if (content.empty() || content.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(content.size());
    // Without WC_ERR_INVALID_CHARS a lone surrogate would become U+FFFD.
    constexpr DWORD flags = WC_ERR_INVALID_CHARS;
    const int size = WideCharToMultiByte(CP_UTF8, flags, content.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (WideCharToMultiByte(CP_UTF8, flags, content.data(), length, bytes.data(), size, nullptr, nullptr) != size)
        return std::nullopt;
    return bytes;
}

bool moveIntoPlace(const std::wstring& partial, const std::wstring& complete) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (MoveFileW(partial.c_str(), complete.c_str())) return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION ||
            GetTickCount64() - start >= static_cast<ULONGLONG>(renameRetryTime.count()))
            return false;
        Sleep(static_cast<DWORD>(renameRetryPause.count()));
    }
}

bool deliverDropFile(const std::wstring& inbox, const std::wstring& stem, const std::vector<char>& bytes) {
    const std::wstring partial = inbox + L"\\" + stem + L".tmp";
    const std::wstring complete = inbox + L"\\" + stem + L".txt";
    {
        const UniqueHandle file{
            CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!file) return false;
        // Renaming an empty or short file would deliver a request that lost its paths.
        if (bytes.empty() || !writeAll(file.get(), bytes)) return false;
    }
    return moveIntoPlace(partial, complete);
}

}  // namespace tavimero::opener
