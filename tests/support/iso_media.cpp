#include "iso_media.h"

#include <stdexcept>

namespace tavimero::fixture {

void appendU32BigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendU64BigEndian(std::vector<std::uint8_t>& out, std::uint64_t value) {
    appendU32BigEndian(out, static_cast<std::uint32_t>(value >> 32));
    appendU32BigEndian(out, static_cast<std::uint32_t>(value));
}

std::vector<std::uint8_t> atom(const char* name, const std::vector<std::uint8_t>& content) {
    if (content.size() > 0xFFFFFFF0u) throw std::invalid_argument("atom too large");
    std::vector<std::uint8_t> out;
    out.reserve(8 + content.size());
    appendU32BigEndian(out, static_cast<std::uint32_t>(8 + content.size()));
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

std::vector<std::uint8_t> atom(const char* name, std::initializer_list<std::vector<std::uint8_t>> children) {
    std::vector<std::uint8_t> content;
    for (const auto& child : children) content.insert(content.end(), child.begin(), child.end());
    return atom(name, content);
}

}  // namespace tavimero::fixture
