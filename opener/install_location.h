// Where the application's launcher lies relative to the opener: the installation puts
// the opener two levels below the install directory (install\level 1\level 2\opener).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavimero::opener {

inline constexpr std::wstring_view applicationFileName = L"Tavimero Photo.exe";

// The module path cut three times at its last backslash; a cut without a backslash
// leaves the path as it is, so D:\opener.exe gives D:.
std::wstring_view installDirectory(std::wstring_view modulePath);

struct ApplicationLaunch {
    std::wstring executable;
    std::wstring workingDirectory;
};

// What to start for an opener at modulePath. Nothing when the module path is unknown
// (empty): a launcher guessed from nowhere could be any program.
std::optional<ApplicationLaunch> applicationLaunch(std::wstring_view modulePath);

}  // namespace tavimero::opener
