#include "step_report.h"

#include <array>

namespace tavimero::check {

void StepReport::ok(std::string_view step, std::string_view detail) {
    ++steps_;
    line(std::string(step) + ": OK" + (detail.empty() ? "" : " (" + std::string(detail) + ")"));
}

void StepReport::failed(std::string_view step, std::string_view text) {
    ++steps_;
    ++failures_;
    line(std::string(step) + ": FAILED: " + std::string(text));
}

void StepReport::skipped(std::string_view step, std::string_view reason) {
    line(std::string(step) + ": SKIPPED (" + std::string(reason) + ")");
}

void StepReport::note(std::string_view text) { line(std::string(text)); }

int StepReport::finish() {
    line(std::to_string(steps_) + (steps_ == 1 ? " step, " : " steps, ") + std::to_string(failures_) + " failed");
    return failures_ == 0 ? 0 : 1;
}

void StepReport::line(std::string text) {
    text.push_back('\n');
    write_(text);
}

std::string utf8(std::u16string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        if (code < 0x80) {
            bytes.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (code >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (code >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (code >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return bytes;
}

std::string shown(std::u16string_view text) {
    std::u16string plain(text);
    for (char16_t& unit : plain)
        if (unit < 0x20 || unit == 0x7F) unit = u' ';
    return utf8(plain);
}

std::string describedDevice(std::u16string_view description) {
    static constexpr std::array<const char*, 4> quotedFields = {"protocol", "manufacturer", "model", "name"};
    std::string text = "type ";
    std::size_t field = 0;
    std::size_t start = 0;
    for (;;) {
        // The friendly name is last and may hold tabs of its own.
        const std::size_t tab = field < quotedFields.size() ? description.find(u'\t', start) : std::u16string_view::npos;
        const std::u16string_view value = description.substr(start, tab == std::u16string_view::npos ? tab : tab - start);
        if (field == 0) text += shown(value);
        else text += std::string(", ") + quotedFields[field - 1] + " \"" + shown(value) + "\"";
        if (tab == std::u16string_view::npos) break;
        start = tab + 1;
        ++field;
    }
    return text;
}

std::optional<std::u16string> addedObject(std::u16string_view eventText) {
    constexpr std::u16string_view prefix = u"added\t";
    if (!eventText.starts_with(prefix)) return std::nullopt;
    return std::u16string(eventText.substr(prefix.size()));
}

std::string zoneOfMark(std::string_view stream) {
    const std::size_t at = stream.find("ZoneId=");
    if (at == std::string_view::npos) return "a Zone.Identifier stream without a zone";
    std::size_t end = at + 7;
    while (end < stream.size() && stream[end] >= '0' && stream[end] <= '9') ++end;
    const std::string_view zone = stream.substr(at + 7, end - at - 7);
    static constexpr std::array<const char*, 5> names = {"this computer", "intranet", "trusted sites", "Internet",
                                                         "restricted sites"};
    const bool known = zone.size() == 1 && zone[0] <= '4';
    if (zone.empty()) return "a Zone.Identifier stream without a zone";
    return "zone " + std::string(zone) + " (" + (known ? names[zone[0] - '0'] : "unknown") + ")";
}

std::u16string safeFileName(std::u16string_view name) {
    const std::size_t slash = name.find_last_of(u"/\\");
    std::u16string file(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
    for (char16_t& unit : file)
        if (unit < 0x20 || std::u16string_view(u"<>:\"|?*").find(unit) != std::u16string_view::npos) unit = u'_';
    while (!file.empty() && (file.back() == u'.' || file.back() == u' ')) file.pop_back();
    if (file.empty()) return u"capture";
    // CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices, with any extension.
    std::u16string stem = file.substr(0, file.find(u'.'));
    for (char16_t& unit : stem)
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    const bool numbered = stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) &&
                          stem[3] >= u'1' && stem[3] <= u'9';
    if (numbered || stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL") file.insert(file.begin(), u'_');
    return file;
}

}  // namespace tavimero::check
