#include "modified_utf8.h"

namespace tavimero::jni {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::optional<std::u16string> decodeModifiedUtf8(std::string_view bytes) {
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t continuations = 0;
        char16_t unit = 0;
        if (lead < 0x80) {
            unit = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            continuations = 1;
            unit = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            continuations = 2;
            unit = lead & 0x0F;
        } else {
            return std::nullopt;  // four-byte forms are standard UTF-8 only
        }
        if (bytes.size() - i - 1 < continuations) return std::nullopt;
        for (std::size_t k = 1; k <= continuations; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!isContinuation(next)) return std::nullopt;
            unit = static_cast<char16_t>((unit << 6) | (next & 0x3F));
        }
        text.push_back(unit);
        i += 1 + continuations;
    }
    return text;
}

std::size_t modifiedUtf8Length(std::u16string_view text) {
    std::size_t length = 0;
    for (const char16_t unit : text) length += (unit != 0 && unit < 0x80) ? 1 : unit < 0x800 ? 2 : 3;
    return length;
}

}  // namespace tavimero::jni
