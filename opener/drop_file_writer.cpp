#include "drop_file_writer.h"

#include "unique_handle.h"

#include <climits>
#include <vector>

namespace tavimero::opener {
namespace {

// Empty when the conversion fails. The content is never empty (every path adds a line
// feed), so an empty result can only mean failure.
std::vector<char> toUtf8(std::wstring_view content) {
    if (content.size() > INT_MAX) return {};
    const int length = static_cast<int>(content.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, content.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (WideCharToMultiByte(CP_UTF8, 0, content.data(), length, bytes.data(), size, nullptr, nullptr) != size)
        return {};
    return bytes;
}

bool writeAll(HANDLE file, const std::vector<char>& bytes) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(bytes.size());
    return WriteFile(file, bytes.data(), size, &written, nullptr) && written == size;
}

}  // namespace

bool deliverDropFile(const std::wstring& inbox, const std::wstring& stem, std::wstring_view content) {
    const std::wstring partial = inbox + L"\\" + stem + L".tmp";
    const std::wstring complete = inbox + L"\\" + stem + L".txt";
    {
        const UniqueHandle file{
            CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!file) return false;
        // Renaming an empty or short file would deliver a request that lost its paths.
        const std::vector<char> bytes = toUtf8(content);
        if (bytes.empty() || !writeAll(file.get(), bytes)) return false;
    }
    return MoveFileW(partial.c_str(), complete.c_str()) != 0;
}

}  // namespace tavimero::opener
