// Which of the listed devices the field check opens, and what kind each one is, from the
// lines that Wpd.describe gives ("<type>\t<protocol>\t<manufacturer>\t<model>\t<name>").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimero::check {

// WPD's name for the device's type (field 1): "camera", "phone", "media player", "video",
// "personal information manager", "audio recorder", "generic", or "type <n>" for a number
// that WPD does not define.
std::string deviceKind(std::u16string_view description);

// The device to open when the user names none, by its index in the listing: the first one
// whose type says camera, else the first whose protocol is MTP or PTP (a camera that calls
// itself generic still speaks one of them, a card reader does not),
// else none. A device that could not be described (none) is never chosen.
std::optional<std::size_t> chosenCamera(const std::vector<std::optional<std::u16string>>& descriptions);

}  // namespace tavimero::check
