#include "drop_file.h"

namespace tavimero::opener {

std::wstring dropFileContent(std::span<const std::wstring_view> paths) {
    std::wstring content;
    for (std::wstring_view path : paths) {
        if (!path.empty() && path.back() == L'"') {
            content.append(path.substr(0, path.size() - 1));
            content.push_back(L'\\');
        } else {
            content.append(path);
        }
        content.push_back(L'\n');
    }
    return content;
}

std::wstring dropFileStem(std::int64_t performanceCounter, std::uint32_t processId) {
    return std::to_wstring(performanceCounter) + L"-" + std::to_wstring(processId);
}

}  // namespace tavimero::opener
