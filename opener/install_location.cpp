#include "install_location.h"

namespace tavimero::opener {

std::wstring_view installDirectory(std::wstring_view modulePath) {
    std::wstring_view directory = modulePath;
    for (int cut = 0; cut < 3; ++cut) {
        const std::size_t backslash = directory.rfind(L'\\');
        if (backslash != std::wstring_view::npos) directory = directory.substr(0, backslash);
    }
    return directory;
}

std::optional<ApplicationLaunch> applicationLaunch(std::wstring_view modulePath) {
    if (modulePath.empty()) return std::nullopt;
    std::wstring directory(installDirectory(modulePath));
    std::wstring executable = directory + L"\\" + std::wstring(applicationFileName);
    return ApplicationLaunch{std::move(executable), std::move(directory)};
}

}  // namespace tavimero::opener
