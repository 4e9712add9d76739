/*
 * Reads the tab-separated lines that describe the devices, to name a device's kind and to pick the
 * one to open. Both rest on a helper that cuts out one field by its index and gives an empty view
 * when the line is too short.
 */
#include "device_choice.h"

#include <array>

namespace tavimero::check {

namespace {

std::u16string_view field(std::u16string_view description, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        const std::size_t tab = description.find(u'\t', start);
        if (tab == std::u16string_view::npos) return {};
        start = tab + 1;
    }
    // For the last field no tab is found, and the oversized count that results is cut by substr to
    // the end of the line.
    return description.substr(start, description.find(u'\t', start) - start);
}

bool speaksMtpOrPtp(std::u16string_view description) {
    const std::u16string_view protocol = field(description, 1);
    // Only the first three letters count, in either case, so a version after the name does no
    // harm: "mtp: 1.00" matches.
    if (protocol.size() < 3) return false;
    std::u16string name(protocol.substr(0, 3));
    for (char16_t& unit : name)
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    return name == u"MTP" || name == u"PTP";
}

}  // namespace

std::string deviceKind(std::u16string_view description) {
    static constexpr std::array<const char*, 7> kinds = {
        "generic", "camera", "media player", "phone", "video", "personal information manager", "audio recorder"};
    const std::u16string_view type = field(description, 0);
    std::string digits;
    for (const char16_t unit : type) {
        if (unit < u'0' || unit > u'9') return "type " + std::string(type.begin(), type.end());
        digits.push_back(static_cast<char>(unit));
    }
    // The digit is the index into the table: "1" gives "camera", while "7" and "12" give "type 7"
    // and "type 12".
    if (digits.size() == 1 && digits[0] - '0' < static_cast<int>(kinds.size())) return kinds[digits[0] - '0'];
    return "type " + digits;
}

// Two full passes, so that a camera listed third still wins over an MTP phone listed first.
std::optional<std::size_t> chosenCamera(const std::vector<std::optional<std::u16string>>& descriptions) {
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        if (descriptions[i] && deviceKind(*descriptions[i]) == "camera") return i;
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        if (descriptions[i] && speaksMtpOrPtp(*descriptions[i])) return i;
    return std::nullopt;
}

}  // namespace tavimero::check
