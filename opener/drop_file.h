// The drop file that carries one open request to the application: its name and its text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavimero::opener {

// One line per path, each ended by "\n", in command-line order. A path whose last
// character is a double quote gets a backslash there instead: splitting turns a quoted
// directory such as "D:\Photos\" into D:\Photos" and this puts the backslash back.
std::wstring dropFileContent(std::span<const std::wstring_view> paths);

// "<counter>-<process id>": unique among openers, and the counter orders the requests.
std::wstring dropFileStem(std::int64_t performanceCounter, std::uint32_t processId);

}  // namespace tavimero::opener
