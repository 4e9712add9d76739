#include "command_line.h"

#include <shellapi.h>

namespace tavimero::opener {

std::vector<std::wstring_view> SplitCommandLine::paths() const {
    std::vector<std::wstring_view> paths;
    for (int index = 1; index < count_; ++index) paths.emplace_back(elements_[index]);
    return paths;
}

std::optional<SplitCommandLine> splitCommandLine() {
    int count = 0;
    wchar_t** elements = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!elements) return std::nullopt;
    return SplitCommandLine(elements, count);
}

}  // namespace tavimero::opener
