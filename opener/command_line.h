// The program's wide command line split by the standard Windows rules.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tavimero::opener {

class SplitCommandLine {
public:
    // The paths: every element after the program's own path.
    std::vector<std::wstring_view> paths() const;
    int size() const noexcept { return count_; }

private:
    struct LocalFreeArray {
        void operator()(wchar_t** elements) const noexcept { LocalFree(elements); }
    };

    SplitCommandLine(wchar_t** elements, int count) noexcept : elements_(elements), count_(count) {}
    friend std::optional<SplitCommandLine> splitCommandLine();

    std::unique_ptr<wchar_t*[], LocalFreeArray> elements_;
    int count_;
};

// Nothing when the command line cannot be split.
std::optional<SplitCommandLine> splitCommandLine();

}  // namespace tavimero::opener
